// SPDX-License-Identifier: GPL-3.0-or-later
// The record of the last run under faults, through velmora-cli as a user runs it: a run killed
// after its Nth copy, a folder that cannot be read, a time-zone change, a clock set back.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliProcess.h"
#include "engine/URowCopy.h"
#include "engine/URunRecord.h"
#include "tests/common/TempTree.h"

namespace {

namespace fs = std::filesystem;
using velmora::test::TTempTree;

const std::time_t kOld = 1714550400; // 2024-05-01
const std::time_t kNew = 1714637201; // a day later, an odd second

// Two folders and a copy of velmora-cli of their own: a build copy keeps its records beside
// itself, so each test's record lives (and goes) with its tree.
class RecordFaults : public ::testing::Test {
protected:
    void SetUp() override { Fresh("run"); }

    // Starts over in a new folder below the tree (for each case of a table).
    void Fresh(const std::string& name) {
        base_ = tree_.Path(name);
        fs::create_directories(Left());
        fs::create_directories(Right());
        fs::create_directories(base_ + "/prog");
        program_ = base_ + "/prog/velmora-cli";
        std::error_code linked;
        fs::create_hard_link(VELMORA_CLI, program_, linked);
        if (linked)
            fs::copy_file(VELMORA_CLI, program_);
    }

    std::string Left(const std::string& relative = "") const { return base_ + "/left/" + relative; }
    std::string Right(const std::string& relative = "") const { return base_ + "/right/" + relative; }

