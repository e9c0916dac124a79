// SPDX-License-Identifier: GPL-3.0-or-later
// The entry that starts the program when the user logs on: $XDG_CONFIG_HOME/autostart/Velmora.desktop.
#pragma once
#include <string>
#include <vector>

#include "base/UResult.h"

namespace velmora {

// $XDG_CONFIG_HOME/autostart/Velmora.desktop ($HOME/.config when XDG_CONFIG_HOME is unset).
std::string AutostartEntryPath();

// The Exec value that runs the program without arguments: the path as one quoted argument, by
// the Desktop Entry rules (\" \` \$ \\ inside the quotes, then "\" doubled and "%" as "%%").
std::string DesktopExecValue(const std::string& program);
// The arguments of an Exec value; the error says why it is not well formed.
TResult<std::vector<std::string>> SplitDesktopExec(const std::string& value);

// True exactly when the entry exists, is not hidden and runs the program (exact path) with no
// arguments.
bool AutostartStartsProgram(const std::string& entry, const std::string& program);

// Writes the entry (atomically); the error says why it failed.
TStatus WriteAutostartEntry(const std::string& entry, const std::string& program);
// Removes the entry; a missing entry is no failure.
TStatus RemoveAutostartEntry(const std::string& entry);

} // namespace velmora
