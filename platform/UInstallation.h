// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a program folder holds a copy installed by the system's packages.
#include <string>

namespace velmora {

// The file that the install rules put beside the executables of a packaged copy.
inline constexpr const char* kInstalledCopyMarker = "velmora-installed-copy";

// True when programFolder (ending with "/") holds the marker: such a copy is updated by the
// system's packages, never by Update. Write access says nothing here: root can write anywhere.
bool IsInstalledCopy(const std::string& programFolder);

} // namespace velmora
