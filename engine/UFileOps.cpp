// SPDX-License-Identifier: GPL-3.0-or-later
// TPosixFileOps: IFileOps over the Linux system calls.
#include "engine/UFileOps.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace velmora {

namespace {

int Result(int rc) {
    return rc < 0 ? -errno : rc;
}

std::int64_t Result64(ssize_t rc) {
    return rc < 0 ? -static_cast<std::int64_t>(errno) : static_cast<std::int64_t>(rc);
}

void TimesFor(const timespec& mtime, timespec (&times)[2]) {
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT; // the access time is left as it is
    times[1] = mtime;
}

// Moves without replacing where renameat2 cannot: a hard link also refuses an existing target.
int MoveByLink(const TAt& from, const TAt& to) {
    const int linked = Result(::linkat(from.dir, from.name.c_str(), to.dir, to.name.c_str(), 0));
    if (linked < 0)
        return linked;
    ::unlinkat(from.dir, from.name.c_str(), 0);
    return 0;
}

} // namespace

int TPosixFileOps::Lstat(const TAt& at, struct stat& st) {
    return Result(::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW));
}

int TPosixFileOps::OpenRead(const TAt& at) {
    return Result(
        ::openat(at.dir, at.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
}

int TPosixFileOps::CreateNew(const TAt& at, mode_t mode) {
    return Result(
        ::openat(at.dir, at.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
}

int TPosixFileOps::CreateAnonymous(const TAt& folder, mode_t mode) {
    return Result(::openat(folder.dir, folder.name.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
}

int TPosixFileOps::LinkAnonymous(int fd, const TAt& at) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int rc = Result(::linkat(AT_FDCWD, self.c_str(), at.dir, at.name.c_str(), AT_SYMLINK_FOLLOW));
    if (rc == -ENOENT && ::access("/proc/self/fd", F_OK) != 0) // no /proc: needs a capability
        return Result(::linkat(fd, "", at.dir, at.name.c_str(), AT_EMPTY_PATH));
    return rc;
}

int TPosixFileOps::Fstat(int fd, struct stat& st) {
    return Result(::fstat(fd, &st));
}

std::int64_t TPosixFileOps::CopyRange(int in, std::int64_t inOffset, int out, std::int64_t outOffset,
                                      std::size_t length) {
    off_t inOff = inOffset;
    off_t outOff = outOffset;
    return Result64(::copy_file_range(in, &inOff, out, &outOff, length, 0));
}

std::int64_t TPosixFileOps::ReadAt(int fd, void* buffer, std::size_t length, std::int64_t offset) {
    ssize_t rc;
    do {
        rc = ::pread(fd, buffer, length, offset);
    } while (rc < 0 && errno == EINTR);
    return Result64(rc);
}

std::int64_t TPosixFileOps::WriteAt(int fd, const void* buffer, std::size_t length, std::int64_t offset) {
    ssize_t rc;
    do {
        rc = ::pwrite(fd, buffer, length, offset);
    } while (rc < 0 && errno == EINTR);
    return Result64(rc);
}

int TPosixFileOps::SetMode(int fd, mode_t mode) {
    return Result(::fchmod(fd, mode));
}

int TPosixFileOps::SetTime(int fd, const timespec& mtime) {
    timespec times[2];
    TimesFor(mtime, times);
    return Result(::futimens(fd, times));
}

int TPosixFileOps::Sync(int fd) {
    return Result(::fsync(fd));
}

int TPosixFileOps::Close(int fd) {
    return Result(::close(fd));
}

int TPosixFileOps::Rename(const TAt& from, const TAt& to, bool noReplace) {
    if (!noReplace)
        return Result(::renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str()));
    const int rc =
        Result(::renameat2(from.dir, from.name.c_str(), to.dir, to.name.c_str(), RENAME_NOREPLACE));
    if (rc != -EINVAL && rc != -ENOSYS && rc != -EOPNOTSUPP)
        return rc;
    return MoveByLink(from, to);
}

int TPosixFileOps::HardLink(const TAt& from, const TAt& to) {
    return Result(::linkat(from.dir, from.name.c_str(), to.dir, to.name.c_str(), 0));
}

int TPosixFileOps::MakeFolder(const TAt& at, mode_t mode) {
    return Result(::mkdirat(at.dir, at.name.c_str(), mode));
}

int TPosixFileOps::SetFolderMode(const TAt& at, mode_t mode) {
    const int fd = ::openat(at.dir, at.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    const int rc = Result(::fchmod(fd, mode));
    ::close(fd);
    return rc;
}

int TPosixFileOps::Remove(const TAt& at) {
    return Result(::unlinkat(at.dir, at.name.c_str(), 0));
}

int TPosixFileOps::RemoveFolder(const TAt& at) {
    return Result(::unlinkat(at.dir, at.name.c_str(), AT_REMOVEDIR));
}

int TPosixFileOps::ReadLink(const TAt& at, std::string& target) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlinkat(at.dir, at.name.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return -errno;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(n));
            return 0;
        }
        buffer.resize(buffer.size() * 2);
    }
}

int TPosixFileOps::MakeLink(const std::string& target, const TAt& at) {
    return Result(::symlinkat(target.c_str(), at.dir, at.name.c_str()));
}

int TPosixFileOps::SetLinkTime(const TAt& at, const timespec& mtime) {
    timespec times[2];
    TimesFor(mtime, times);
    return Result(::utimensat(at.dir, at.name.c_str(), times, AT_SYMLINK_NOFOLLOW));
}

std::int64_t TPosixFileOps::SeekData(int fd, std::int64_t offset, bool hole) {
    return Result64(::lseek(fd, offset, hole ? SEEK_HOLE : SEEK_DATA));
}

int TPosixFileOps::Truncate(int fd, std::int64_t size) {
    return Result(::ftruncate(fd, size));
}

int TPosixFileOps::TryLock(int fd) {
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc < 0 && errno == EINTR);
    return Result(rc);
}

IFileOps& RealFileOps() {
    static TPosixFileOps ops;
    return ops;
}

std::string ErrorText(int err) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not live in the buffer.
    return ::strerror_r(err < 0 ? -err : err, buffer, sizeof buffer);
}

} // namespace velmora
