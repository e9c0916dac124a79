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

// A failed call's error, errno read before anything else can change it.
TError Failed(const std::string& path = {}) {
    const int err = errno;
    return SystemError(err, path);
}

// The system call is written as the argument, so it has already run when the body starts and errno
// still belongs to it. The error carries at.path.
TStatus StatusOf(int rc, const TAt& at) {
    if (rc < 0)
        return Failed(at.path);
    return {};
}

// For calls on a descriptor, where no path is at hand; the error holds the errno value alone.
TStatus StatusOf(int rc) {
    if (rc < 0)
        return Failed();
    return {};
}

TResult<int> DescriptorOf(int rc, const TAt& at) {
    if (rc < 0)
        return Failed(at.path);
    return rc;
}

// Only a negative value is an error: 0 passes through as a count, such as ReadAt's 0 at the end of
// the file.
TResult<std::int64_t> CountOf(ssize_t rc) {
    if (rc < 0)
        return Failed();
    return static_cast<std::int64_t>(rc);
}

void TimesFor(const timespec& mtime, timespec (&times)[2]) {
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT; // the access time is left as it is
    times[1] = mtime;
}

// Moves without replacing where renameat2 cannot: a hard link also refuses an existing target.
TStatus MoveByLink(const TAt& from, const TAt& to) {
    // Flags 0 link a symbolic link itself, not its target. If this fails, the source still has its
    // name; once it succeeds, both names exist until the unlink. Folders cannot be hard linked, so
    // this way serves other entries only.
    if (::linkat(from.dir, from.name.c_str(), to.dir, to.name.c_str(), 0) < 0)
        return Failed(to.path);
    ::unlinkat(from.dir, from.name.c_str(), 0);
    return {};
}

} // namespace

TResult<struct stat> TPosixFileOps::Lstat(const TAt& at) {
    struct stat st;
    if (::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) < 0)
        return Failed(at.path);
    return st;
}

TResult<int> TPosixFileOps::OpenRead(const TAt& at) {
    // O_NONBLOCK keeps the open from waiting for a writer when the name turns out to be a FIFO,
    // and O_NOCTTY keeps a terminal from becoming the controlling one.
    return DescriptorOf(
        ::openat(at.dir, at.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK), at);
}

TResult<int> TPosixFileOps::CreateNew(const TAt& at, mode_t mode) {
    return DescriptorOf(
        ::openat(at.dir, at.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode), at);
}

TResult<int> TPosixFileOps::CreateAnonymous(const TAt& folder, mode_t mode) {
    // O_EXCL must stay out of these flags: with O_TMPFILE it would forbid LinkAnonymous from
    // naming the file later.
    return DescriptorOf(::openat(folder.dir, folder.name.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode),
                        folder);
}

TStatus TPosixFileOps::LinkAnonymous(int fd, const TAt& at) {
    // Descriptor 7 gives "/proc/self/fd/7", a link that AT_SYMLINK_FOLLOW resolves to the open
    // file itself.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), at.dir, at.name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return {};
    // Saved first, since the access call below may overwrite errno.
    const int err = errno;
    // ENOENT may also mean that the target's folder is gone, so the other form is tried only when
    // /proc is really absent.
    if (err == ENOENT && ::access("/proc/self/fd", F_OK) != 0) // no /proc: needs a capability
        return StatusOf(::linkat(fd, "", at.dir, at.name.c_str(), AT_EMPTY_PATH), at);
    return SystemError(err, at.path);
}

TResult<struct stat> TPosixFileOps::Fstat(int fd) {
    struct stat st;
    if (::fstat(fd, &st) < 0)
        return Failed();
    return st;
}

TResult<std::int64_t> TPosixFileOps::CopyRange(int in, std::int64_t inOffset, int out, std::int64_t outOffset,
                                               std::size_t length) {
    // With offsets passed by pointer, the kernel advances these local copies and leaves both
    // descriptors' positions alone. The caller must advance its own offsets by the returned count.
    off_t inOff = inOffset;
    off_t outOff = outOffset;
    return CountOf(::copy_file_range(in, &inOff, out, &outOff, length, 0));
}

TResult<std::int64_t> TPosixFileOps::ReadAt(int fd, void* buffer, std::size_t length, std::int64_t offset) {
    ssize_t rc;
    do {
        // A signal that arrives before anything is read causes a retry; a short read is returned
        // as it is.
        rc = ::pread(fd, buffer, length, offset);
    } while (rc < 0 && errno == EINTR);
    return CountOf(rc);
}

