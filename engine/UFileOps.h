// SPDX-License-Identifier: GPL-3.0-or-later
// IFileOps: the file operations the synchronisation uses, behind one interface that tests replace.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace velmora {

// The file operations the synchronisation uses, as one narrow interface so that tests can
// inject failures (EIO at a given block, a full disk, no access, a vanishing source).
// Every call returns 0 (or a byte count, or a descriptor) on success and -errno on failure.
class IFileOps {
public:
    virtual ~IFileOps() = default;

    virtual int Lstat(const std::string& path, struct stat& st) = 0;
    // Opens an existing regular file for reading; never follows a final symbolic link.
    virtual int OpenRead(const std::string& path) = 0;
    // Creates a file that must not exist yet, open for writing.
    virtual int CreateNew(const std::string& path, mode_t mode) = 0;
    // Creates a file without a name in `folder`, open for writing: nothing is left behind when
    // the copy fails or the process dies. -EOPNOTSUPP (or -EISDIR, -EINVAL) where unsupported.
    virtual int CreateAnonymous(const std::string& folder, mode_t mode) = 0;
    // Gives such a file its name; fails with -EEXIST rather than replace an existing entry.
    virtual int LinkAnonymous(int fd, const std::string& path) = 0;
    virtual int Fstat(int fd, struct stat& st) = 0;
    // Kernel-side copy; may copy fewer bytes than asked.
    virtual std::int64_t CopyRange(int in, std::int64_t inOffset, int out, std::int64_t outOffset,
                                   std::size_t length) = 0;
    virtual std::int64_t ReadAt(int fd, void* buffer, std::size_t length, std::int64_t offset) = 0;
    virtual std::int64_t WriteAt(int fd, const void* buffer, std::size_t length, std::int64_t offset) = 0;
    virtual int SetMode(int fd, mode_t mode) = 0;
    virtual int SetTime(int fd, std::time_t mtime) = 0;
    virtual int Sync(int fd) = 0;
    virtual int Close(int fd) = 0;

    // noReplace: fail with -EEXIST rather than replace an existing target.
    virtual int Rename(const std::string& from, const std::string& to, bool noReplace) = 0;
    // A second name for the same file (the entry itself when it is a symbolic link).
    virtual int HardLink(const std::string& from, const std::string& to) = 0;
    virtual int MakeFolder(const std::string& path, mode_t mode) = 0;
    // Sets the permissions of a folder (the entry itself: never through a symbolic link).
    virtual int SetFolderMode(const std::string& path, mode_t mode) = 0;
    virtual int Remove(const std::string& path) = 0;
    virtual int ReadLink(const std::string& path, std::string& target) = 0;
    virtual int MakeLink(const std::string& target, const std::string& path) = 0;
    virtual int SetLinkTime(const std::string& path, std::time_t mtime) = 0;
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
    int Lstat(const std::string& path, struct stat& st) override;
    int OpenRead(const std::string& path) override;
    int CreateNew(const std::string& path, mode_t mode) override;
    int CreateAnonymous(const std::string& folder, mode_t mode) override;
    int LinkAnonymous(int fd, const std::string& path) override;
    int Fstat(int fd, struct stat& st) override;
    std::int64_t CopyRange(int in, std::int64_t inOffset, int out, std::int64_t outOffset,
                           std::size_t length) override;
    std::int64_t ReadAt(int fd, void* buffer, std::size_t length, std::int64_t offset) override;
    std::int64_t WriteAt(int fd, const void* buffer, std::size_t length, std::int64_t offset) override;
    int SetMode(int fd, mode_t mode) override;
    int SetTime(int fd, std::time_t mtime) override;
    int Sync(int fd) override;
    int Close(int fd) override;
    int Rename(const std::string& from, const std::string& to, bool noReplace) override;
    int HardLink(const std::string& from, const std::string& to) override;
    int MakeFolder(const std::string& path, mode_t mode) override;
    int SetFolderMode(const std::string& path, mode_t mode) override;
    int Remove(const std::string& path) override;
    int ReadLink(const std::string& path, std::string& target) override;
    int MakeLink(const std::string& target, const std::string& path) override;
    int SetLinkTime(const std::string& path, std::time_t mtime) override;
    std::int64_t SeekData(int fd, std::int64_t offset, bool hole) override;
    int Truncate(int fd, std::int64_t size) override;
    int TryLock(int fd) override;
};

// One shared instance of the real file system (it holds no state).
IFileOps& RealFileOps();

// The text of an errno value, for log lines.
std::string ErrorText(int err);

} // namespace velmora
