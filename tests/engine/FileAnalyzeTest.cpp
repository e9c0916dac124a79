// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis worker: reachable sides, totals, case twins, cancel, two jobs at once.
#include "engine/UFileAnalyze.h"

#include "engine/UItemData.h"

#include <cerrno>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/common/TempTree.h"

namespace velmora {
namespace {

using test::TTempTree;

// Records the worker's reports; the worker calls from its own thread.
class RecordingEvents : public IEngineEvents {
public:
    void ProgressInfo(std::int64_t wParam, std::int64_t lParam) override {
        // Every report takes the lock, as calls may come from a thread other than the one that
        // made this object.
        std::lock_guard lock(mutex);
        // The first report carries the total in its first number with 0 in the second; later steps
        // carry 0 first and the progress second. The tests tell the two kinds apart by that.
        progress.emplace_back(wParam, lParam);
    }
    void FolderUnreachable(int side) override {
        std::lock_guard lock(mutex);
        unreachable.push_back(side);
    }
    void FileResult(const TFileResult&) override {}
    void FolderUnreadable(const std::string& path, const std::string& reason) override {
        std::lock_guard lock(mutex);
        // Path and reason are joined into one string so that a test can compare the whole list at
        // once.
        unreadable.push_back(path + ": " + reason);
    }

