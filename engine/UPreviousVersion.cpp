// SPDX-License-Identifier: GPL-3.0-or-later
// The previous versions a synchronisation keeps in "__Save__", and putting one back.
#include "engine/UPreviousVersion.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/URowCopy.h"
#include "engine/USyncTempName.h"
#include "engine/UWinFile.h"
#include "platform/UDosTime.h"
#include "platform/UFileAttributes.h"

namespace velmora {
namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Moves a file to a name that must not exist yet; an existing file there is never replaced.
int MoveNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return -errno;
    // A second name, then the first one goes: the link fails where the name is taken.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST)
        return -EEXIST;
    if (Exists(to))
        return -EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : -errno;
}

} // namespace

std::optional<std::string> PreviousVersionPath(const std::string& root, const std::string& path) {
    const std::string base = TRowCopier::NormalizeRoot(root);
    if (base.empty() || path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0 ||
        path[base.size()] != '/')
        return std::nullopt;
    return base + "/" + kTagFolderSave + path.substr(base.size());
}

int SwapWithPreviousVersion(const std::string& path, const std::string& savedPath) {
    if (::renameat2(AT_FDCWD, savedPath.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return -errno;
    return SwapWithPreviousVersionByMoves(path, savedPath);
}

int SwapWithPreviousVersionByMoves(const std::string& path, const std::string& savedPath) {
    // Three moves, each undone if a later one fails.
    std::string parked;
    int rc = MakeUnderTempName(FolderOf(path), parked,
                               [&path](const std::string& name) { return MoveNoReplace(path, name); });
    if (rc != 0)
        return rc;
    rc = MoveNoReplace(savedPath, path);
    if (rc != 0) {
        MoveNoReplace(parked, path);
        return rc;
    }
    rc = MoveNoReplace(parked, savedPath);
    if (rc != 0) {
        MoveNoReplace(path, savedPath);
        MoveNoReplace(parked, path);
        return rc;
    }
    return 0;
}

int RestorePreviousVersion(const std::string& path, const std::string& savedPath) {
    if (!Exists(path))
        return MoveNoReplace(savedPath, path);
    return SwapWithPreviousVersion(path, savedPath);
}

void RefreshRowFromFiles(TItemData& row) {
    const auto read = [](std::string& path, std::int64_t& size, std::int32_t& time, std::uint32_t& attr) {
        struct stat st {};
        if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
            path.clear();
            size = 0;
            time = 0;
            return false;
        }
        size = st.st_size;
        time = PackDosTime(st.st_mtime);
        attr = AttributeWord(NameOf(path), st);
        return true;
    };
    const bool left = read(row.LeftPath, row.LeftSize, row.LeftTime, row.LeftAttr);
    const bool right = read(row.RightPath, row.RightSize, row.RightTime, row.RightAttr);
    if (left && right)
        row.Code =
            row.LeftTime > row.RightTime ? LeftNewer : (row.LeftTime < row.RightTime ? RightNewer : Same);
    else if (left)
        row.Code = LeftOnly;
    else if (right)
        row.Code = RightOnly;
    if (row.Code == Same) {
        ApplyDefaultAction(row);
        return;
    }
    row.Direction = NoCopy;
    row.LeftImage = ImgEmpty;
    row.RightImage = ImgEmpty;
    row.DirectionImage = ImgDontMove;
}

} // namespace velmora