TResult<std::int64_t> TPosixFileOps::WriteAt(int fd, const void* buffer, std::size_t length,
                                             std::int64_t offset) {
    ssize_t rc;
    do {
        rc = ::pwrite(fd, buffer, length, offset);
    } while (rc < 0 && errno == EINTR);
    return CountOf(rc);
}

TStatus TPosixFileOps::SetMode(int fd, mode_t mode) {
    return StatusOf(::fchmod(fd, mode));
}

TStatus TPosixFileOps::SetTime(int fd, const timespec& mtime) {
    timespec times[2];
    TimesFor(mtime, times);
    return StatusOf(::futimens(fd, times));
}

TStatus TPosixFileOps::Sync(int fd) {
    return StatusOf(::fsync(fd));
}

TStatus TPosixFileOps::Close(int fd) {
    return StatusOf(::close(fd));
}

TStatus TPosixFileOps::Rename(const TAt& from, const TAt& to, bool noReplace) {
    if (!noReplace)
        return StatusOf(::renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str()), to);
    if (::renameat2(from.dir, from.name.c_str(), to.dir, to.name.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    const int err = errno;
    // These errors mean that the flag is not supported here. Others, EEXIST among them, are final
    // and are reported against the target's path.
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
        return SystemError(err, to.path);
    return MoveByLink(from, to);
}

TStatus TPosixFileOps::HardLink(const TAt& from, const TAt& to) {
    return StatusOf(::linkat(from.dir, from.name.c_str(), to.dir, to.name.c_str(), 0), to);
}

TStatus TPosixFileOps::MakeFolder(const TAt& at, mode_t mode) {
    return StatusOf(::mkdirat(at.dir, at.name.c_str(), mode), at);
}

TStatus TPosixFileOps::SetFolderMode(const TAt& at, mode_t mode) {
    // Opening first pins the entry, so that fchmod acts on the very folder that passed O_DIRECTORY
    // and O_NOFOLLOW.
    const int fd = ::openat(at.dir, at.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Failed(at.path);
    TStatus status = StatusOf(::fchmod(fd, mode), at);
    ::close(fd);
    return status;
}

TStatus TPosixFileOps::Remove(const TAt& at) {
    return StatusOf(::unlinkat(at.dir, at.name.c_str(), 0), at);
}

TStatus TPosixFileOps::RemoveFolder(const TAt& at) {
    return StatusOf(::unlinkat(at.dir, at.name.c_str(), AT_REMOVEDIR), at);
}

TResult<std::string> TPosixFileOps::ReadLink(const TAt& at) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlinkat(at.dir, at.name.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return Failed(at.path);
        // readlinkat cuts a long target silently and adds no terminator, so a full buffer may hold
        // only part. 255 bytes in 256 are complete; 256 bytes lead to another try with 512.
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

TStatus TPosixFileOps::MakeLink(const std::string& target, const TAt& at) {
    return StatusOf(::symlinkat(target.c_str(), at.dir, at.name.c_str()), at);
}

TStatus TPosixFileOps::SetLinkTime(const TAt& at, const timespec& mtime) {
    timespec times[2];
    TimesFor(mtime, times);
    return StatusOf(::utimensat(at.dir, at.name.c_str(), times, AT_SYMLINK_NOFOLLOW), at);
}

TResult<std::int64_t> TPosixFileOps::SeekData(int fd, std::int64_t offset, bool hole) {
    // This moves the descriptor's position, which does not disturb ReadAt, WriteAt or CopyRange,
    // as they take explicit offsets.
    return CountOf(::lseek(fd, offset, hole ? SEEK_HOLE : SEEK_DATA));
}

TStatus TPosixFileOps::Truncate(int fd, std::int64_t size) {
    return StatusOf(::ftruncate(fd, size));
}

TStatus TPosixFileOps::TryLock(int fd) {
    int rc;
    do {
        // The lock belongs to the open file description, so it lasts until the last descriptor
        // sharing it is closed.
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc < 0 && errno == EINTR);
    return StatusOf(rc);
}

IFileOps& RealFileOps() {
    static TPosixFileOps ops;
    return ops;
}

std::string ErrorText(int err) {
    // Accepts the value in either sign: 2 and -2 give the same text.
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not live in the buffer.
    return ::strerror_r(err < 0 ? -err : err, buffer, sizeof buffer);
}

} // namespace velmora