    // Guards the three lists below while a run is going on. The tests read them without it, after
    // the outcome has arrived.
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    std::vector<int> unreachable;
    std::vector<std::string> unreadable;
};

std::shared_ptr<TSyncTask> JobFor(const std::string& left, const std::string& right) {
    auto job = std::make_shared<TSyncTask>();
    // Type 1 marks a side as a local folder, which is tested and scanned; the tests for other
    // kinds of side overwrite it.
    job->LFolder.DeviceType = job->RFolder.DeviceType = 1;
    job->LFolder.FolerAllName = left;
    job->RFolder.FolerAllName = right;
    return job;
}

// Makes the threaded analysis look like a plain call: it starts the run, waits for the completion
// step and hands back the outcome. The thread count is passed on as given.
TAnalysisOutcome Analyze(const std::shared_ptr<TSyncTask>& job, IEngineEvents& events, unsigned threads = 0) {
    // Declared before the analysis and so destroyed after it, because the completion step writes
    // into this promise. It takes one value only: a second completion would throw, and a missing
    // one would leave the test waiting.
    std::promise<TAnalysisOutcome> done;
    auto result = done.get_future();
    TFileAnalyze analysis(
        job, events, [&](TAnalysisOutcome&& o) { done.set_value(std::move(o)); }, threads);
    // Blocks until the completion step has set the value, so afterwards the outcome is final.
    return result.get();
}

TEST(FileAnalyze, ARunThatStopsAbnormallySaysWhyAndStillCompletes) {
    // Whatever throws on the analysis thread (here the receiver of the total runs out of memory)
    // ends the run as Failed with its reason in the outcome, and the completion step runs: never
    // a crash.
    class ThrowingEvents : public RecordingEvents {
    public:
        void ProgressInfo(std::int64_t wParam, std::int64_t lParam) override {
            // The total is the report with a nonzero first number, so the exception is raised
            // there, outside the analysis's own code but on its thread.
            if (wParam != 0)
                throw std::bad_alloc();
            RecordingEvents::ProgressInfo(wParam, lParam);
        }
        // Kept to prove that it stays empty: the failure is told by the outcome and not a second
        // time as an event.
        void RunFailed(const std::string& reason) override { failed.push_back(reason); }
        std::vector<std::string> failed;
    };
    TTempTree t;
    // One file is needed, since a total of 0 would not set off the exception.
    t.File("L/a.txt", "1");
    t.Folder("R");
    ThrowingEvents events;
    const TAnalysisOutcome o = Analyze(JobFor(t.Path("L"), t.Path("R")), events);
    EXPECT_EQ(o.End, TAnalysisEnd::Failed);
    // A failed run hands out no result tree, so callers must look at End before they use the
    // roots.
    EXPECT_EQ(o.Roots.Result, nullptr);
    EXPECT_EQ(o.Failure.Message(), "The analysis stopped: out of memory");
    EXPECT_TRUE(events.failed.empty()); // said once, by the outcome
}

TEST(FileAnalyze, ComparesTwoFolderTreesAndReports) {
    TTempTree t;
    t.File("L/same.txt", "1", TTempTree::kDefaultTime);
    t.File("R/same.txt", "1", TTempTree::kDefaultTime);
    // Ten seconds apart is well beyond the two-second steps in which times are compared, so this
    // pair is clearly newer on the left.
    t.File("L/sub/new.txt", "22", TTempTree::kDefaultTime + 10);
    t.File("R/sub/new.txt", "2", TTempTree::kDefaultTime);
    t.File("R/ronly.txt", "3", TTempTree::kDefaultTime);
    RecordingEvents events;
    TAnalysisOutcome o = Analyze(JobFor(t.Path("L"), t.Path("R")), events);
    ASSERT_EQ(o.End, TAnalysisEnd::Completed);
    ASSERT_TRUE(o.Roots.Left && o.Roots.Right && o.Roots.Result);
    const TFileAttri& result = *o.Roots.Result;
    // Rows count a pair once: same.txt, sub/new.txt and ronly.txt. The two right changes are the
    // newer left file and the file that exists only on the right.
    EXPECT_EQ(result.FileCount, 3);
    EXPECT_EQ(result.RightChanges, 2);
    EXPECT_EQ(result.LeftChanges, 0);
    ASSERT_EQ(events.progress.size(), 3u); // the total, then one step per folder pair with entries
    // The total counts the files of both sides separately, two on the left and three on the right,
    // and therefore differs from FileCount.
    EXPECT_EQ(events.progress[0], std::make_pair(std::int64_t{5}, std::int64_t{0}));
    EXPECT_EQ(events.progress[1], std::make_pair(std::int64_t{0}, std::int64_t{2})); // sub/, after same.txt
    // The last step reports all three rows, so this number runs up to FileCount and not to the
    // total of 5.
    EXPECT_EQ(events.progress[2], std::make_pair(std::int64_t{0}, std::int64_t{3}));
    // Child 1 is the folder sub, after same.txt; ronly.txt has no left partner and comes last.
    const TFileAttri& newer = result.Children.at(1).Children.at(0);
    EXPECT_EQ(newer.Code, LeftNewer);
    EXPECT_EQ(newer.LeftPath(), t.Path("L/sub/new.txt"));
    EXPECT_EQ(newer.RightPath(), t.Path("R/sub/new.txt"));
    EXPECT_EQ(newer.LeftSize(), 2);
}

TEST(FileAnalyze, BothFoldersEmptyReportZeroFiles) {
    TTempTree t;
    t.Folder("L");
    t.Folder("R");
    RecordingEvents events;
    TAnalysisOutcome o = Analyze(JobFor(t.Path("L"), t.Path("R")), events);
    EXPECT_EQ(o.End, TAnalysisEnd::Completed);
    // The total is reported even when it is 0, and no step follows because no folder pair has
    // entries.
    ASSERT_EQ(events.progress.size(), 1u);
    EXPECT_EQ(events.progress[0].first, 0);
    // The run completed, so the result tree exists and is merely empty; that differs from a run
    // that never compared, which has none.
    EXPECT_TRUE(o.Roots.Result->Children.empty());
}

TEST(FileAnalyze, UnreachableSideStopsBeforeScanning) {
    TTempTree t;
    t.Folder("L");
    t.Folder("R");
    struct Case {
        const char* left;
        const char* right;
        int side;
    };
    // When both sides are missing the right one is named, and it alone: side 2 is expected for the
    // third case.
    const Case cases[] = {{"L", "missing", 2}, {"missing", "R", 1}, {"missing", "missing2", 2}};
    for (const auto& c : cases) {
        RecordingEvents events;
        TAnalysisOutcome o = Analyze(JobFor(t.Path(c.left), t.Path(c.right)), events);
        EXPECT_EQ(o.End, TAnalysisEnd::Unreachable);
        EXPECT_EQ(o.UnreachableSide, c.side);
        // Exactly one report for each run, for the same side that the outcome names.
        EXPECT_EQ(events.unreachable, std::vector<int>{c.side});
        // Not even a total arrived, which shows that the run ended before any counting.
        EXPECT_TRUE(events.progress.empty());
        EXPECT_FALSE(o.Roots.Result);
    }
}

// A folder over SSH given no source (a caller that does not reach far sides) is unreachable,
// never an empty side whose files the plan would then copy over or delete.
TEST(FileAnalyze, AFolderOverSshWithoutItsSourceIsUnreachable) {
    TTempTree t;
    t.File("L/a", "x", TTempTree::kDefaultTime);
    for (const int side : {1, 2}) {
        // Both sides start as the same existing folder, so only the side changed below can be the
        // cause.
        auto job = JobFor(t.Path("L"), t.Path("L"));
        TFolderSource& far = side == 1 ? job->LFolder : job->RFolder;
        // Type 3 with an ssh address, and no source handed to the analysis, is the situation under
        // test.
        far.DeviceType = 3;
        far.FolerAllName = "ssh://anna@nas/srv/photos";
        RecordingEvents events;
        const TAnalysisOutcome o = Analyze(job, events);
        EXPECT_EQ(o.End, TAnalysisEnd::Unreachable) << side;
        // The side is reported correctly whichever of the two is the far one.
        EXPECT_EQ(o.UnreachableSide, side);
        EXPECT_FALSE(o.Roots.Result);
    }
}

TEST(FileAnalyze, SideThatIsNotALocalFolderIsNeitherTestedNorScanned) {
    TTempTree t;
    t.File("L/a", "x", TTempTree::kDefaultTime);
    auto job = JobFor(t.Path("L"), "/nowhere");
    // Type 2 is not a local folder, so the missing path "/nowhere" must not end the run as
    // unreachable.
    job->RFolder.DeviceType = 2;
    RecordingEvents events;
    TAnalysisOutcome o = Analyze(job, events);
    EXPECT_EQ(o.End, TAnalysisEnd::Completed);
    EXPECT_TRUE(events.unreachable.empty());
    ASSERT_EQ(o.Roots.Result->Children.size(), 1u);
    // The right tree stays empty, which turns the one left file into a left-only row.
    EXPECT_EQ(o.Roots.Result->Children[0].Code, LeftOnly);
}

TEST(FileAnalyze, AFolderThatCannotBeListedIsReportedOnceWithItsReason) {
    TTempTree t;
    t.File("L/a.txt", "x", TTempTree::kDefaultTime);
    t.Folder("R");
    // A chain deeper than a path can name: the first folder whose path is too long is the one
    // that cannot be listed, and nothing below it is reached.
    const std::string deepest = t.DeepChain("L/deep", 24);
    // Finds the folder by growing the path one name at a time, starting at L/deep, until path and
    // slash together reach 4096 bytes. The search starts at size() + 1 to step over the slash
    // right after the current prefix; from size() it would find that same slash and never advance.
    std::string expected = t.Path("L/deep");
    while ((expected + "/").size() < 4096)
        expected = deepest.substr(0, deepest.find('/', expected.size() + 1));
    // The same single report is expected from one thread and from four, so sharing the work must
    // neither lose nor repeat it.
    for (unsigned threads : {1u, 4u}) {
        RecordingEvents events;
        TAnalysisOutcome o = Analyze(JobFor(t.Path("L"), t.Path("R")), events, threads);
        // An unreadable folder does not fail the run; it is listed in the outcome beside a
        // completed result.
        ASSERT_EQ(o.End, TAnalysisEnd::Completed);
        ASSERT_EQ(o.Unreadable.size(), 1u);
        EXPECT_EQ(o.Unreadable[0].Path, expected);
        EXPECT_EQ(o.Unreadable[0].Errno, ENAMETOOLONG);
        EXPECT_EQ(events.unreadable, std::vector<std::string>{expected + ": File name too long"});
        // The file a.txt beside the deep chain is still scanned and counted.
        EXPECT_EQ(o.Roots.Left->FileCount, 1);
    }
}

TEST(FileAnalyze, NamesDifferingInCaseStayApartWhereTheFileSystemTellsThemApart) {
    // Needs a temporary folder on a file system that tells upper and lower case apart, otherwise
    // the first expectations do not hold.
    TTempTree t;
    t.File("L/A.txt", "x", TTempTree::kDefaultTime);
    t.File("R/a.txt", "x", TTempTree::kDefaultTime);
    RecordingEvents events;
    TAnalysisOutcome o = Analyze(JobFor(t.Path("L"), t.Path("R")), events);
    ASSERT_EQ(o.Roots.Result->Children.size(), 2u); // two files here: each is copied to the other side
    EXPECT_EQ(o.Roots.Result->Children[0].Code, LeftOnly);
    EXPECT_EQ(o.Roots.Result->Children[1].Code, RightOnly);
    // The same file seen under two spellings (as on a side that ignores case) pairs up.
    EXPECT_FALSE(TTreeComparer::SameEntryOnDisk(o.Roots.Result->Children[0].LeftNode[0],
                                                o.Roots.Result->Children[1].RightNode[0]));
    // The hard link gives the one file a second name in L, just as a side that ignores case would
    // answer to both spellings. The same two nodes now give the opposite answer, so the test looks
    // at the disk when called and not at what was scanned.
    ASSERT_EQ(::link(t.Path("L/A.txt").c_str(), t.Path("L/a.txt").c_str()), 0);
    EXPECT_TRUE(TTreeComparer::SameEntryOnDisk(o.Roots.Result->Children[0].LeftNode[0],
                                               o.Roots.Result->Children[1].RightNode[0]));
}

// Raises the stop flag at the first progress step, as the window's Cancel would.
class CancellingEvents : public RecordingEvents {
public:
    explicit CancellingEvents(TSyncTask& job) : job_(job) {}
    void ProgressInfo(std::int64_t wParam, std::int64_t lParam) override {
        // Recorded first, so the step that raises the flag is itself in the list.
        RecordingEvents::ProgressInfo(wParam, lParam);
        // The total of this test is 40 and passes by; the first report starting with 0 is the
        // first comparison step, so the scan is complete when the stop comes.
        if (wParam == 0)
            job_.Cancelled.store(true);
    }

private:
    TSyncTask& job_;
};

TEST(FileAnalyze, CancelledRunEndsWithThePartialResult) {
    TTempTree t;
    for (int d = 0; d < 20; ++d) {
        t.File("L/d" + std::to_string(10 + d) + "/f", "x", TTempTree::kDefaultTime);
        // Two seconds is one step of the time comparison, enough to make each right file newer.
        t.File("R/d" + std::to_string(10 + d) + "/f", "x", TTempTree::kDefaultTime + 2);
    }
    auto job = JobFor(t.Path("L"), t.Path("R"));
    // Has to refer to the job being analysed, since the run is stopped through that job's own
    // flag.
    CancellingEvents events(*job);
    TAnalysisOutcome o = Analyze(job, events);
    EXPECT_EQ(o.End, TAnalysisEnd::Cancelled);
    // Unlike a failed or unreachable run, a cancelled one still hands over the rows it made.
    ASSERT_TRUE(o.Roots.Result);
    EXPECT_EQ(o.Roots.Result->Children.size(), 1u); // the first folder pair, nothing after
    // The single file of d10 is newer on the right, which counts as one left change.
    EXPECT_EQ(o.Roots.Result->LeftChanges, 1);
    // The total and the one step that raised the flag; nothing is reported after it.
    EXPECT_EQ(events.progress.size(), 2u);
}

TEST(FileAnalyze, TwoJobsAnalyseAtTheSameTime) {
    TTempTree t;
    for (int d = 0; d < 8; ++d)
        for (int f = 0; f < 20; ++f) {
            const std::string rel = "d" + std::to_string(d) + "/f" + std::to_string(f);
            // File f is 2 * f seconds newer on the left, so f0 is the same on both sides and f1 to
            // f19 differ by at least one two-second step.
            t.File("A/L/" + rel, "x", TTempTree::kDefaultTime + 2 * f);
            t.File("A/R/" + rel, "x", TTempTree::kDefaultTime);
            t.File("B/L/" + rel, "x", TTempTree::kDefaultTime);
            // Only odd numbers get a right file, ten in each folder; the other ten are left-only.
            if (f % 2)
                t.File("B/R/" + rel, "x", TTempTree::kDefaultTime);
        }
    auto jobA = JobFor(t.Path("A/L"), t.Path("A/R"));
    auto jobB = JobFor(t.Path("B/L"), t.Path("B/R"));
    RecordingEvents eventsA, eventsB;
    // The promises live outside the block, so they are still there when the completion steps of
    // both runs write to them.
    std::promise<TAnalysisOutcome> doneA, doneB;
    auto a = doneA.get_future();
    auto b = doneB.get_future();
    {
        // Both runs are started before either is waited for, so they can overlap. The two jobs
        // have different trees and counts, so anything shared between them by mistake would spoil
        // the numbers below.
        TFileAnalyze runA(
            jobA, eventsA, [&](TAnalysisOutcome&& o) { doneA.set_value(std::move(o)); }, 4);
        TFileAnalyze runB(
            jobB, eventsB, [&](TAnalysisOutcome&& o) { doneB.set_value(std::move(o)); }, 4);
        runA.Wait();
        runB.Wait();
    }
    const TAnalysisOutcome oa = a.get();
    const TAnalysisOutcome ob = b.get();
    // 8 folders of 20 files, paired on both sides, give 160 rows.
    EXPECT_EQ(oa.Roots.Result->FileCount, 160);
    // 8 folders times 19 files.
    EXPECT_EQ(oa.Roots.Result->RightChanges, 152); // every file but f0 is newer on the left
    EXPECT_EQ(ob.Roots.Result->FileCount, 160);
    // 8 folders times the 10 even-numbered files that have no right partner.
    EXPECT_EQ(ob.Roots.Result->LeftChanges, 80); // left-only
    EXPECT_EQ(eventsA.progress.front().first, 320);
    // The totals add up both sides: 160 and 160 for the first job, 160 and 80 for the second. A
    // number from the other job would show here.
    EXPECT_EQ(eventsB.progress.front().first, 240);
}

} // namespace
} // namespace velmora
