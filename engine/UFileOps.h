// SPDX-License-Identifier: GPL-3.0-or-later
// IFileOps: the file operations the synchronisation uses, behind one interface that tests replace.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "base/UResult.h"

namespace velmora {

// An entry reached through the open handle of its folder, so that no folder on its path is looked
// up again (and no link among them followed) after the handle was opened. `dir` AT_FDCWD: `name`
// is a whole path, looked up as such. `path` is the entry's full path, for messages and for tests
// that pick entries by path.
struct TAt {
    int dir = AT_FDCWD;
    std::string name;
    std::string path;

    TAt() = default;
    // A whole path looked up from the working folder.
    // Not explicit: a plain path stands for itself wherever no handle is at hand.
    TAt(std::string whole) : name(whole), path(std::move(whole)) {}
    TAt(const char* whole) : TAt(std::string(whole)) {}
    TAt(int folder, std::string entry, std::string fullPath)
        : dir(folder), name(std::move(entry)), path(std::move(fullPath)) {}
};

// The file operations the synchronisation uses, as one narrow interface so that tests can
// inject failures (EIO at a given block, a full disk, no access, a vanishing source).
// Every call returns its value (a descriptor, a byte count, the entry's status) or the error
// that stopped it: the errno value, and for a call on an entry that entry's path. Success builds
// no text. Entries are named through their folder's handle (TAt); a final symbolic link is never
// followed.
class IFileOps {
public:
    virtual ~IFileOps() = default;

    virtual TResult<struct stat> Lstat(const TAt& at) = 0;
    // Opens an existing regular file for reading; never follows a final symbolic link.
    virtual TResult<int> OpenRead(const TAt& at) = 0;
    // Creates a file that must not exist yet, open for writing.
    virtual TResult<int> CreateNew(const TAt& at, mode_t mode) = 0;
    // Creates a file without a name in `folder` (a handle and "."), open for writing: nothing is left behind
    // when the copy fails or the process dies. EOPNOTSUPP (or EISDIR, EINVAL) where unsupported.
    virtual TResult<int> CreateAnonymous(const TAt& folder, mode_t mode) = 0;
    // Gives such a file its name; fails with EEXIST rather than replace an existing entry.
    virtual TStatus LinkAnonymous(int fd, const TAt& at) = 0;
    virtual TResult<struct stat> Fstat(int fd) = 0;
    // Kernel-side copy; may copy fewer bytes than asked.
    virtual TResult<std::int64_t> CopyRange(int in, std::int64_t inOffset, int out, std::int64_t outOffset,
                                            std::size_t length) = 0;
    virtual TResult<std::int64_t> ReadAt(int fd, void* buffer, std::size_t length, std::int64_t offset) = 0;
    virtual TResult<std::int64_t> WriteAt(int fd, const void* buffer, std::size_t length,
                                          std::int64_t offset) = 0;
    virtual TStatus SetMode(int fd, mode_t mode) = 0;
    // The modification time to the nanosecond; the access time is left as it is.
    virtual TStatus SetTime(int fd, const timespec& mtime) = 0;
    virtual TStatus Sync(int fd) = 0;
    virtual TStatus Close(int fd) = 0;

    // noReplace: fail with EEXIST rather than replace an existing target.
    virtual TStatus Rename(const TAt& from, const TAt& to, bool noReplace) = 0;
    // A second name for the same file (the entry itself when it is a symbolic link).
    virtual TStatus HardLink(const TAt& from, const TAt& to) = 0;
    virtual TStatus MakeFolder(const TAt& at, mode_t mode) = 0;
    // Sets the permissions of a folder (the entry itself: never through a symbolic link).
    virtual TStatus SetFolderMode(const TAt& at, mode_t mode) = 0;
    virtual TStatus Remove(const TAt& at) = 0;
    // Removes a folder only while it is empty (ENOTEMPTY otherwise).
    virtual TStatus RemoveFolder(const TAt& at) = 0;
    // The target of the symbolic link `at`.
    virtual TResult<std::string> ReadLink(const TAt& at) = 0;
    virtual TStatus MakeLink(const std::string& target, const TAt& at) = 0;
    virtual TStatus SetLinkTime(const TAt& at, const timespec& mtime) = 0;
    // The next offset from `offset` that holds data (hole false) or lies in a hole (hole true);
    // ENXIO past the last data, EINVAL where the file system cannot tell.
    virtual TResult<std::int64_t> SeekData(int fd, std::int64_t offset, bool hole) = 0;
    virtual TStatus Truncate(int fd, std::int64_t size) = 0;
    // An exclusive lock on the open file, taken at once or not at all (EWOULDBLOCK).
    virtual TStatus TryLock(int fd) = 0;
};

// The real file system.
class TPosixFileOps : public IFileOps {
public:
    TResult<struct stat> Lstat(const TAt& at) override;
    TResult<int> OpenRead(const TAt& at) override;
    TResult<int> CreateNew(const TAt& at, mode_t mode) override;
    TResult<int> CreateAnonymous(const TAt& folder, mode_t mode) override;
    TStatus LinkAnonymous(int fd, const TAt& at) override;
    TResult<struct stat> Fstat(int fd) override;
    TResult<std::int64_t> CopyRange(int in, std::int64_t inOffset, int out, std::int64_t outOffset,
                                    std::size_t length) override;
    TResult<std::int64_t> ReadAt(int fd, void* buffer, std::size_t length, std::int64_t offset) override;
    TResult<std::int64_t> WriteAt(int fd, const void* buffer, std::size_t length,
                                  std::int64_t offset) override;
    TStatus SetMode(int fd, mode_t mode) override;
    TStatus SetTime(int fd, const timespec& mtime) override;
    TStatus Sync(int fd) override;
    TStatus Close(int fd) override;
    TStatus Rename(const TAt& from, const TAt& to, bool noReplace) override;
    TStatus HardLink(const TAt& from, const TAt& to) override;
    TStatus MakeFolder(const TAt& at, mode_t mode) override;
    TStatus SetFolderMode(const TAt& at, mode_t mode) override;
    TStatus Remove(const TAt& at) override;
    TStatus RemoveFolder(const TAt& at) override;
    TResult<std::string> ReadLink(const TAt& at) override;
    TStatus MakeLink(const std::string& target, const TAt& at) override;
    TStatus SetLinkTime(const TAt& at, const timespec& mtime) override;
    TResult<std::int64_t> SeekData(int fd, std::int64_t offset, bool hole) override;
    TStatus Truncate(int fd, std::int64_t size) override;
    TStatus TryLock(int fd) override;
};

// One shared instance of the real file system (it holds no state).
IFileOps& RealFileOps();

// The text of an errno value, for log lines.
std::string ErrorText(int err);

} // namespace velmora
