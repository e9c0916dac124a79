// SPDX-License-Identifier: GPL-3.0-or-later
// The record of the last run with a side on another machine (a fake source): keyed by its
// address, rows against it as for a local side, by size and whole seconds where it tells no inode.
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/UFileAnalyze.h"
#include "engine/UFileOper.h"
#include "engine/UFileSync.h"
#include "engine/UItemData.h"
#include "engine/URowBuilder.h"
#include "engine/URunRecord.h"
#include "engine/USideSource.h"
#include "engine/UWinFile.h"
#include "tests/common/TempTree.h"
#include "tests/engine/LocalFarFolder.h"

namespace velmora {
namespace {

using test::TTempTree;
constexpr std::time_t kT0 = TTempTree::kDefaultTime;
constexpr const char* kAddress = "ssh://me@far.example:2222/srv/data";

class QuietEvents : public IEngineEvents {
public:
    void ProgressInfo(std::int64_t, std::int64_t) override {}
    void FolderUnreachable(int) override {}
    void FileResult(const TFileResult&) override {}
    void RecordNotUsed(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

// A far side whose disk is a folder here ("F"), scanned as the far helper would, its tree named by
// `prefix`: a folder of this machine holding other files at the same paths, so that anything
// looked up here instead of asked of the source goes wrong. `knowsInodes` false: as SFTP tells
// it, whole seconds and no inode nor identity stamp.
class TFakeFarSource : public ISideSource {
public:
    TFakeFarSource(std::string disk, std::string prefix, bool knowsInodes)
        : disk_(std::move(disk)), prefix_(std::move(prefix)), knowsInodes_(knowsInodes) {}

    bool Reachable() override {
        struct stat st {};
        return ::stat(disk_.c_str(), &st) == 0;
    }
    TStatus Scan(const TSyncTask& job, TFileAttri& root, TUnreadableFolders& unreadable,
                 const std::atomic<bool>&) override {
        TFolderSource side;
        side.DeviceType = 1;
        side.FolerAllName = disk_;
        ScanSide(side, root, TBeenTortured(job), &unreadable);
        root.Name = prefix_;
        if (!knowsInodes_)
            Coarsen(root);
        return {};
    }
    bool KnowsInodes() const override { return knowsInodes_; }

private:
    static void Coarsen(TFileAttri& folder) {
        for (TFileAttri& child : folder.Children) {
            child.MtimeNs = child.MtimeNs / 1000000000 * 1000000000;
            child.Inode = 0;
            child.Stamp = 0;
            Coarsen(child);
        }
    }
    std::string disk_, prefix_;
    bool knowsInodes_;
};

// The left side here ("L"), the right one far away (disk "F", named as "Decoy" is here).
struct TFarPair {
    TTempTree t{"farrecord"};
    std::string runFiles = t.Path("run") + "/";

    std::shared_ptr<TSyncTask> Job(std::int32_t deletions) const {
        auto job = std::make_shared<TSyncTask>();
        job->LFolder.DeviceType = 1;
        job->LFolder.FolerAllName = t.Path("L");
        job->RFolder.DeviceType = 3;
        job->RFolder.FolerAllName = kAddress;
        job->IsDeleteFile = deletions;
        return job;
    }

    TAnalysisOutcome Analyze(bool knowsInodes, std::int32_t deletions, QuietEvents& events) const {
        auto source = std::make_shared<TFakeFarSource>(t.Path("F"), t.Path("Decoy") + "/", knowsInodes);
        std::promise<TAnalysisOutcome> done;
        auto result = done.get_future();
        TFileAnalyze analysis(
            Job(deletions), events, [&](TAnalysisOutcome&& o) { done.set_value(std::move(o)); }, 1, runFiles,
            TSideSources{nullptr, source});
        return result.get();
    }
};

// Every file row's code by its path below the roots.
void CodesBelow(const TFileAttri& folder, const std::string& above,
                std::map<std::string, std::int32_t>& codes) {
    for (const TFileAttri& row : folder.Children) {
        const std::string path = above.empty() ? row.RowName() : above + "/" + row.RowName();
        if (row.RowIsFolder && !(row.Choice & ChoiceEmptyFolder))
            CodesBelow(row, path, codes);
        else
            codes[path] = row.Code;
    }
}

std::map<std::string, std::int32_t> Codes(const TAnalysisOutcome& outcome) {
    std::map<std::string, std::int32_t> codes;
    CodesBelow(*outcome.Roots.Result, "", codes);
    return codes;
}

// Sets a file's modification time to the nanosecond.
void SetTimeNs(const std::string& path, std::time_t seconds, long ns) {
    const timespec times[2] = {{seconds, ns}, {seconds, ns}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(FarRecord, TheRecordOfAFarSideIsKeyedByItsAddressAndItsRowsInStepAreRemembered) {
    TFarPair p;
    p.t.File("L/a.txt", "same");
    p.t.File("F/a.txt", "same");
    p.t.File("Decoy/a.txt", "other bytes");
    QuietEvents events;
    TAnalysisOutcome first = p.Analyze(true, 0, events);
    ASSERT_EQ(first.End, TAnalysisEnd::Completed);
    ASSERT_TRUE(first.Record);
    EXPECT_EQ(first.Record->Path(), RunRecordPath(p.runFiles, p.t.Path("L"), kAddress));
    EXPECT_EQ(first.Record->Root(1), FarRootIdentity(kAddress));
    ASSERT_EQ(events.lines.size(), 1u); // a first run: no record yet, said once
    EXPECT_NE(events.lines[0].find("No record"), std::string::npos) << events.lines[0];
    const auto entry = first.Record->Find("a.txt");
    ASSERT_TRUE(entry);
    struct stat far {};
    ASSERT_EQ(::lstat(p.t.Path("F/a.txt").c_str(), &far), 0);
    EXPECT_EQ(entry->Right.Inode, far.st_ino); // the far file's, never the decoy's
    first.Record.reset();

    QuietEvents again;
    TAnalysisOutcome second = p.Analyze(true, 0, again);
    EXPECT_TRUE(second.RecordTrusted);
    EXPECT_TRUE(again.lines.empty());
}

TEST(FarRecord, RowsAgainstAFarSidesLastStateAsAgainstALocalOnes) {
    // Each case: a first analysis finds "a.txt", "b.txt" and "d/c.txt" in step on both sides and
    // remembers them; then the change, and the second analysis's codes. The far side's tree is
    // named as "Decoy" here, which holds what the left held at the first run.
    struct Case {
        const char* name;
        bool firstKnowsInodes; // the far side at the first run: helper (true) or SFTP
        bool knowsInodes;      // ... at the second
        std::int32_t deletions;
        std::function<void(TTempTree&)> change;
        std::map<std::string, std::int32_t> codes; // the rows that are not Same
    };
    const auto edit = [](const char* path, const char* bytes, std::time_t when) {
        return [=](TTempTree& t) { t.File(path, bytes, when); };
    };
    const auto remove = [](const char* path) {
        return [=](TTempTree& t) { ::unlink(t.Path(path).c_str()); };
    };
    // Replaced by a copy of itself: the same size and time, another inode.
    const auto recopy = [](const char* path) {
        return [=](TTempTree& t) {
            const std::string copy = std::string(path) + ".copy"; // made first: a new inode
            t.File(copy, TTempTree::Read(t.Path(path)), kT0);
            ::rename(t.Path(copy).c_str(), t.Path(path).c_str());
        };
    };
    const Case cases[] = {
        {"nothing changed", true, true, 0, [](TTempTree&) {}, {}},
        {"deleted far away, deletions on: deleted here too, not brought back",
         true,
         true,
         1,
         remove("F/a.txt"),
         {{"a.txt", DeleteOnLeft}}},
        {"deleted far away, deletions off: shown as deleted there",
         true,
         true,
         0,
         remove("F/a.txt"),
         {{"a.txt", DeletedOnRight}}},
        {"deleted here, deletions on: deleted far away",
         true,
         true,
         1,
         remove("L/a.txt"),
         {{"a.txt", DeleteOnRight}}},
        {"changed far away only, to an older time: copied here, no conflict",
         true,
         true,
         0,
         edit("F/a.txt", "far edit", kT0 - 3600),
         {{"a.txt", RightNewer}}},
        {"changed here only: copied there",
         true,
         true,
         0,
         edit("L/d/c.txt", "here edit", kT0 + 60),
         {{"d/c.txt", LeftNewer}}},
        {"changed on both sides to the same size: a conflict, the far bytes never read here",
         true,
         true,
         0,
         [](TTempTree& t) {
             t.File("L/b.txt", "xxxx", kT0 + 60);
             t.File("Decoy/b.txt", "xxxx", kT0 + 60);
             t.File("F/b.txt", "yyyy", kT0 + 120);
         },
         {{"b.txt", Conflict}}},
        {"a far file of another inode is a change where the far side tells inodes",
         true,
         true,
         0,
         recopy("F/a.txt"),
         {{"a.txt", RightNewer}}},
        {"moved far away, deletions on: one rename here",
         true,
         true,
         1,
         [](TTempTree& t) { ::rename(t.Path("F/a.txt").c_str(), t.Path("F/moved.txt").c_str()); },
         // The move's two rows keep their codes; the rename is their choice.
         {{"a.txt", DeleteOnLeft}, {"moved.txt", RightOnly}}},
        {"over SFTP nothing changed: whole seconds compare equal", false, false, 0, [](TTempTree&) {}, {}},
        {"over SFTP another inode is no change", false, false, 0, recopy("F/a.txt"), {}},
        {"over SFTP a change of seconds is a change",
         false,
         false,
         0,
         edit("F/a.txt", "far edit", kT0 + 60),
         {{"a.txt", RightNewer}}},
        {"over SFTP deleted far away, deletions on",
         false,
         false,
         1,
         remove("F/b.txt"),
         {{"b.txt", DeleteOnLeft}}},
        {"recorded through the helper, now over SFTP: nothing changed",
         true,
         false,
         0,
         [](TTempTree&) {},
         {}},
        {"recorded over SFTP, now through the helper: nothing changed",
         false,
         true,
         0,
         [](TTempTree&) {},
         {}},
        {"recorded over SFTP, now through the helper: a change of seconds",
         false,
         true,
         0,
         edit("F/d/c.txt", "far edit", kT0 - 60),
         {{"d/c.txt", RightNewer}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFarPair p;
        for (const char* side : {"L/", "F/", "Decoy/"}) {
            p.t.File(std::string(side) + "a.txt", "alpha");
            p.t.File(std::string(side) + "b.txt", "bravo");
            p.t.File(std::string(side) + "d/c.txt", "charlie");
            // Times with a part below the second, which SFTP does not tell.
            SetTimeNs(p.t.Path(std::string(side) + "b.txt"), kT0, 500000000);
        }
        {
            QuietEvents events;
            TAnalysisOutcome first = p.Analyze(c.firstKnowsInodes, c.deletions, events);
            ASSERT_EQ(first.End, TAnalysisEnd::Completed);
            ASSERT_TRUE(first.Record);
            EXPECT_EQ(first.Record->Count(), 4); // three files and the folder "d"
        }
        c.change(p.t);
        QuietEvents events;
        TAnalysisOutcome second = p.Analyze(c.knowsInodes, c.deletions, events);
        ASSERT_EQ(second.End, TAnalysisEnd::Completed);
        EXPECT_TRUE(second.RecordTrusted);
        std::map<std::string, std::int32_t> changed;
        for (const auto& [path, code] : Codes(second))
            if (code != Same)
                changed[path] = code;
        EXPECT_EQ(changed, c.codes);
    }
}

TEST(FarRecord, AMoveFarAwayIsOneRenameWhereTheFarSideTellsInodesAndACopyOverSftp) {
    for (const bool knowsInodes : {true, false}) {
        SCOPED_TRACE(knowsInodes ? "helper" : "SFTP");
        TFarPair p;
        for (const char* side : {"L/", "F/", "Decoy/"})
            p.t.File(std::string(side) + "a.txt", "alpha");
        QuietEvents events;
        (void)p.Analyze(knowsInodes, 1, events);
        ASSERT_EQ(::rename(p.t.Path("F/a.txt").c_str(), p.t.Path("F/moved.txt").c_str()), 0);
        TAnalysisOutcome second = p.Analyze(knowsInodes, 1, events);
        EXPECT_EQ(second.Counts.Moves, knowsInodes ? 1 : 0);
        EXPECT_EQ(second.Counts.DeleteOnLeft, knowsInodes ? 0 : 1);
    }
}

TEST(FarRecord, AnEntryGoneFromBothSidesIsForgottenThoughThePathNamesAFileHere) {
    TFarPair p;
    for (const char* side : {"L/", "F/", "Decoy/"}) {
        p.t.File(std::string(side) + "a.txt", "alpha");
        p.t.File(std::string(side) + "keep.txt", "kept");
    }
    QuietEvents events;
    (void)p.Analyze(true, 1, events);
    ::unlink(p.t.Path("L/a.txt").c_str());
    ::unlink(p.t.Path("F/a.txt").c_str()); // "Decoy/a.txt" stays: it is not the far side
    TAnalysisOutcome second = p.Analyze(true, 1, events);
    ASSERT_TRUE(second.Record);
    EXPECT_FALSE(second.Record->Find("a.txt"));
    EXPECT_TRUE(second.Record->Find("keep.txt"));
    second.Record.reset();

    // A file made here later at that path is new, copied there: never taken for one deleted
    // far away.
    p.t.File("L/a.txt", "new", kT0 + 60);
    TAnalysisOutcome third = p.Analyze(true, 1, events);
    EXPECT_EQ(Codes(third).at("a.txt"), LeftOnly);
}

TEST(FarRecord, AFileDeletedFarAwayIsDeletedHereByTheRunAndNeverBroughtBack) {
    TFarPair p;
    for (const char* side : {"L/", "F/", "Decoy/"}) {
        p.t.File(std::string(side) + "a.txt", "alpha");
        p.t.File(std::string(side) + "keep.txt", "kept");
    }
    QuietEvents events;
    (void)p.Analyze(true, 1, events);
    ASSERT_EQ(::unlink(p.t.Path("F/a.txt").c_str()), 0);
    TAnalysisOutcome second = p.Analyze(true, 1, events);
    ASSERT_EQ(Codes(second).at("a.txt"), DeleteOnLeft);

    auto job = p.Job(1);
    TItemNode root;
    ResetTree(root, *job);
    TRowBuildOptions build;
    BuildRows(root, *second.Roots.Result, build);
    {
        TFileSyncOptions options;
        options.Record = std::move(second.Record);
        options.LeftFiles = second.Roots.Left->FileCount;
        options.RightFiles = second.Roots.Right->FileCount;
        options.RightFar = std::make_shared<test::TLocalFarFolder>(p.t.Path("F"), p.t.Path("Decoy"));
        TFileSync sync(root, events, *job, nullptr, options);
        sync.Wait();
        EXPECT_EQ(sync.ErrorTotal(), 0);
        EXPECT_EQ(sync.CopiedTotal(), 1);
    }
    EXPECT_FALSE(TTempTree::Exists(p.t.Path("L/a.txt")));
    EXPECT_EQ(TTempTree::Read(p.t.Path("L/__Save__/a.txt")), "alpha");

    TAnalysisOutcome third = p.Analyze(true, 1, events);
    EXPECT_EQ(Codes(third), (std::map<std::string, std::int32_t>{{"keep.txt", Same}}));
    ASSERT_TRUE(third.Record);
    EXPECT_FALSE(third.Record->Find("a.txt"));
}

TEST(FarRecord, OverSftpTheRecordKeepsTheFarSideBySizeAndWholeSeconds) {
    TFarPair p;
    for (const char* side : {"L/", "F/", "Decoy/"}) {
        p.t.File(std::string(side) + "b.txt", "bravo");
        SetTimeNs(p.t.Path(std::string(side) + "b.txt"), kT0, 500000000);
    }
    QuietEvents events;
    TAnalysisOutcome first = p.Analyze(false, 0, events);
    ASSERT_TRUE(first.Record);
    const auto entry = first.Record->Find("b.txt");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Right.MtimeNs, std::int64_t{kT0} * 1000000000);
    EXPECT_EQ(entry->Right.Inode, 0u);
    EXPECT_EQ(entry->Right.Size, 5);
    EXPECT_EQ(entry->Left.MtimeNs, std::int64_t{kT0} * 1000000000 + 500000000); // the local side to the ns
    EXPECT_NE(entry->Left.Inode, 0u);
}

} // namespace
} // namespace velmora
