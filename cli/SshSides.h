// SPDX-License-Identifier: GPL-3.0-or-later
// The sides of a command's job that are folders over SSH: their options, their connections.
#pragma once
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>
#include <string>

#include "engine/USideSource.h"
#include "jobs/UTSyncTask.h"

namespace velmora::cli {

struct TSshChoice {
    bool AcceptNewHostKey = false;
    std::string SshFolder; // "" is ~/.ssh
    std::string Helper;    // velmora-cli's absolute path on the far machine; "" looks for it there
    bool Sftp = false;     // plain SFTP even where the far machine has velmora-cli
};

// Adds --accept-new-host-key, --ssh-folder, --ssh-helper and --ssh-sftp to a command.
void AddSshOptions(CLI::App& command, TSshChoice& choice);

// Whether the side's folder is an "ssh://" address (any letter case).
bool IsSshFolder(const std::string& folder);

// Marks the job's "ssh://" sides as folders over SSH (DeviceType 3); true when it has one.
bool MarkSshSides(TSyncTask& job);

// Connects to the job's sides over SSH and starts the helper there; the analysis's sources of
// those sides. False with one line per failure on err.
bool OpenSshSides(const TSyncTask& job, const TSshChoice& choice, TSideSources& sources, std::ostream& err);

// A synchronisation that would write a far side is refused: true (and the line on err) when the
// job has a side over SSH.
bool RefuseSshSync(const TSyncTask& job, std::ostream& err);

} // namespace velmora::cli
