// SPDX-License-Identifier: GPL-3.0-or-later
// The velmora-cli commands, each adding its subcommand to the program.
#pragma once
#include "cli/CliCommon.h"

namespace velmora::cli {

// Each command adds its subcommand to the program; its callback stores the exit status.
void AddListCommand(CLI::App& app, const TGlobalOptions& options, int& exitStatus);
void AddAnalyzeCommand(CLI::App& app, const TGlobalOptions& options, int& exitStatus);
void AddSyncCommand(CLI::App& app, const TGlobalOptions& options, int& exitStatus);
void AddScheduleCommand(CLI::App& app, int& exitStatus);
// serve --stdio: the helper a far machine's Velmora runs here.
void AddServeCommand(CLI::App& app, int& exitStatus);

} // namespace velmora::cli
