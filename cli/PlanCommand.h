// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-cli's plan files: `analyze --save-plan FILE` writes one, `sync --plan FILE` carries one out.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>

#include "cli/CliCommon.h"
#include "cli/SshSides.h"
#include "engine/UItemData.h"
#include "jobs/UTSyncTask.h"

namespace velmora::cli {

// Saves the plan of the rows an analysis of `job` gave (the job chosen as `choice` says), with each
// side's file count for the mass deletion check of its run. Nothing is saved when the analysis did
// not finish. False, with the reason on err, when no plan is saved.
bool SaveAnalysisPlan(const std::string& file, const TItemNode& root, const TSyncTask& job,
                      const TJobChoice& choice, bool analysisFinished, std::int64_t leftFiles,
                      std::int64_t rightFiles, std::ostream& err);

// `sync --plan FILE` (`sync` is the command with its options parsed): carries out the plan's
// actions without a new analysis; `ssh`: how its sides over SSH are reached. Returns the exit
// status: 2 when a job or folders are also given, or the plan is refused.
int RunPlannedSync(const TGlobalOptions& options, const CLI::App& sync, const std::string& file,
                   const TSshChoice& ssh = {});

} // namespace velmora::cli
