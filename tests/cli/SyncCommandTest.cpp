// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-cli sync end to end: the lines and exit statuses, a fresh analysis after a copy, an
// interrupt, and a SIGKILL part-way through a large copy.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliProcess.h"
#include "engine/USyncTempName.h"
#include "tests/common/TempTree.h"

namespace {

namespace fs = std::filesystem;

class SyncCli : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Left());
        fs::create_directories(Right());
    }

    std::string Left(const std::string& relative = "") const { return base_ + "/left/" + relative; }
    std::string Right(const std::string& relative = "") const { return base_ + "/right/" + relative; }
    std::string OutputPath() const { return base_ + "/out.txt"; }

    static void Write(const std::string& path, const std::string& bytes, std::time_t mtime,
                      mode_t mode = 0644) {
        velmora::test::TTempTree::Write(path, bytes, mtime, mode);
    }
    static std::string Read(const std::string& path) { return velmora::test::TTempTree::Read(path); }

    // Starts velmora-cli with its output going to `output` (OutputPath() when empty);
    // unprivileged: as a user without privileges when this process has them (so that folder
    // permissions bind).
    pid_t Start(const std::vector<std::string>& arguments, bool unprivileged = false,
                const std::string& output = "") const {
        std::vector<std::string> command = {VELMORA_CLI};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const std::string outputPath = output.empty() ? OutputPath() : output;
        return velmora::test::StartProcess(command, outputPath, outputPath, unprivileged);
    }
    static int Finish(pid_t pid) { return velmora::test::WaitForExit(pid); }
    int Run(const std::vector<std::string>& arguments, std::string& output, bool unprivileged = false) const {
        const int status = Finish(Start(arguments, unprivileged));
        output = Read(OutputPath());
        return status;
    }
    std::vector<std::string> AdHoc(const std::string& command) const {
        return {command, "--left", base_ + "/left", "--right", base_ + "/right"};
    }

    velmora::test::TTempTree tree_{"cli"};
    const std::string base_ = tree_.Root();
};

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Waits until a copy has written into a temporary file of `folder` (watched before the start).
bool WaitForCopyUnderWay(int watch) {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd p{watch, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0)
            return false; // a guard against a hang, not a timing
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((e->mask & IN_MODIFY) && e->len > 0 && velmora::IsSyncTempName(e->name))
                return true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

const std::time_t kOld = 1714550400; // 2024-05-01
const std::time_t kNew = 1714637201; // a day later, an odd second

TEST_F(SyncCli, PrintsTheWindowLinesAndAFreshAnalysisFindsNothingToDo) {
    Write(Left("a.txt"), "a", kNew, 0640);
    Write(Left("sub/deep/b.txt"), "b", kNew, 0600);
    Write(Right("c.txt"), "c", kNew, 0755);
    Write(Left("d.txt"), "new d", kNew);
    Write(Right("d.txt"), "old d", kOld);
    std::string out;
    ASSERT_EQ(Run(AdHoc("sync"), out), 0) << out;
    EXPECT_EQ(Count(out, "Move the file "), 4u) << out;
    EXPECT_NE(out.find("Move the file a.txt : " + base_ + "/left/a.txt -> " + base_ +
                       "/right/a.txt Succeeded,time: "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Move the file c.txt : " + base_ + "/right/c.txt -> " + base_ + "/left/c.txt"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Sync Done!\nTotal numbers of error files : 0 ; Total numbers of synched files : 4\n"),
              std::string::npos)
        << out;

    // Times and permissions went with the copies: the next analysis sees every pair the same.
    ASSERT_EQ(
        Run({"analyze", "--left", base_ + "/left", "--right", base_ + "/right", "--all", "--format", "json"},
            out),
        0);
    const auto doc = nlohmann::json::parse(out);
    EXPECT_EQ(doc["fileCount"], 4);
    EXPECT_EQ(doc["leftChanges"], 0);
    EXPECT_EQ(doc["rightChanges"], 0);
    for (const auto& row : doc["rows"])
        if (!row["folder"].get<bool>()) {
            EXPECT_EQ(row["code"], 0) << row.dump();
        }
    struct stat st {};
    ASSERT_EQ(::stat(Right("a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat(Left("c.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(SyncCli, AFailedFileGivesItsLinesAndStatusOne) {
    Write(Left("x"), "a file facing a folder", kNew);
    Write(Right("x/inside.txt"), "inside", kOld);
    fs::last_write_time(Right("x"), fs::last_write_time(Right("x/inside.txt")));
    Write(Left("ok.txt"), "ok", kNew);
    std::string out;
    ASSERT_EQ(Run(AdHoc("sync"), out), 1) << out;
    EXPECT_NE(out.find(base_ + "/left/x File reading error!! \n"), std::string::npos) << out;
    EXPECT_NE(out.find(base_ + "/right/x is a folder"), std::string::npos) << out;
    EXPECT_NE(out.find("Total numbers of error files : 1 ; Total numbers of synched files : 1\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(Read(Right("x/inside.txt")), "inside");
}

TEST_F(SyncCli, AFolderThatCannotBeReadCountsAsAnError) {
    Write(Left("ok.txt"), "ok", kNew);
    Write(Left("closed/inside.txt"), "inside", kNew);
    ::chmod(base_.c_str(), 0755); // an unprivileged run must reach both sides and write the right one
    ::chmod(Right().c_str(), 0777);
    ::chmod(Left("closed").c_str(), 0);
    std::string out;
    const int status = Run(AdHoc("sync"), out, true);
    ::chmod(Left("closed").c_str(), 0755);
    if (fs::exists(Right("closed")))
        ::chmod(Right("closed").c_str(), 0755);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(base_ + "/left/closed cannot be read: Permission denied\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Total numbers of error files : 1 ; Total numbers of synched files : 1\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(Read(Right("ok.txt")), "ok");
}

TEST_F(SyncCli, NamesThatDifferByABlankAreDifferentFiles) {
    Write(Left("a "), "left a-blank", kNew);
    Write(Right("a"), "right a", kOld);
    std::string out;
    ASSERT_EQ(Run(AdHoc("sync"), out), 0) << out;
    EXPECT_EQ(Read(Right("a")), "right a");
    EXPECT_EQ(Read(Right("a ")), "left a-blank");
    EXPECT_EQ(Read(Left("a")), "right a");
    EXPECT_EQ(Read(Left("a ")), "left a-blank");
}

TEST_F(SyncCli, KeepPreviousSavesTheReplacedFile) {
    Write(Left("d.txt"), "new", kNew);
    Write(Right("d.txt"), "old", kOld);
    std::vector<std::string> args = AdHoc("sync");
    args.push_back("--backup");
    args.push_back("--keep-previous");
    std::string out;
    ASSERT_EQ(Run(args, out), 0) << out;
    EXPECT_EQ(Read(Right("d.txt")), "new");
    EXPECT_EQ(Read(Right("__Save__/d.txt")), "old");
}

// A large file being copied over an older one, and an inotify watch on the right side. The tests
// that hold one take turns (a lock file beside their temporary folders): each holds 0.5 to 1 GiB
// of disk, and many of them at once could fill a small temporary file system under the others.
class TLargeCopy {
public:
    TLargeCopy(const std::string& source, const std::string& destination, const std::string& rightFolder) {
        const char* tmp = std::getenv("TMPDIR");
        const fs::path base = tmp && *tmp ? fs::path(tmp) : fs::temp_directory_path();
        turn_ = ::open((base / "velmora-large-copy.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        EXPECT_GE(turn_, 0) << std::strerror(errno);
        if (turn_ >= 0) {
            EXPECT_EQ(::flock(turn_, LOCK_EX), 0) << std::strerror(errno);
        }
        {
            std::ofstream(destination) << "the old content";
            const timespec times[2] = {{kOld, 0}, {kOld, 0}};
            ::utimensat(AT_FDCWD, destination.c_str(), times, 0);
        }
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 512 MiB with its blocks allocated: a sparse file would be copied by its data alone, at once.
        EXPECT_EQ(::posix_fallocate(fd, 0, 512LL << 20), 0);
        ::close(fd);
        const timespec times[2] = {{kNew, 0}, {kNew, 0}};
        ::utimensat(AT_FDCWD, source.c_str(), times, 0);
        watch_ = ::inotify_init1(IN_CLOEXEC);
        ::inotify_add_watch(watch_, rightFolder.c_str(), IN_MODIFY);
    }
    ~TLargeCopy() {
        ::close(watch_);
        if (turn_ >= 0)
            ::close(turn_);
    }
    TLargeCopy(const TLargeCopy&) = delete;
    TLargeCopy& operator=(const TLargeCopy&) = delete;

    bool WaitUntilUnderWay() const { return WaitForCopyUnderWay(watch_); }

private:
    int turn_ = -1;
    int watch_ = -1;
};

TEST_F(SyncCli, AKillPartWayLeavesTheDestinationAsItWasAndItsTemporaryFileIsIgnored) {
    const TLargeCopy large(Left("big.bin"), Right("big.bin"), Right());
    const pid_t pid = Start(AdHoc("sync"));
    ASSERT_TRUE(large.WaitUntilUnderWay());
    ::kill(pid, SIGKILL);
    EXPECT_EQ(Finish(pid), 128 + SIGKILL);

    EXPECT_EQ(Read(Right("big.bin")), "the old content");
    std::vector<std::string> leftovers;
    for (const auto& entry : fs::directory_iterator(Right()))
        if (velmora::IsSyncTempName(entry.path().filename().string()))
            leftovers.push_back(entry.path().filename().string());
    ASSERT_EQ(leftovers.size(), 1u); // the killed copy's; a two-way run must not copy it back

    std::string out;
    ASSERT_EQ(Run({"analyze", "--left", base_ + "/left", "--right", base_ + "/right", "--all"}, out), 0);
    EXPECT_EQ(out.find(leftovers[0]), std::string::npos) << out;
    fs::resize_file(Left("big.bin"), 3 << 20);
    const timespec times[2] = {{kNew, 0}, {kNew, 0}};
    ::utimensat(AT_FDCWD, Left("big.bin").c_str(), times, 0);
    ASSERT_EQ(Run(AdHoc("sync"), out), 0) << out;
    EXPECT_EQ(fs::file_size(Right("big.bin")), 3u << 20);
    for (const auto& entry : fs::directory_iterator(Left()))
        EXPECT_FALSE(velmora::IsSyncTempName(entry.path().filename().string()));
}

TEST_F(SyncCli, AnInterruptFinishesTheCopyInHandAndEndsWithStatus130) {
    const TLargeCopy large(Left("big.bin"), Right("big.bin"), Right());
    // More rows than may run ahead of the large one (at most 8 copy threads, 16 rows each): the
    // copies started with it are finished and reported, the others are not started.
    constexpr int kSmall = 200;
    for (int i = 0; i < kSmall; ++i)
        Write(Left("zz-" + std::to_string(i)), "small", kNew);
    const pid_t pid = Start(AdHoc("sync"));
    ASSERT_TRUE(large.WaitUntilUnderWay());
    ::kill(pid, SIGINT);
    EXPECT_EQ(Finish(pid), 130);
    const std::string out = Read(OutputPath());
    // It says that it was cancelled, with the totals so far.
    EXPECT_NE(out.find("Sync Cancelled!\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sync Done!"), std::string::npos) << out;
    EXPECT_EQ(fs::file_size(Right("big.bin")), 512ull << 20);
    int notStarted = 0;
    for (int i = 0; i < kSmall; ++i) {
        const std::string name = "zz-" + std::to_string(i);
        const bool copied = fs::exists(Right(name));
        EXPECT_EQ(copied, out.find("Move the file " + name + " : ") != std::string::npos) << name;
        notStarted += !copied;
    }
    EXPECT_GT(notStarted, 0);
    EXPECT_NE(out.find("Total numbers of error files : 0 ; Total numbers of synched files : " +
                       std::to_string(kSmall + 1 - notStarted) + "\n"),
              std::string::npos)
        << out;
}

// Waits until the output holds `what`; false when the program ended first (or a guard against a
// hang ran out, not a timing).
bool WaitForOutput(const std::string& path, const std::string& what, pid_t pid) {
    for (int i = 0; i < 1200; ++i) {
        std::ifstream in(path);
        std::ostringstream all;
        all << in.rdbuf();
        if (all.str().find(what) != std::string::npos)
            return true;
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return false;
        ::usleep(50000);
    }
    return false;
}

// A lock on a folder as another run holds it.
int HoldLock(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
}

TEST_F(SyncCli, ARunWaitsForAnotherRunOnItsFoldersAndThenGoesOn) {
    Write(Left("a.txt"), "new", kNew);
    const int held = HoldLock(base_ + "/right");
    const pid_t pid = Start(AdHoc("sync"));
    ASSERT_TRUE(
        WaitForOutput(OutputPath(), base_ + "/right is being synchronised by another run: waiting", pid))
        << Read(OutputPath());
    EXPECT_FALSE(fs::exists(Right("a.txt")));
    ::close(held);
    EXPECT_EQ(Finish(pid), 0) << Read(OutputPath());
    EXPECT_EQ(Read(Right("a.txt")), "new");
    // The root folders hold nothing new: the lock is on the folders themselves.
    EXPECT_EQ(std::distance(fs::directory_iterator(Right()), fs::directory_iterator()), 1);
}

TEST_F(SyncCli, AnInterruptEndsTheWaitWithStatus130AndNothingWritten) {
    Write(Left("a.txt"), "new", kNew);
    const int held = HoldLock(base_ + "/left");
    const pid_t pid = Start(AdHoc("sync"));
    ASSERT_TRUE(WaitForOutput(OutputPath(), "waiting", pid)) << Read(OutputPath());
    ::kill(pid, SIGINT);
    EXPECT_EQ(Finish(pid), 130);
    ::close(held);
    EXPECT_FALSE(fs::exists(Right("a.txt")));
}

TEST_F(SyncCli, AOneWayRunLocksOnlyTheFolderItWritesInto) {
    Write(Left("a.txt"), "new", kNew);
    const int held = HoldLock(base_ + "/left");
    std::string out;
    EXPECT_EQ(Run({"sync", "--left", base_ + "/left", "--right", base_ + "/right", "--backup"}, out), 0)
        << out;
    ::close(held);
    EXPECT_EQ(Read(Right("a.txt")), "new");
}

TEST_F(SyncCli, RunsInOppositeDirectionsAtOnceBothEnd) {
    for (int i = 0; i < 50; ++i) {
        Write(Left("l" + std::to_string(i)), "left", kNew);
        Write(Right("r" + std::to_string(i)), "right", kNew);
    }
    const pid_t forward = Start(AdHoc("sync"), false, base_ + "/forward.txt");
    const pid_t backward = Start({"sync", "--left", base_ + "/right", "--right", base_ + "/left"}, false,
                                 base_ + "/backward.txt");
    EXPECT_EQ(Finish(forward), 0) << Read(base_ + "/forward.txt");
    EXPECT_EQ(Finish(backward), 0) << Read(base_ + "/backward.txt");
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(Read(Right("l" + std::to_string(i))), "left");
        EXPECT_EQ(Read(Left("r" + std::to_string(i))), "right");
    }
}

TEST_F(SyncCli, TwoFoldersRememberTheLastRunDeletionsConflictsAndMassDeletions) {
    for (const char* name : {"a", "b", "c", "d"}) {
        Write(Left(name), std::string("base ") + name, kOld);
        Write(Right(name), std::string("base ") + name, kOld);
    }
    std::vector<std::string> args = AdHoc("sync");
    args.insert(args.end(), {"--propagate-deletions", "--conflicts", "left"});
    std::string out;
    ASSERT_EQ(Run(args, out), 0) << out;
    EXPECT_NE(out.find("No record of the last run of these folders yet"), std::string::npos) << out;

    fs::remove(Right("a"));                        // deleted on the right
    Write(Left("b"), "edited, older", kOld - 600); // edited on the left to an older time
    Write(Left("c"), "left edit", kNew);           // edited on both: the left wins
    Write(Right("c"), "right edit", kNew + 60);
    ASSERT_EQ(Run(args, out), 0) << out;
    EXPECT_EQ(out.find("No record of the last run"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(Left("a")));
    EXPECT_EQ(Read(Left("__Save__/a")), "base a");
    EXPECT_EQ(Read(Right("b")), "edited, older");
    EXPECT_EQ(Read(Right("c")), "left edit");
    EXPECT_EQ(Read(Right("__Save__/c")), "right edit") << "the loser is kept";
    EXPECT_EQ(Read(Right("d")), "base d");

    std::string analysed;
    ASSERT_EQ(Run({"analyze", "--left", base_ + "/left", "--right", base_ + "/right", "--format", "json"},
                  analysed),
              0);
    EXPECT_EQ(analysed.find("\"code\""), std::string::npos) << "all in step: " << analysed;

    fs::remove(Right("b"));
    fs::remove(Right("c"));
    ASSERT_EQ(Run({"analyze", "--left", base_ + "/left", "--right", base_ + "/right", "--save-plan",
                   base_ + "/plan.json"},
                  out),
              0)
        << out;
    // Rows of the record travel in a plan like any other (here deletions shown, to be copied back).
    EXPECT_EQ(Count(Read(base_ + "/plan.json"), "\"code\":7"), 2u) << Read(base_ + "/plan.json");
    fs::remove(base_ + "/plan.json");
    ASSERT_EQ(Run(args, out), 1) << out;
    EXPECT_NE(out.find("Not synchronised: 2 files would be moved to __Save__ on the left"), std::string::npos)
        << out;
    EXPECT_TRUE(fs::exists(Left("b")));
    args.push_back("--allow-mass-delete");
    ASSERT_EQ(Run(args, out), 0) << out;
    EXPECT_FALSE(fs::exists(Left("b")));
    EXPECT_EQ(Read(Left("__Save__/c")), "left edit");
    EXPECT_EQ(Read(Left("d")), "base d");
}

TEST_F(SyncCli, AKilledRunLeavesARecordThatLosesNothingAtTheNextRun) {
    // Rows copied before the kill are remembered (or not yet: their batch was not committed);
    // the row being copied is not. The next run with deletions on deletes nothing.
    Write(Left("x.txt"), "in step", kOld);
    Write(Right("x.txt"), "in step", kOld);
    std::vector<std::string> args = AdHoc("sync");
    args.push_back("--propagate-deletions");
    std::string out;
    ASSERT_EQ(Run(args, out), 0) << out;
    for (int i = 0; i < 5; ++i)
        Write(Left("a" + std::to_string(i)), "small " + std::to_string(i), kNew);
    const TLargeCopy large(Left("big.bin"), Right("big.bin"), Right());
    const pid_t pid = Start(args);
    ASSERT_TRUE(large.WaitUntilUnderWay());
    ::kill(pid, SIGKILL);
    EXPECT_EQ(Finish(pid), 128 + SIGKILL);
    fs::resize_file(Left("big.bin"), 1 << 20);

    ASSERT_EQ(Run(args, out), 0) << out;
    EXPECT_EQ(out.find("__Save__"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(Left("__Save__")));
    EXPECT_FALSE(fs::exists(Right("__Save__")));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Read(Right("a" + std::to_string(i))), "small " + std::to_string(i));
    EXPECT_EQ(fs::file_size(Right("big.bin")), 1u << 20);
    ASSERT_EQ(
        Run({"analyze", "--left", base_ + "/left", "--right", base_ + "/right", "--all", "--format", "json"},
            out),
        0);
    const auto doc = nlohmann::json::parse(out.substr(out.find('{')));
    for (const auto& row : doc["rows"])
        if (!row["folder"].get<bool>()) {
            EXPECT_EQ(row["code"], 0) << row.dump();
        }
}

} // namespace
