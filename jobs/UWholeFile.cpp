// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file reading and atomic, owner-only replacement.
#include "jobs/UWholeFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace velmora {
namespace {

// Closes a descriptor on every path out.
class TFd {
public:
    explicit TFd(int fd) : fd_(fd) {}
    ~TFd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }
    // Closes now and tells whether the close succeeded (a late write error shows here).
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// A file that exists but cannot be read: errno `err` and the user's words for it.
TError Refused(const std::string& path, int err, std::string reason) {
    return TextError(std::move(reason), path, err);
}

std::string TooLarge(std::size_t maxBytes) {
    return "it is larger than " + std::to_string(maxBytes / (1024 * 1024)) + " MiB";
}

} // namespace

TResult<std::string> ReadWholeFile(const std::string& path, std::size_t maxBytes) {
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one forever.
    TFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.Get() < 0) {
        const int err = errno;
        if (err == ENOENT)
            return SystemError(ENOENT, path);
        return Refused(path, err, std::string("it cannot be opened: ") + std::strerror(err));
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        const int err = errno;
        return Refused(path, err, std::string("it cannot be examined: ") + std::strerror(err));
    }
    if (S_ISDIR(info.st_mode))
        return Refused(path, EISDIR, "it is a folder");
    if (!S_ISREG(info.st_mode))
        return Refused(path, EINVAL, "it is not a regular file");
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        return Refused(path, EFBIG, TooLarge(maxBytes));
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::vector<char> block(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(fd.Get(), block.data(), block.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            return Refused(path, err, std::string("it cannot be read: ") + std::strerror(err));
        }
        if (got == 0)
            break;
        // A file that grows while it is read is held to the same limit.
        if (bytes.size() + static_cast<std::size_t>(got) > maxBytes)
            return Refused(path, EFBIG, TooLarge(maxBytes));
        bytes.append(block.data(), static_cast<std::size_t>(got));
    }
    return bytes;
}

TStatus ReplaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    const std::string folder = FolderOf(path);
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string tempPath = folder + "/." + name + ".XXXXXX";
    TFd fd(::mkostemp(tempPath.data(), O_CLOEXEC));
    if (fd.Get() < 0)
        return SystemError(errno, path);
    const bool written = ::fchmod(fd.Get(), mode) == 0 && WriteAll(fd.Get(), bytes) && ::fsync(fd.Get()) == 0;
    int err = written ? 0 : errno;
    const bool closed = fd.Close();
    if (err == 0 && !closed)
        err = errno;
    if (err == 0 && ::rename(tempPath.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(tempPath.c_str());
        // Callers that look at errno after a failure see this one, not the unlink's.
        errno = err;
        return SystemError(err, path);
    }
    // The rename is durable only once the folder itself is on disk.
    TFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        ::fsync(dir.Get());
    return {};
}

} // namespace velmora

namespace velmora {

TResult<std::string> FollowLinks(const std::string& path) {
    std::string current = path;
    // As many hops as the kernel itself follows before it gives up with ELOOP.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT)
                return current;
            return SystemError(errno, current);
        }
        if (!S_ISLNK(info.st_mode))
            return current;
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0)
            return SystemError(errno, current);
        // The link grew between the lstat and the readlink: it is being changed under us.
        if (static_cast<std::size_t>(length) >= target.size())
            return SystemError(EAGAIN, current);
        target.resize(static_cast<std::size_t>(length));
        current = target.front() == '/' ? target : FolderOf(current) + "/" + target;
    }
    return SystemError(ELOOP, path);
}

TWritable CheckWritable(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT ? TWritable::Yes : TWritable::No;
    // The owner's write bit is the file's read-only mark, even for root, who may write anyway.
    if ((info.st_mode & S_IWUSR) == 0)
        return TWritable::ReadOnly;
    return ::access(path.c_str(), W_OK) == 0 ? TWritable::Yes : TWritable::No;
}

} // namespace velmora