    std::vector<std::string> Command(const std::string& command, std::vector<std::string> more = {}) const {
        std::vector<std::string> args = {program_,        command,   "--left",
                                         base_ + "/left", "--right", base_ + "/right"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    int Run(const std::vector<std::string>& command, std::string& out, bool unprivileged = false) const {
        const std::string path = base_ + "/out.txt";
        const int status =
            velmora::test::WaitForExit(velmora::test::StartProcess(command, path, path, unprivileged));
        out = TTempTree::Read(path);
        return status;
    }
    // The codes of the file rows of an analysis of every row, by path.
    std::map<std::string, int> Codes() const {
        std::string out;
        EXPECT_EQ(Run(Command("analyze", {"--all", "--format", "json"}), out), 0) << out;
        std::map<std::string, int> codes;
        const auto doc = nlohmann::json::parse(out.substr(out.find('{')));
        for (const auto& row : doc["rows"])
            if (!row["folder"].get<bool>())
                codes[row["path"].get<std::string>()] = row["code"].get<int>();
        return codes;
    }

    // Checks that the record names exactly the files both sides hold (outside "__Save__"), each
    // with the size, time and inode it has on each side now.
    void ExpectRecordTrue() const {
        const std::string left = velmora::TRowCopier::NormalizeRoot(base_ + "/left");
        const std::string right = velmora::TRowCopier::NormalizeRoot(base_ + "/right");
        const auto l = velmora::RootIdentityOf(left);
        const auto r = velmora::RootIdentityOf(right);
        ASSERT_TRUE(l && r);
        auto opening =
            velmora::TRunRecord::Open(velmora::RunRecordPath(base_ + "/prog/", left, right), *l, *r);
        ASSERT_EQ(opening.State, velmora::TRecordState::Usable);
        std::map<std::string, int> files; // path -> sides holding it
        for (const std::string& side : {left, right})
            for (auto it = fs::recursive_directory_iterator(side); it != fs::recursive_directory_iterator();
                 ++it) {
                if (it->path().filename() == "__Save__") {
                    it.disable_recursion_pending();
                    continue;
                }
                if (it->is_regular_file())
                    ++files[it->path().string().substr(side.size() + 1)];
            }
        auto reader = opening.Record->Entries();
        velmora::TRecordEntry entry;
        std::size_t named = 0;
        while (reader.Next(entry)) {
            if (entry.Left.Kind != velmora::TEntryKind::File)
                continue;
            ++named;
            EXPECT_EQ(files[entry.Path], 2) << entry.Path << " is named but not on both sides";
            for (const auto& [root, state] : {std::pair{left, entry.Left}, std::pair{right, entry.Right}}) {
                struct stat st {};
                ASSERT_EQ(::lstat((root + "/" + entry.Path).c_str(), &st), 0) << entry.Path;
                const auto now = velmora::TSideState::Of(st);
                EXPECT_EQ(state.Size, now.Size) << root << "/" << entry.Path;
                EXPECT_EQ(state.MtimeNs, now.MtimeNs) << root << "/" << entry.Path;
                EXPECT_EQ(state.Inode, now.Inode) << root << "/" << entry.Path;
            }
        }
        EXPECT_FALSE(reader.Failed());
        EXPECT_EQ(named, files.size()) << "every file in step has its entry";
    }

    TTempTree tree_{"record-faults"};
    std::string base_;
    std::string program_;
};

std::string Name(const char* stem, int i) {
    char name[32];
    std::snprintf(name, sizeof name, "d%d/%s%03d", i % 4, stem, i);
    return name;
}

// Reads the child's lines from `fifo` and kills it once `copies` files were reported copied (it
// waits for its reader, so it is never more than a pipe's buffer ahead).
int KillAfterCopies(pid_t pid, const std::string& fifo, int copies) {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ::fcntl(fd, F_SETPIPE_SZ, 4096);
    FILE* in = ::fdopen(fd, "r");
    char* line = nullptr;
    std::size_t size = 0;
    int seen = 0;
    while (seen<copies&& ::getline(&line, &size, in)> 0)
        if (std::string(line).find("Succeeded") != std::string::npos)
            ++seen;
    ::kill(pid, SIGKILL);
    std::free(line);
    std::fclose(in);
    return seen;
}

TEST_F(RecordFaults, ARunKilledAfterItsNthCopyLosesNothingAndLeavesATrueRecord) {
    // 40 edited on the left, 30 on the right, 10 deleted on the left, 20 + 10 new: 110 actions.
    int killed = 0;
    for (int n : {1, 10, 40, 90}) {
        SCOPED_TRACE("killed after copy " + std::to_string(n));
        Fresh("n" + std::to_string(n));
        for (int i = 0; i < 120; ++i) {
            TTempTree::Write(Left(Name("f", i)), "base " + std::to_string(i), kOld);
            TTempTree::Write(Right(Name("f", i)), "base " + std::to_string(i), kOld);
        }
        std::string out;
        const std::vector<std::string> sync = Command("sync", {"--propagate-deletions"});
        ASSERT_EQ(Run(sync, out), 0) << out;
        for (int i = 0; i < 40; ++i)
            TTempTree::Write(Left(Name("f", i)), "left edit " + std::to_string(i), kNew);
        for (int i = 40; i < 70; ++i)
            TTempTree::Write(Right(Name("f", i)), "right edit " + std::to_string(i), kNew + 2);
        for (int i = 70; i < 80; ++i)
            fs::remove(Left(Name("f", i)));
        for (int i = 0; i < 20; ++i)
            TTempTree::Write(Left(Name("new-left", i)), "new left " + std::to_string(i), kNew);
        for (int i = 0; i < 10; ++i)
            TTempTree::Write(Right(Name("new-right", i)), "new right " + std::to_string(i), kNew);

        const std::string fifo = base_ + "/lines";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const pid_t pid = velmora::test::StartProcess(sync, fifo, fifo, false);
        EXPECT_EQ(KillAfterCopies(pid, fifo, n), n);
        killed += velmora::test::WaitForExit(pid) == 128 + SIGKILL; // or it ended just before

        ASSERT_EQ(Run(sync, out), 0) << out;
        EXPECT_EQ(out.find("conflict"), std::string::npos) << out;
        for (int i = 0; i < 120; ++i) {
            const std::string path = Name("f", i);
            const std::string want = i < 40   ? "left edit " + std::to_string(i)
                                     : i < 70 ? "right edit " + std::to_string(i)
                                     : i < 80 ? "-"
                                              : "base " + std::to_string(i);
            for (const std::string& side : {Left(path), Right(path)})
                EXPECT_EQ(TTempTree::Exists(side) ? TTempTree::Read(side) : "-", want) << side;
            if (i >= 70 && i < 80) { // a deletion carried over keeps the other side's copy
                EXPECT_EQ(TTempTree::Read(Right("__Save__/" + path)), "base " + std::to_string(i));
            }
        }
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(TTempTree::Read(Right(Name("new-left", i))), "new left " + std::to_string(i));
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(TTempTree::Read(Left(Name("new-right", i))), "new right " + std::to_string(i));
        EXPECT_FALSE(fs::exists(Left("__Save__")));
        ExpectRecordTrue();
        for (const auto& [path, code] : Codes())
            EXPECT_EQ(code, 0) << path;
    }
    EXPECT_GT(killed, 0) << "the lines wait for their reader: the first kill lands part-way";
}

// Run as a user without privileges, so that the folder's permissions bind even under root.
TEST_F(RecordFaults, AFolderThatCannotBeReadHidesNothingAsDeletedAndKeepsItsEntries) {
    for (const char* path : {"ok.txt", "closed/inside.txt", "closed/deeper/more.txt"}) {
        TTempTree::Write(Left(path), std::string("in step ") + path, kOld);
        TTempTree::Write(Right(path), std::string("in step ") + path, kOld);
    }
    ::chmod(tree_.Root().c_str(), 0755);
    ::chmod(base_.c_str(), 0755);
    for (const std::string& folder : {base_ + "/prog", Left(), Right(), Left("closed"), Right("closed"),
                                      Left("closed/deeper"), Right("closed/deeper")})
        ::chmod(folder.c_str(), 0777);
    const std::vector<std::string> sync = Command("sync", {"--propagate-deletions"});
    std::string out;
    ASSERT_EQ(Run(sync, out, true), 0) << out;

    ::chmod(Left("closed").c_str(), 0);
    const int status = Run(sync, out, true);
    ::chmod(Left("closed").c_str(), 0777);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(base_ + "/left/closed cannot be read: Permission denied\n"), std::string::npos) << out;
    EXPECT_EQ(TTempTree::Read(Right("closed/inside.txt")), "in step closed/inside.txt");
    EXPECT_EQ(TTempTree::Read(Right("closed/deeper/more.txt")), "in step closed/deeper/more.txt");
    EXPECT_FALSE(fs::exists(Right("__Save__"))) << out;

    // The entries were kept: a deletion made now is told apart and carried over.
    fs::remove(Left("closed/inside.txt"));
    ASSERT_EQ(Run(sync, out, true), 0) << out;
    EXPECT_FALSE(fs::exists(Right("closed/inside.txt"))) << out;
    EXPECT_EQ(TTempTree::Read(Right("__Save__/closed/inside.txt")), "in step closed/inside.txt");
    EXPECT_EQ(TTempTree::Read(Right("closed/deeper/more.txt")), "in step closed/deeper/more.txt");
}

// Each side is compared with its own last state: neither the time zone a run is in nor a clock
// that was set back decides what is copied.
TEST_F(RecordFaults, ATimeZoneChangeOrAClockSetBackDoesNotDecideWhatIsCopied) {
    struct Case {
        const char* what;
        const char* zone;         // of the second run
        std::time_t leftEdit = 0; // a new left version with this time (0: none)
        std::time_t rightEdit = 0;
        const char* left; // both sides afterwards
        const char* right;
    };
    const Case cases[] = {
        {"the time zone moved nine hours east", "JST-9", 0, 0, "base", "base"},
        {"the time zone moved five hours west, summer time", "EST5EDT", 0, 0, "base", "base"},
        {"the left clock set back a day", "UTC0", kOld - 86400, 0, "left edit", "left edit"},
        {"the right clock set back, in another zone", "JST-9", 0, kOld - 3600, "right edit", "right edit"},
        {"set back by less than the two-second step", "UTC0", kOld - 1, 0, "left edit", "left edit"},
    };
    const char* before = std::getenv("TZ");
    const std::string saved = before ? before : "";
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh("case" + std::to_string(i++));
        TTempTree::Write(Left("a.txt"), "base", kOld);
        TTempTree::Write(Right("a.txt"), "base", kOld);
        TTempTree::Write(Left("same.txt"), "untouched", kOld);
        TTempTree::Write(Right("same.txt"), "untouched", kOld);
        const std::vector<std::string> sync =
            Command("sync", {"--propagate-deletions", "--conflicts", "newer"});
        std::string out;
        ::setenv("TZ", "UTC0", 1);
        ASSERT_EQ(Run(sync, out), 0) << out;
        if (c.leftEdit != 0)
            TTempTree::Write(Left("a.txt"), "left edit", c.leftEdit);
        if (c.rightEdit != 0)
            TTempTree::Write(Right("a.txt"), "right edit", c.rightEdit);
        ::setenv("TZ", c.zone, 1);
        const int status = Run(sync, out);
        if (before)
            ::setenv("TZ", saved.c_str(), 1);
        else
            ::unsetenv("TZ");
        ASSERT_EQ(status, 0) << out;
        const bool edited = c.leftEdit != 0 || c.rightEdit != 0;
        EXPECT_NE(out.find("Total numbers of synched files : " + std::string(edited ? "1" : "0")),
                  std::string::npos)
            << out;
        EXPECT_EQ(TTempTree::Read(Left("a.txt")), c.left);
        EXPECT_EQ(TTempTree::Read(Right("a.txt")), c.right);
        EXPECT_EQ(TTempTree::Read(Left("same.txt")), "untouched");
        EXPECT_EQ(TTempTree::Read(Right("same.txt")), "untouched");
        EXPECT_FALSE(fs::exists(Left("__Save__")));
        EXPECT_FALSE(fs::exists(Right("__Save__")));
        ExpectRecordTrue();
    }
}

} // namespace
