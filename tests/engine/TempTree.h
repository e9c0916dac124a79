#pragma once
#include "tests/common/LocalTime.h"
#include <cstdint>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/UDosTime.h"

namespace velmora::test {

// A folder tree in a fresh temp folder, removed at the end; files and folders get the bytes
// and modification times the test gives.
class TempTree {
public:
    TempTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-tree-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~TempTree() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        if (ec) { // paths longer than the system takes: removed relative to open folders
            RemoveBelow(AT_FDCWD, root_.c_str());
            ::rmdir(root_.c_str());
        }
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& Root() const { return root_; }
    std::string Path(const std::string& rel) const { return root_ + "/" + rel; }

    // A file with these bytes and this modification time (seconds since the epoch).
    std::string File(const std::string& rel, const std::string& bytes, std::time_t mtime) {
        const std::string p = Path(rel);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        SetTime(rel, mtime);
        return p;
    }
    std::string Folder(const std::string& rel, std::time_t mtime = kDefaultTime) {
        const std::string p = Path(rel);
        std::filesystem::create_directories(p);
        SetTime(rel, mtime);
        return p;
    }
    void SetTime(const std::string& rel, std::time_t mtime) {
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Path(rel).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << rel;
    }

    // A chain of `levels` folders named by `length` times the letter of their level, below rel
    // (which exists afterwards), made relative to open folders so that it may reach further
    // than a path can name. Returns the full path of the deepest folder.
    std::string DeepChain(const std::string& rel, int levels, std::size_t length = 200) {
        std::string path = Folder(rel);
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < levels && fd >= 0; ++i) {
            const std::string name(length, static_cast<char>('a' + i % 26));
            ::mkdirat(fd, name.c_str(), 0755);
            const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
            path += "/" + name;
        }
        EXPECT_GE(fd, 0) << "could not make the chain";
        if (fd >= 0)
            ::close(fd);
        return path;
    }

    // Local calendar time as seconds since the epoch.
    static std::time_t Local(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
        return test::LocalTime(year, month, day, hour, minute, second);
    }
    static constexpr std::time_t kDefaultTime = 1600000000; // 2020-09-13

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
