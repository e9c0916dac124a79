#pragma once
#include "tests/common/LocalTime.h"
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

    // Local calendar time as seconds since the epoch.
    static std::time_t Local(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
        return test::LocalTime(year, month, day, hour, minute, second);
    }
    static constexpr std::time_t kDefaultTime = 1600000000; // 2020-09-13

private:
    std::string root_;
};

} // namespace velmora::test
