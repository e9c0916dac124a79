// SPDX-License-Identifier: GPL-3.0-or-later
// Builds the deterministic benchmark trees, a left and a right side under one folder:
//   T1  about 200,000 files of 1-16 KiB in about 2,000 folders per side
//   T2  100,000 files in one folder per side
// About 1% of the files differ: newer on one side, or present on one side only. Files are
// sparse (their size without their blocks), since the analysis reads only names and metadata.
#include "GenCommon.h"
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using velmora::bench::kBaseTime;
using velmora::bench::Mix;

bool MakeFile(int dirfd, const std::string& name, std::int64_t size, std::time_t mtime) {
    const int fd = ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    const bool ok = ::ftruncate(fd, size) == 0 && ::futimens(fd, times) == 0;
    ::close(fd);
    return ok;
}

// One folder's files on both sides; file k of the folder is the same on both sides unless
// its hash picks it for one of the four kinds of difference.
bool FillFolder(const std::string& left, const std::string& right, std::uint64_t folderId, int files) {
    std::filesystem::create_directories(left);
    std::filesystem::create_directories(right);
    const int lfd = ::open(left.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int rfd = ::open(right.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = lfd >= 0 && rfd >= 0;
    char name[64];
    for (int k = 0; ok && k < files; ++k) {
        const std::uint64_t h = Mix(folderId * 1000003 + static_cast<std::uint64_t>(k));
        std::snprintf(name, sizeof name, "document-%06d.txt", k);
        const auto size = static_cast<std::int64_t>(1024 + h % (15 * 1024 + 1));
        const std::time_t mtime = kBaseTime - static_cast<std::time_t>((h >> 20) % (365 * 86400)) * 1;
        const int kind = (h >> 40) % 100 == 0 ? static_cast<int>((h >> 48) % 4) : -1;
        if (kind != 3)
            ok = MakeFile(lfd, name, size, kind == 0 ? mtime + 3600 : mtime);
        if (ok && kind != 2)
            ok = MakeFile(rfd, name, size, kind == 1 ? mtime + 3600 : mtime);
    }
    if (lfd >= 0)
        ::close(lfd);
    if (rfd >= 0)
        ::close(rfd);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "T1") != 0 && std::strcmp(argv[1], "T2") != 0)) {
        std::fprintf(stderr, "usage: gen_tree T1|T2 FOLDER   (creates FOLDER/L and FOLDER/R)\n");
        return 2;
    }
    const std::string root = argv[2];
    if (std::strcmp(argv[1], "T2") == 0)
        return FillFolder(root + "/L", root + "/R", 1, 100000) ? 0 : 1;

    // T1: 20 x 10 x 10 leaf folders of 100 files, under 220 inner folders.
    std::vector<std::string> leaves;
    char part[64];
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 10; ++b)
            for (int c = 0; c < 10; ++c) {
                std::snprintf(part, sizeof part, "projects-%02d/module-%02d/section-%02d", a, b, c);
                leaves.emplace_back(part);
            }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t)
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < leaves.size();)
                if (!FillFolder(root + "/L/" + leaves[i], root + "/R/" + leaves[i], i + 2, 100))
                    ok = false;
        });
    for (auto& w : workers)
        w.join();
    return ok ? 0 : 1;
}
