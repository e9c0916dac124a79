// SPDX-License-Identifier: GPL-3.0-or-later
// The program's folder from /proc/self/exe.
#include "platform/UProgramFolder.h"

#include <filesystem>
#include <system_error>

#include "platform/UInstallationPaths.h"

namespace velmora {

TResult<std::string> ProgramFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return SystemError(ec.value(), "/proc/self/exe");
    auto folder = exe.parent_path().string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string VelmoraProgramPath() {
    // An installed copy's Velmora lies in lib/velmora/, wherever velmora-cli runs from.
    const TInstallationPaths installation = ThisInstallation();
    if (installation.Installed)
        return installation.VelmoraPath();
    // A portable copy and a build keep their programs in one folder (the current one when the
    // executable's cannot be found).
    return ProgramFolder().ValueOr({}) + "Velmora";
}

} // namespace velmora
