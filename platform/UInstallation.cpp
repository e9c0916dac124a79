// SPDX-License-Identifier: GPL-3.0-or-later
// Tells an installed (packaged) copy from one that updates itself.
#include "platform/UInstallation.h"

#include <sys/stat.h>

namespace velmora {

bool IsInstalledCopy(const std::string& programFolder) {
    struct stat st {};
    return ::lstat((programFolder + kInstalledCopyMarker).c_str(), &st) == 0;
}

} // namespace velmora
