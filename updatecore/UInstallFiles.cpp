// SPDX-License-Identifier: GPL-3.0-or-later
// Staging, checking and swapping in the files of an update, with roll-back.
#include "updatecore/UInstallFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "updatecore/UUpdateCrypto.h"

namespace velmora::update {

// Installs files in two phases. CreateStagingFile gives the download a temporary file in its
// target's own folder, StagedFileMatches and GiveInstalledMode check and prepare it, and
// SwapInStagedFiles then works by renames and removals alone. Sharing a folder keeps each of those
// renames inside one directory. The swap goes through TInstallFileOps, whose Exists uses lstat and
// therefore also counts a dangling link as present.
bool TInstallFileOps::Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool TInstallFileOps::Rename(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool TInstallFileOps::Remove(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

int CreateStagingFile(const std::string& folder, const std::string& name, std::string& path) {
    // The path is built by plain joining, so a name with ".." has to be refused before any folder
    // is made.
    if (!IsSafeFileName(name))
        return -1;
    std::string dir = folder;
    size_t start = 0;
    // For "a/b.dat" the loop makes or checks folder + "a", and the temporary file becomes folder +
    // "a/.b.dat.download-XXXXXX".
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', start)) {
        dir += name.substr(start, slash - start);
        struct stat st {};
        if (::lstat(dir.c_str(), &st) != 0) {
            if (errno != ENOENT || ::mkdir(dir.c_str(), 0755) != 0)
                return -1;
        } else if (!S_ISDIR(st.st_mode)) {
            return -1; // a link or a file where a folder should be
        }
        dir += '/';
        start = slash + 1;
    }
    path = dir + "." + name.substr(start) + ".download-XXXXXX";
    // mkstemp creates with O_EXCL: an existing name, a link among them, is never opened.
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        path.clear();
    return fd;
}

bool StagedFileMatches(const std::string& stagedPath, const TUpdateFile& file) {
    struct stat st {};
    // The size is compared first, so a file of the wrong length is refused without being hashed.
    if (::lstat(stagedPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) != file.size)
        return false;
    const auto sha = FileSha256Hex(stagedPath);
    return sha && *sha == file.sha256;
}

bool GiveInstalledMode(const std::string& stagedPath, const std::string& targetPath,
                       const std::string& name) {
    struct stat st {};
    mode_t mode = name == "Velmora" || name == "Update" ? 0755 : 0644;
    // Permissions set on the installed file survive the update; 07777 keeps the permission bits
    // and drops the file type.
    if (::lstat(targetPath.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        mode = st.st_mode & 07777;
    return ::chmod(stagedPath.c_str(), mode) == 0;
}

bool SwapInStagedFiles(const std::string& folder, const std::vector<TStagedFile>& files,
                       TInstallFileOps& ops) {
    struct TDone {
        std::string target;
        std::string backup; // empty when the file was new
    };
    std::vector<TDone> done;
    const auto rollBack = [&] {
        // Undone newest first, the reverse of the order in which the files were swapped.
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            if (it->backup.empty())
                ops.Remove(it->target);
            else
                ops.Rename(it->backup, it->target);
        }
        return false;
    };
    for (const TStagedFile& file : files) {
        const std::string target = folder + file.name;
        const std::string backup = folder + BackupName(file.name);
        if (ops.Exists(target)) {
            // A backup from an earlier update makes room first; the current file is still
            // untouched here.
            if (ops.Exists(backup) && !ops.Remove(backup))
                return rollBack();
            if (!ops.Rename(target, backup))
                return rollBack();
            if (!ops.Rename(file.staged, target)) {
                // This file is not in `done` yet, so rollBack would miss it; it is put back by
                // hand.
                ops.Rename(backup, target);
                return rollBack();
            }
            done.push_back({target, backup});
        } else {
            if (!ops.Rename(file.staged, target))
                return rollBack();
            done.push_back({target, {}});
        }
    }
    return true;
}

} // namespace velmora::update
