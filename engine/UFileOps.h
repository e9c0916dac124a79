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
// Every call returns 0 (or a byte count, or a descriptor) on success and -errno on failure.
// Entries are named through their folder's handle (TAt); a final symbolic link is never followed.
class IFileOps {
public:
    virtual ~IFileOps() = default;

    virtual int Lstat(const TAt& at, struct stat& st) = 0;
    // Opens an existing regular file for reading; never follows a final symbolic link.
    virtual int OpenRead(const TAt& at) = 0;
    // Creates a file that must not exist yet, open for writing.
    virtual int CreateNew(const TAt& at, mode_t mode) = 0;
    // Creates a file without a name in `folder` (a handle and "."), open for writing: nothing is left behind
    // when the copy fails or the process dies. -EOPNOTSUPP (or -EISDIR, -EINVAL) where unsupported.
    virtual int CreateAnonymous(const TAt& folder, mode_t mode) = 0;
    // Gives such a file its name; fails with -EEXIST rather than replace an existing entry.
    virtual int LinkAnonymous(int fd, const TAt& at) = 0;
    virtual int Fstat(int fd, struct stat& st) = 0;
    // Kernel-side copy; may copy fewer bytes than asked.
    virtual std::int64_t CopyRange(int in, std::int64_t inOffset, int out, std::int64_t outOffset,
                                   std::size_t length) = 0;
    virtual std::int64_t ReadAt(int fd, void* buffer, std::size_t length, std::int64_t offset) = 0;
    virtual std::int64_t WriteAt(int fd, const void* buffer, std::size_t length, std::int64_t offset) = 0;
    virtual int SetMode(int fd, mode_t mode) = 0;
    // The modification time to the nanosecond; the access time is left as it is.
    virtual int SetTime(int fd, const timespec& mtime) = 0;
    virtual int Sync(int fd) = 0;
    virtual int Close(int fd) = 0;

    // noReplace: fail with -EEXIST rather than replace an existing target.
    virtual int Rename(const TAt& from, const TAt& to, bool noReplace) = 0;
    // A second name for the same file (the entry itself when it is a symbolic link).
    virtual int HardLink(const TAt& from, const TAt& to) = 0;
    virtual int MakeFolder(const TAt& at, mode_t mode) = 0;
    // Sets the permissions of a folder (the entry itself: never through a symbolic link).
    virtual int SetFolderMode(const TAt& at, mode_t mode) = 0;
    virtual int Remove(const TAt& at) = 0;
    // Removes a folder only while it is empty (-ENOTEMPTY otherwise).
    virtual int RemoveFolder(const TAt& at) = 0;
    virtual int ReadLink(const TAt& at, std::string& target) = 0;
    virtual int MakeLink(const std::string& target, const TAt& at) = 0;
    virtual int SetLinkTime(const TAt& at, const timespec& mtime) = 0;
    // The next offset from `offset` that holds data (hole false) or lies in a hole (hole true);
    // -ENXIO past the last data, -EINVAL where the file system cannot tell.
    virtual std::int64_t SeekData(int fd, std::int64_t offset, bool hole) = 0;
    virtual int Truncate(int fd, std::int64_t size) = 0;
    // An exclusive lock on the open file, taken at once or not at all (-EWOULDBLOCK).
    virtual int TryLock(int fd) = 0;
};

// The real file system.
class TPosixFileOps : public IFileOps {
public:
    int Lstat(const TAt& at, struct stat& st) override;
    int OpenRead(const TAt& at) override;
    int CreateNew(const TAt& at, mode_t mode) override;
    int CreateAnonymous(const TAt& folder, mode_t mode) override;
    int LinkAnonymous(int fd, const TAt& at) override;
    int Fstat(int fd, struct stat& st) override;
    std::int64_t CopyRange(int in, std::int64_t inOffset, int out, std::int64_t outOffset,
                           std::size_t length) override;
    std::int64_t ReadAt(int fd, void* buffer, std::size_t length, std::int64_t offset) override;
    std::int64_t WriteAt(int fd, const void* buffer, std::size_t length, std::int64_t offset) override;
    int SetMode(int fd, mode_t mode) override;
    int SetTime(int fd, const timespec& mtime) override;
    int Sync(int fd) override;
    int Close(int fd) override;
    int Rename(const TAt& from, const TAt& to, bool noReplace) override;
    int HardLink(const TAt& from, const TAt& to) override;
    int MakeFolder(const TAt& at, mode_t mode) override;
    int SetFolderMode(const TAt& at, mode_t mode) override;
    int Remove(const TAt& at) override;
    int RemoveFolder(const TAt& at) override;
    int ReadLink(const TAt& at, std::string& target) override;
    int MakeLink(const std::string& target, const TAt& at) override;
    int SetLinkTime(const TAt& at, const timespec& mtime) override;
    std::int64_t SeekData(int fd, std::int64_t offset, bool hole) override;
    int Truncate(int fd, std::int64_t size) override;
    int TryLock(int fd) override;
};

// One shared instance of the real file system (it holds no state).
IFileOps& RealFileOps();

// The text of an errno value, for log lines.
std::string ErrorText(int err);

} // namespace velmora
