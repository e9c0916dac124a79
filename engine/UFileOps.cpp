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

void TimesFor(std::time_t mtime, timespec (&times)[2]) {
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT; // the access time is left as it is
    times[1].tv_sec = mtime;
    times[1].tv_nsec = 0;
}

} // namespace

int TPosixFileOps::Lstat(const std::string& path, struct stat& st) {
    return Result(::lstat(path.c_str(), &st));
}

int TPosixFileOps::OpenRead(const std::string& path) {
    return Result(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
}

int TPosixFileOps::CreateNew(const std::string& path, mode_t mode) {
    return Result(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
}

int TPosixFileOps::CreateAnonymous(const std::string& folder, mode_t mode) {
    return Result(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
}

int TPosixFileOps::LinkAnonymous(int fd, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int rc = Result(::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW));
    if (rc == -ENOENT && ::access("/proc/self/fd", F_OK) != 0) // no /proc: needs a capability
        return Result(::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH));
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

int TPosixFileOps::SetTime(int fd, std::time_t mtime) {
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

int TPosixFileOps::Rename(const std::string& from, const std::string& to, bool noReplace) {
    if (!noReplace)
        return Result(::rename(from.c_str(), to.c_str()));
    const int rc = Result(::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
    if (rc != -EINVAL && rc != -ENOSYS && rc != -EOPNOTSUPP)
        return rc;
    // A file system without RENAME_NOREPLACE: a hard link also refuses an existing target.
    const int linked = Result(::link(from.c_str(), to.c_str()));
    if (linked < 0)
        return linked;
    ::unlink(from.c_str());
    return 0;
}

int TPosixFileOps::HardLink(const std::string& from, const std::string& to) {
    return Result(::link(from.c_str(), to.c_str()));
}

int TPosixFileOps::MakeFolder(const std::string& path, mode_t mode) {
    return Result(::mkdir(path.c_str(), mode));
}

int TPosixFileOps::SetFolderMode(const std::string& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    const int rc = Result(::fchmod(fd, mode));
    ::close(fd);
    return rc;
}

int TPosixFileOps::Remove(const std::string& path) {
    return Result(::unlink(path.c_str()));
}

int TPosixFileOps::ReadLink(const std::string& path, std::string& target) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return -errno;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(n));
            return 0;
        }
        buffer.resize(buffer.size() * 2);
    }
}

int TPosixFileOps::MakeLink(const std::string& target, const std::string& path) {
    return Result(::symlink(target.c_str(), path.c_str()));
}

int TPosixFileOps::SetLinkTime(const std::string& path, std::time_t mtime) {
    timespec times[2];
    TimesFor(mtime, times);
    return Result(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW));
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
