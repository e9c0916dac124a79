// SPDX-License-Identifier: GPL-3.0-or-later
// The one temporary folder tree of the tests: files with their bytes, time and mode in one call.
#pragma once
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/common/LocalTime.h"

namespace velmora::test {

// A fresh folder under $TMPDIR (or the system's temp folder), removed with everything in it at
// the end, even where a test took the write permission away.
class TTempTree {
public:
    static constexpr std::time_t kDefaultTime = 1600000000; // 2020-09-13

    explicit TTempTree(const std::string& tag = "tree") {
        const char* tmp = std::getenv("TMPDIR");
        const std::filesystem::path base =
            tmp && *tmp ? std::filesystem::path(tmp) : std::filesystem::temp_directory_path();
        std::string pattern = (base / ("velmora-" + tag + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
        root_ = pattern;
    }
    ~TTempTree() {
        std::error_code ignored;
        namespace fs = std::filesystem;
        for (auto it = fs::recursive_directory_iterator(root_, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
        if (ignored) { // paths longer than the system takes: removed relative to open folders
            RemoveBelow(AT_FDCWD, root_.c_str());
            ::rmdir(root_.c_str());
        }
    }
    TTempTree(const TTempTree&) = delete;
    TTempTree& operator=(const TTempTree&) = delete;

    const std::string& Root() const { return root_; }
    // The path of `relative` below the root; "" gives the root.
    std::string Path(const std::string& relative) const {
        return relative.empty() ? root_ : root_ + "/" + relative;
    }

    // A file below the root with these bytes, modification time and mode; its folders are made
    // on the way. Returns its full path.
    std::string File(const std::string& relative, const std::string& bytes, std::time_t mtime = kDefaultTime,
                     mode_t mode = 0644) {
        const std::string path = Path(relative);
        Write(path, bytes, mtime, mode);
        return path;
    }
    // A folder below the root (and those on the way) with this modification time.
    std::string Folder(const std::string& relative, std::time_t mtime = kDefaultTime) {
        const std::string path = Path(relative);
        MakeFolder(path, mtime);
        return path;
    }
    void SetTime(const std::string& relative, std::time_t mtime) { SetTimeOf(Path(relative), mtime); }
    // The names in the folder `relative` ("" the root): what a test expects to find there, and
    // nothing left over.
    std::set<std::string> Names(const std::string& relative = "") const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Path(relative)))
            names.insert(entry.path().filename().string());
        return names;
    }

    // A chain of `levels` folders named by `length` times the letter of their level, below
    // `relative` (which exists afterwards), made relative to open folders so that it may reach
    // further than a path can name. Returns the full path of the deepest folder.
    std::string DeepChain(const std::string& relative, int levels, std::size_t length = 200) {
        std::string path = Folder(relative);
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < levels && fd >= 0; ++i) {
            const std::string name(length, static_cast<char>('a' + i % 26));
            ::mkdirat(fd, name.c_str(), 0755);
            const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
            path += "/" + name;
        }
        if (fd < 0)
            throw std::runtime_error("could not make the chain");
        ::close(fd);
        return path;
    }

    // The same for a full path, for tests that hold the paths themselves.
    static void Write(const std::string& path, const std::string& bytes, std::time_t mtime = kDefaultTime,
                      mode_t mode = 0644) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << bytes;
            if (!out.flush())
                throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
        }
        if (::chmod(path.c_str(), mode) != 0)
            throw std::runtime_error("chmod " + path);
        SetTimeOf(path, mtime);
    }
    static void MakeFolder(const std::string& path, std::time_t mtime = kDefaultTime) {
        std::filesystem::create_directories(path);
        SetTimeOf(path, mtime);
    }
    // The entry's own time: a symbolic link is not followed.
    static void SetTimeOf(const std::string& path, std::time_t mtime) {
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            throw std::runtime_error("utimensat " + path);
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static bool Exists(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0;
    }

    // Local calendar time as seconds since the epoch.
    static std::time_t Local(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
        return LocalTime(year, month, day, hour, minute, second);
    }

private:
    static void RemoveBelow(int parent, const char* name) {
        const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            return;
        }
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        for (const auto& n : names)
            if (::unlinkat(fd, n.c_str(), 0) != 0) {
                RemoveBelow(fd, n.c_str());
                ::unlinkat(fd, n.c_str(), AT_REMOVEDIR);
            }
        ::closedir(dir); // closes fd
    }

    std::string root_;
};

} // namespace velmora::test
