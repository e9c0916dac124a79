// SPDX-License-Identifier: GPL-3.0-or-later
// Builds the trees of the copy benchmarks, with real contents (a copy reads and writes bytes):
//   gen_copy_tree T1 DIR [F]      DIR/L: about 200,000 files of 1-16 KiB in 2,000 folders (the
//                                 first F folders only, 100 files each, when F is given)
//   gen_copy_tree change L R [F]  on two identical sides: 1% of the left files rewritten and
//                                 newer, 0.5% new files on each side (in the first F folders)
//   gen_copy_tree T3 DIR [N]      DIR/L: N files of 1 GiB (default 4)
// Everything is deterministic: the same command gives the same bytes and times.
#include "GenCommon.h"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

constexpr int kTopFolders = 40;
constexpr int kSubFolders = 50; // per top folder: 2,000 folders
constexpr int kFilesPerFolder = 100;
int gFolders = kTopFolders * kSubFolders; // a smaller tree takes the first ones

void Fill(std::vector<char>& buffer, std::uint64_t seed) {
    auto* words = reinterpret_cast<std::uint64_t*>(buffer.data());
    for (std::size_t i = 0; i < buffer.size() / 8; ++i)
        words[i] = Mix(seed + i);
}

bool WriteFile(const std::string& path, std::int64_t size, std::time_t mtime, std::uint64_t seed) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(size, 8 << 20)) + 8);
    bool ok = true;
    for (std::int64_t done = 0; ok && done < size;) {
        Fill(buffer, seed + static_cast<std::uint64_t>(done));
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size - done, buffer.size() - 8));
        ok = ::write(fd, buffer.data(), n) == static_cast<ssize_t>(n);
        done += static_cast<std::int64_t>(n);
    }
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ok = ok && ::futimens(fd, times) == 0;
    ::close(fd);
    return ok;
}

std::string FolderOf(const std::string& side, int folder) {
    char name[64];
    std::snprintf(name, sizeof name, "/project-%02d/module-%03d", folder / kSubFolders, folder % kSubFolders);
    return side + name;
}

std::string FileOf(int k, const char* prefix = "document") {
    char name[64];
    std::snprintf(name, sizeof name, "/%s-%04d.txt", prefix, k);
    return name;
}

// Runs `work(folder)` for every folder on a few threads.
template <typename Work> bool ForEachFolder(Work work) {
    const int folders = gFolders;
    std::vector<std::thread> threads;
    std::vector<char> ok(8, 1);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int f = t; f < folders; f += 8)
                if (!work(f))
                    ok[t] = 0;
        });
    for (auto& th : threads)
        th.join();
    for (char o : ok)
        if (!o)
            return false;
    return true;
}

bool MakeT1(const std::string& dir) {
    const std::string left = dir + "/L";
    return ForEachFolder([&](int f) {
        const std::string folder = FolderOf(left, f);
        std::filesystem::create_directories(folder);
        for (int k = 0; k < kFilesPerFolder; ++k) {
            const std::uint64_t h = Mix(static_cast<std::uint64_t>(f) * 1000003 + k);
            const auto size = static_cast<std::int64_t>(1024 + h % (15 * 1024 + 1));
            const std::time_t mtime = kBaseTime - static_cast<std::time_t>((h >> 20) % (365 * 86400));
            if (!WriteFile(folder + FileOf(k), size, mtime, h))
                return false;
        }
        return true;
    });
}

bool Change(const std::string& left, const std::string& right) {
    return ForEachFolder([&](int f) {
        for (int k = 0; k < kFilesPerFolder; ++k) {
            const std::uint64_t h = Mix(static_cast<std::uint64_t>(f) * 7919 + k + 17);
            const int pick = static_cast<int>(h % 200); // 2 in 200 changed, 1 new on each side
            const auto size = static_cast<std::int64_t>(1024 + (h >> 8) % (15 * 1024 + 1));
            if (pick < 2) {
                if (!WriteFile(FolderOf(left, f) + FileOf(k), size, kBaseTime + 3600, h))
                    return false;
            } else if (pick == 2) {
                if (!WriteFile(FolderOf(left, f) + FileOf(k, "new-left"), size, kBaseTime, h))
                    return false;
            } else if (pick == 3) {
                if (!WriteFile(FolderOf(right, f) + FileOf(k, "new-right"), size, kBaseTime, h))
                    return false;
            }
        }
        return true;
    });
}

bool MakeT3(const std::string& dir, int files) {
    const std::string left = dir + "/L";
    std::filesystem::create_directories(left);
    for (int i = 0; i < files; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/large-%d.bin", i);
        if (!WriteFile(left + name, 1LL << 30, kBaseTime + i * 2, Mix(static_cast<std::uint64_t>(i) + 99)))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    bool ok = false;
    const auto folders = [&](int at) {
        if (argc > at)
            gFolders = std::clamp(std::atoi(argv[at]), 1, kTopFolders * kSubFolders);
    };
    if (what == "T1" && (argc == 3 || argc == 4)) {
        folders(3);
        ok = MakeT1(argv[2]);
    } else if (what == "change" && (argc == 4 || argc == 5)) {
        folders(4);
        ok = Change(argv[2], argv[3]);
    } else if (what == "T3" && (argc == 3 || argc == 4))
        ok = MakeT3(argv[2], argc == 4 ? std::atoi(argv[3]) : 4);
    else {
        std::fprintf(
            stderr, "usage: gen_copy_tree T1 DIR [FOLDERS] | change LEFT RIGHT [FOLDERS] | T3 DIR [FILES]\n");
        return 2;
    }
    if (!ok)
        std::perror("gen_copy_tree");
    return ok ? 0 : 1;
}
