// SPDX-License-Identifier: GPL-3.0-or-later
// Where the files of a folder pair's runs live and how they are named.
#include "platform/URunFiles.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace velmora {

namespace {

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : std::string();
}

// FNV-1a, 64 bits: stable across builds and machines, unlike std::hash.
std::uint64_t Fnv1a(std::uint64_t hash, std::string_view bytes) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

} // namespace

std::string RunFilesFolder(const TInstallationPaths& paths, const std::string& stateHome,
                           const std::string& home) {
    if (!paths.Installed)
        return paths.JobListFolder;
    if (!stateHome.empty() && stateHome.front() == '/')
        return WithSlash(stateHome) + "Velmora/";
    return WithSlash(home) + ".local/state/Velmora/";
}

std::string RunFilesFolder(const TInstallationPaths& paths) {
    return RunFilesFolder(paths, EnvOrEmpty("XDG_STATE_HOME"), EnvOrEmpty("HOME"));
}

std::string PairFileStem(std::string_view leftRoot, std::string_view rightRoot) {
    std::uint64_t hash = Fnv1a(14695981039346656037ULL, leftRoot);
    // A separator no path holds, so that ("ab", "c") and ("a", "bc") differ.
    hash = Fnv1a(hash, std::string_view("\0", 1));
    hash = Fnv1a(hash, rightRoot);
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("pair-") + digits;
}

TStatus MakeRunFilesFolder(const std::string& folder) {
    return MakeOwnerOnlyFolder(folder);
}

} // namespace velmora
