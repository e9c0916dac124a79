// SPDX-License-Identifier: GPL-3.0-or-later
// The previous versions a synchronisation keeps in "__Save__", and putting one back.
#include "engine/UPreviousVersion.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/UFolderWalk.h"
#include "engine/URootLock.h"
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

// Another entry of the folder of `at`, by its full path.
TAt Sibling(const TAt& at, const std::string& path) {
    return at.dir == AT_FDCWD ? TAt(path) : TAt(at.dir, NameOf(path), path);
}

TResult<struct stat> Lstat(const TAt& at) {
    struct stat st;
    if (::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int err = errno; // before the path's copy can change it
        return SystemError(err, at.path);
    }
    return st;
}

// Moves a file to a name that must not exist yet; an existing file there is never replaced.
TStatus MoveNoReplace(const TAt& from, const TAt& to) {
    if (::renameat2(from.dir, from.name.c_str(), to.dir, to.name.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        const int err = errno; // before the path's copy can change it
        return SystemError(err, to.path);
    }
    // A second name, then the first one goes: the link fails where the name is taken.
    if (::linkat(from.dir, from.name.c_str(), to.dir, to.name.c_str(), 0) == 0) {
        ::unlinkat(from.dir, from.name.c_str(), 0);
        return {};
    }
    if (errno == EEXIST || Lstat(to))
        return SystemError(EEXIST, to.path);
    if (::renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str()) != 0) {
        const int err = errno; // before the path's copy can change it
        return SystemError(err, to.path);
    }
    return {};
}

bool FileOrLink(const struct stat& st) {
    return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
}

} // namespace

TResult<std::string> PreviousVersionPath(const std::string& root, const std::string& path) {
    const std::string base = TRowCopier::NormalizeRoot(root);
    if (base.empty() || path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0 ||
        path[base.size()] != '/')
        return SystemError(EINVAL, path);
    return base + "/" + kTagFolderSave + path.substr(base.size());
}

TStatus SwapWithPreviousVersion(const TAt& path, const TAt& savedPath) {
    if (::renameat2(savedPath.dir, savedPath.name.c_str(), path.dir, path.name.c_str(), RENAME_EXCHANGE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        const int err = errno; // before the path's copy can change it
        return SystemError(err, path.path);
    }
    return SwapWithPreviousVersionByMoves(path, savedPath);
}

TStatus SwapWithPreviousVersionByMoves(const TAt& path, const TAt& savedPath) {
    // Three moves, each undone if a later one fails.
    std::string parkedPath;
    TStatus moved = MakeUnderTempName(FolderOf(path.path), parkedPath, [&path](const std::string& name) {
        return MoveNoReplace(path, Sibling(path, name));
    });
    if (!moved)
        return moved;
    const TAt parked = Sibling(path, parkedPath);
    moved = MoveNoReplace(savedPath, path);
    if (!moved) {
        (void)MoveNoReplace(parked, path);
        return moved;
    }
    moved = MoveNoReplace(parked, savedPath);
    if (!moved) {
        (void)MoveNoReplace(path, savedPath);
        (void)MoveNoReplace(parked, path);
        return moved;
    }
    return {};
}

TStatus RestorePreviousVersion(const TAt& path, const TAt& savedPath) {
    const TResult<struct stat> saved = Lstat(savedPath);
    if (!saved)
        return saved.Error();
    if (!FileOrLink(*saved))
        return SystemError(EISDIR, savedPath.path);
    const TResult<struct stat> current = Lstat(path);
    if (current.Errno() == ENOENT)
        return MoveNoReplace(savedPath, path);
    if (!current)
        return current.Error();
    if (!FileOrLink(*current))
        return SystemError(EISDIR, path.path);
    TStatus swapped = SwapWithPreviousVersion(path, savedPath);
    // A folder put in the file's place between the look and the swap goes straight back.
    if (const TResult<struct stat> now = swapped ? Lstat(savedPath) : TResult<struct stat>(TError{});
        now && !FileOrLink(*now)) {
        (void)SwapWithPreviousVersion(path, savedPath);
        return SystemError(EISDIR, path.path);
    }
    return swapped;
}

TStatus RestorePreviousVersionBelow(const std::string& root, const std::string& path) {
    const std::string base = TRowCopier::NormalizeRoot(root);
    const TResult<std::string> saved = PreviousVersionPath(base, path);
    if (!saved)
        return saved.Error();
    TRootLocks lock;
    const std::atomic<bool> noWait{true}; // a run holds the root: the restore waits for nobody
    if (!lock.Acquire({base}, noWait, nullptr))
        return SystemError(EBUSY, base);
    const TResult<TBeneathEntry> current = OpenEntryBeneath(base, path, lock.HandleOf(base));
    if (!current)
        return current.Error();
    const TResult<TBeneathEntry> previous = OpenEntryBeneath(base, *saved, lock.HandleOf(base));
    if (!previous)
        return previous.Error();
    return RestorePreviousVersion(current->at, previous->at);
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
