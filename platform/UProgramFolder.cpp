// SPDX-License-Identifier: GPL-3.0-or-later
// The program's folder from /proc/self/exe.
#include "platform/UProgramFolder.h"

#include <filesystem>
#include <system_error>

#include "platform/UInstallationPaths.h"

namespace velmora {

std::string ProgramFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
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
    const std::string beside = ProgramFolder() + "Velmora";
    std::error_code ec;
    if (std::filesystem::is_regular_file(beside, ec))
        return beside;
#ifdef VELMORA_BUILD_TREE_PROGRAM
    // Only for the programs of the build tree: an installed one never looks there.
    const std::string built = VELMORA_BUILD_TREE_PROGRAM;
    if (ProgramFolder().starts_with(std::filesystem::path(built).parent_path().parent_path().string() +
                                    "/") &&
        std::filesystem::is_regular_file(built, ec))
        return built;
#endif
    return beside;
}

} // namespace velmora
