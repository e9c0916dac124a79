// SPDX-License-Identifier: GPL-3.0-or-later
// Where this copy of Velmora keeps its programs, its job list and its guide.
#include "platform/UInstallationPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/UInstallation.h"
#include "platform/UProgramFolder.h"

namespace velmora {

namespace {

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// a/b/../c/ -> a/c/ without touching the disk: links in the prefix stay as they are.
std::string Tidy(const std::string& folder) {
    return WithSlash(std::filesystem::path(folder).lexically_normal().string());
}

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : std::string();
}

std::string PasswordHome() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr)
        return {};
    return found->pw_dir;
}

std::string SettingsFolder(const std::string& configHome, const std::string& home) {
    if (!configHome.empty() && configHome.front() == '/')
        return WithSlash(configHome) + "Velmora/";
    return WithSlash(home.empty() ? PasswordHome() : home) + ".config/Velmora/";
}

} // namespace

TInstallationPaths PortablePaths(const std::string& programFolder) {
    TInstallationPaths paths;
    paths.ProgramFolder = programFolder;
    paths.JobListFolder = programFolder;
    paths.GuideFolder = programFolder;
    return paths;
}

TInstallationPaths LocateInstallation(const std::string& executableFolder, const std::string& configHome,
                                      const std::string& home) {
    const std::string folder = WithSlash(executableFolder);
    // velmora-cli lives in bin/, the programs in lib/velmora/ under the same prefix.
    for (const std::string& candidate : {folder, Tidy(folder + "../lib/velmora/")}) {
        if (!IsInstalledCopy(candidate))
            continue;
        TInstallationPaths paths;
        paths.Installed = true;
        paths.ProgramFolder = candidate;
        paths.JobListFolder = SettingsFolder(configHome, home);
        paths.GuideFolder = Tidy(candidate + "../../share/velmora/");
        return paths;
    }
    return PortablePaths(folder);
}

TInstallationPaths ThisInstallation() {
    // Without the executable's folder, the files are looked for from the current one.
    return LocateInstallation(ProgramFolder().ValueOr({}), EnvOrEmpty("XDG_CONFIG_HOME"), EnvOrEmpty("HOME"));
}

TStatus MakeOwnerOnlyFolder(const std::string& folder) {
    std::error_code ec;
    const std::filesystem::path path(folder);
    if (std::filesystem::is_directory(path, ec))
        return {};
    // Parents such as ~/.config keep the usual mode; the Velmora folder itself is the user's only.
    std::filesystem::create_directories(path.parent_path().parent_path(), ec);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return SystemError(errno, folder);
    if (!std::filesystem::is_directory(path, ec))
        return SystemError(ec ? ec.value() : ENOTDIR, folder);
    return {};
}

TStatus MakeJobListFolder(const TInstallationPaths& paths) {
    return MakeOwnerOnlyFolder(paths.JobListFolder);
}

} // namespace velmora
