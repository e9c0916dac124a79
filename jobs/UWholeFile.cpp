// Whole-file reading and atomic, owner-only replacement.
#include "jobs/UWholeFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

} // namespace

TFileBytes ReadWholeFile(const std::string& path) {
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        return {errno == ENOENT ? TReadStatus::NoFile : TReadStatus::Unreadable, {}};
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {TReadStatus::Unreadable, {}};
    TFileBytes result;
    std::vector<char> block(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(fd.Get(), block.data(), block.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {TReadStatus::Unreadable, {}};
        }
        if (got == 0)
            break;
        result.bytes.append(block.data(), static_cast<std::size_t>(got));
    }
    return result;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    const std::string folder = FolderOf(path);
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string tempPath = folder + "/." + name + ".XXXXXX";
    TFd fd(::mkostemp(tempPath.data(), O_CLOEXEC));
    if (fd.Get() < 0)
        return false;
    const bool written = ::fchmod(fd.Get(), mode) == 0 && WriteAll(fd.Get(), bytes) && ::fsync(fd.Get()) == 0;
    if (!fd.Close() || !written || ::rename(tempPath.c_str(), path.c_str()) != 0) {
        ::unlink(tempPath.c_str());
        return false;
    }
    // The rename is durable only once the folder itself is on disk.
    TFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        ::fsync(dir.Get());
    return true;
}

} // namespace velmora
