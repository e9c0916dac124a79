// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the files of a folder pair's runs live (the record of the last run, the run log) and
// how they are named: by the two roots, never by a job's name.
#include <string>
#include <string_view>

#include "platform/UInstallationPaths.h"

namespace velmora {

// The folder of the per-pair files, ending with "/": beside "tasklist.qf" for a portable or build
// copy; $XDG_STATE_HOME/Velmora/ (a relative or empty XDG_STATE_HOME counts as unset, then
// $HOME/.local/state/Velmora/) for an installed copy.
std::string RunFilesFolder(const TInstallationPaths& paths, const std::string& stateHome,
                           const std::string& home);

// RunFilesFolder for this process's environment.
std::string RunFilesFolder(const TInstallationPaths& paths);

// The name, without extension, that every file of one folder pair shares: "pair-" and 16 hex
// digits of a hash of both roots, as the caller normalised them (the same two roots, the same
// stem; left and right swapped make another pair). The files themselves hold the roots, so a
// collision is detected there.
std::string PairFileStem(std::string_view leftRoot, std::string_view rightRoot);

// Creates the folder (owner-only) when it is missing; the error when it cannot be made.
TStatus MakeRunFilesFolder(const std::string& folder);

} // namespace velmora
