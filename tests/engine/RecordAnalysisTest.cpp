// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis against the record of the last run: each row's code and default action by the
// job's settings, the log line of a record it cannot use, and today's rules without one.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "engine/UFileAnalyze.h"
#include "engine/UFileSync.h"
#include "engine/UItemData.h"
#include "engine/UKeptNames.h"
#include "engine/UPreviousVersion.h"
#include "engine/URowBuilder.h"
#include "engine/URowCopy.h"
#include "engine/URunRecord.h"
#include "tests/common/TempTree.h"

namespace velmora {
namespace {

using test::TTempTree;
// The tests give their edits as offsets from this time, so kT0 - 3600 is an edit that looks an
// hour older than the base file.
constexpr std::time_t kT0 = TTempTree::kDefaultTime;

// Keeps the lines about an unused record and drops the other events, so that a test can count what
// was logged over several analyses sharing one object.
class LineEvents : public IEngineEvents {
public:
    void ProgressInfo(std::int64_t, std::int64_t) override {}
    void FolderUnreachable(int) override {}
    void FileResult(const TFileResult&) override {}
    // The lock covers a call from another thread. The tests read the lines without it, and so must
    // do that after Analyze has returned.
    void RecordNotUsed(const std::string& line) override {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// The cases fill this by position: {NoCopy, 1, 0} is no fixed direction, deletions on, conflicts
// left alone. A new field in the middle would shift the meaning of those lists.
struct TSettings {
    std::int32_t Direction = NoCopy;
    std::int32_t Deletions = 0;
    // As the cases below use it: 0 leaves a conflict alone, 1 lets the newer side win, 3 lets the
    // right side win and 4 keeps both.
    std::int32_t Conflicts = 0;
};

// Names the two roots "L" and "R" under the tree but does not create them; a test makes them by
// writing files there or by calling Folder.
std::shared_ptr<TSyncTask> JobFor(const TTempTree& t, const TSettings& s = {}) {
    auto job = std::make_shared<TSyncTask>();
    job->LFolder.DeviceType = job->RFolder.DeviceType = 1;
    job->LFolder.FolerAllName = t.Path("L");
    job->RFolder.FolerAllName = t.Path("R");
    job->SyncDirection = s.Direction;
    job->IsDeleteFile = s.Deletions;
    job->Conflicts = s.Conflicts;
    return job;
}

TAnalysisOutcome Analyze(const std::shared_ptr<TSyncTask>& job, IEngineEvents& events,
                         const std::string& runFiles) {
    // The callback holds this promise by reference. It is declared before the analysis so that it
    // is destroyed after it, and it must be set exactly once: a second call would throw, and
    // without a call the get below would wait for good.
    std::promise<TAnalysisOutcome> done;
    auto result = done.get_future();
    TFileAnalyze analysis(
        job, events, [&](TAnalysisOutcome&& o) { done.set_value(std::move(o)); }, 1, runFiles);
    // Blocks until the callback has handed over the outcome, which makes the analysis look
    // synchronous to the tests. The analysis object is destroyed on return, the outcome lives on
    // with the caller.
    return result.get();
}

// Writes the entries of `paths` as both sides hold them now: what a run that brought them in step
// leaves.
void Remember(const TTempTree& t, TRunRecord& record, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        struct stat l {
        }, r{};
        // A failed ASSERT leaves this helper but not the test that called it. Leaving here also
        // skips the commit below.
        ASSERT_EQ(::lstat(t.Path("L/" + path).c_str(), &l), 0);
        ASSERT_EQ(::lstat(t.Path("R/" + path).c_str(), &r), 0);
        ASSERT_TRUE(record.Put({path, TSideState::Of(l), TSideState::Of(r)}));
    }
    // One commit closes the whole batch, after the last entry has been put.
    ASSERT_TRUE(record.Commit());
}

// Looks at the direct children alone, so a nested file takes one call per folder: first "d", then
// "f.txt" within it. The pointer leads into the folder's own list and lasts no longer than the
// outcome that holds it. A missing name gives null, which callers that dereference at once rule
// out by their setup.
const TFileAttri* RowNamed(const TFileAttri& folder, const std::string& name) {
    for (const TFileAttri& row : folder.Children)
        if (row.RowName() == name)
            return &row;
    return nullptr;
}

// The code and default direction of a row, as the window and the CLI build it.
TItemData RowData(const TFileAttri& row) {
    // The code and the choice are all that is carried over; the direction the tests check is
    // worked out from these two.
    TItemData d;
    d.Code = row.Code;
    d.Choice = row.Choice;
    ApplyDefaultAction(d);
    return d;
}

// Synchronises the rows of the Changes view of an analysis with the record it opened; the
// failure of the run, if any.
std::string SyncOutcome(const std::shared_ptr<TSyncTask>& job, const TAnalysisOutcome& outcome,
                        bool allowMassDeletion = false) {
    LineEvents events;
    TItemNode root;
    // The order matters: the tree is reset for the job, then filled from the analysis, and then
    // handed to the run, which works on this tree and not on the analysis result.
    ResetTree(root, *job);
    TRowBuildOptions build;
    build.SyncDirection = job->SyncDirection;
    BuildRows(root, *outcome.Roots.Result, build);
    TFileSyncOptions options;
    // The run gets the record that the analysis opened, so what it brings in step is entered where
    // the next analysis will look.
    options.Record = outcome.Record;
    options.CopiesAtOnce = 2;
    // The file totals of both sides give the run its measure for a mass deletion, which is judged
    // as a share of the side's files.
    options.LeftFiles = outcome.Roots.Left->FileCount;
    options.RightFiles = outcome.Roots.Right->FileCount;
    options.AllowMassDeletion = allowMassDeletion;
    TFileSync sync(root, events, *job, nullptr, options);
    // The totals and the failure reason are final once the run has ended, so they must not be read
    // before this.
    sync.Wait();
    // A refused run is reported through the returned text, while errors on single files fail the
    // test here. A test that expects such errors has to set up its run itself.
    EXPECT_EQ(sync.ErrorTotal(), 0);
    return sync.FailureReason();
}

// Analyses, then synchronises.
std::string AnalyzeAndSync(const std::shared_ptr<TSyncTask>& job, const std::string& runFiles,
                           bool allowMassDeletion = false) {
    LineEvents events;
    // The outcome stays alive through the run because the rows are built from its result and its
    // record is in use.
    TAnalysisOutcome outcome = Analyze(job, events, runFiles);
    EXPECT_EQ(outcome.End, TAnalysisEnd::Completed);
    return SyncOutcome(job, outcome, allowMassDeletion);
}

// A file's bytes, or "-" when it is missing.
std::string Content(const TTempTree& t, const std::string& relative) {
    // The dash lets a table state "no such file" in the same column as a content. It works as long
    // as no test writes a file holding just a dash.
    return TTempTree::Exists(t.Path(relative)) ? TTempTree::Read(t.Path(relative)) : "-";
}

TEST(RecordAnalysis, EachRowAgainstItsOwnLastStateThenSynchronisedAndAnalysedAgain) {
    // Each case: a run leaves "d/f.txt" in step, one side or both change, the analysis gives the
    // code and default action, the run carries it out (both trees and "__Save__" checked), and the
    // next analysis finds the row in step (or still a conflict, or still left alone).
    struct Case {
        const char* name;
        TSettings settings;
        std::function<void(TTempTree&)> change; // after the run that left "d/f.txt" in step
        std::int32_t code;
        std::int32_t direction;
        // "d/f.txt" after the run: left, right, left's "__Save__", right's ("-": none).
        const char* left;
        const char* right;
        const char* savedLeft;
        const char* savedRight;
        // A file deleted on one side and moved away on the other has no row left, which is the -1
        // of the deletion cases.
        std::int32_t after; // the next analysis's code; -1: no row
    };
    // A deletion travels like a copy. With deletions on, a file gone from the right gives
    // DeleteOnLeft with the direction RightToLeft, and "base" ends up in the left's __Save__. With
    // deletions off the same event gives DeletedOnRight and the left's file is copied back. In a
    // one-way job a change on the receiving side alone is left as it is, but a file missing there
    // is supplied again.
    const Case cases[] = {
        {"untouched", {}, [](TTempTree&) {}, Same, NoCopy, "base", "base", "-", "-", Same},
        {"edited on the left to an older time",
         {},
         [](TTempTree& t) { t.File("L/d/f.txt", "edited", kT0 - 3600); },
         LeftNewer,
         LeftToRight,
         "edited",
         "edited",
         "-",
         "-",
         Same},
        {"edited on the right",
         {},
         [](TTempTree& t) { t.File("R/d/f.txt", "edited", kT0 + 60); },
         RightNewer,
         RightToLeft,
         "edited",
         "edited",
         "-",
         "-",
         Same},
        {"deleted on the right, deletions on",
         {NoCopy, 1, 0},
         [](TTempTree& t) { ::unlink(t.Path("R/d/f.txt").c_str()); },
         DeleteOnLeft,
         RightToLeft,
         "-",
         "-",
         "base",
         "-",
         -1},
        {"deleted on the right, deletions off",
         {},
         [](TTempTree& t) { ::unlink(t.Path("R/d/f.txt").c_str()); },
         DeletedOnRight,
         LeftToRight,
         "base",
         "base",
         "-",
         "-",
         Same},
        {"deleted on the left, deletions on",
         {NoCopy, 1, 0},
         [](TTempTree& t) { ::unlink(t.Path("L/d/f.txt").c_str()); },
         DeleteOnRight,
         LeftToRight,
         "-",
         "-",
         "-",
         "base",
         -1},
        {"deleted on the left, deletions off",
         {},
         [](TTempTree& t) { ::unlink(t.Path("L/d/f.txt").c_str()); },
         DeletedOnLeft,
         RightToLeft,
         "base",
         "base",
         "-",
         "-",
         Same},
        {"deleted on the left, edited on the right",
         {NoCopy, 1, 0},
         [](TTempTree& t) {
             ::unlink(t.Path("L/d/f.txt").c_str());
             // The edit wins over the deletion although deletions are on and conflicts are set to
             // be left alone. Its time is older than the base, so the change shows by differing
             // from the record and not by being newer.
             t.File("R/d/f.txt", "edited", kT0 - 60);
         },
         Conflict,
         RightToLeft,
         "edited",
         "edited",
         "-",
         "-",
         Same},
        {"edited on both, don't move",
         {},
         [](TTempTree& t) {
             // Nothing is copied, so the record still describes "base" and the next analysis finds
             // the same conflict.
             t.File("L/d/f.txt", "left edit", kT0 + 60);
             t.File("R/d/f.txt", "right", kT0 + 120);
         },
         Conflict,
         NoCopy,
         "left edit",
         "right",
         "-",
         "-",
         Conflict},
        {"edited on both, newer wins",
         {NoCopy, 0, 1},
         [](TTempTree& t) {
             // The left is newer by 60 seconds and replaces the right, whose text goes into the
             // right's __Save__.
             t.File("L/d/f.txt", "left edit", kT0 + 120);
             t.File("R/d/f.txt", "right", kT0 + 60);
         },
         Conflict,
         LeftToRight,
         "left edit",
         "left edit",
         "-",
         "right",
         Same},
        {"edited on both, right wins",
         {NoCopy, 0, 3},
         [](TTempTree& t) {
             // The left is newer here too, yet the right wins: this setting goes by side and
             // ignores the times.
             t.File("L/d/f.txt", "left edit", kT0 + 120);
             t.File("R/d/f.txt", "right", kT0 + 60);
         },
         Conflict,
         RightToLeft,
         "right",
         "right",
         "left edit",
         "-",
         Same},
        {"edited on both alike",
         {},
         [](TTempTree& t) {
             // Both sides differ from the record but agree with each other in bytes and time, so
             // there is nothing to decide.
             t.File("L/d/f.txt", "the same", kT0 + 60);
             t.File("R/d/f.txt", "the same", kT0 + 60);
         },
         Same,
         NoCopy,
         "the same",
         "the same",
         "-",
         "-",
         Same},
        {"edited on both to the same bytes at different times",
         {NoCopy, 0, 1},
         [](TTempTree& t) {
             // The times are 60 seconds apart, and newer wins would copy right to left if this
             // counted as a conflict. Equal bytes make the row Same, and nothing goes into
             // __Save__.
             t.File("L/d/f.txt", "the same", kT0 + 60);
             t.File("R/d/f.txt", "the same", kT0 + 120);
         },
         Same,
         NoCopy,
         "the same",
         "the same",
         "-",
         "-",
         Same},
        {"edited on both to the same size, other bytes",
         {NoCopy, 0, 1},
         [](TTempTree& t) {
             // Both texts are 4 bytes long, so the size cannot tell them apart and the bytes have
             // to. The right is newer by 60 seconds, so "left" is replaced and saved.
             t.File("L/d/f.txt", "left", kT0 + 60);
             t.File("R/d/f.txt", "righ", kT0 + 120);
         },
         Conflict,
         RightToLeft,
         "righ",
         "righ",
         "left",
         "-",
         Same},
        {"a backup's receiving side edited to an older time",
         {LeftToRight, 0, 0},
         [](TTempTree& t) { t.File("R/d/f.txt", "edited", kT0 - 3600); },
         Untouched,
         NoCopy,
         "base",
         "edited",
         "-",
         "-",
         Untouched},
        {"a backup's receiving side deleted, deletions off",
         {LeftToRight, 0, 0},
         [](TTempTree& t) { ::unlink(t.Path("R/d/f.txt").c_str()); },
         DeletedOnRight,
         LeftToRight,
         "base",
         "base",
         "-",
         "-",
         Same},
        {"a backup's sending side deleted, deletions on",
         {LeftToRight, 1, 0},
         [](TTempTree& t) { ::unlink(t.Path("L/d/f.txt").c_str()); },
         DeleteOnRight,
         LeftToRight,
         "-",
         "-",
         "-",
         "base",
         -1},
        {"a mirror's sending side deleted, deletions on",
         {RightToLeft, 1, 0},
         [](TTempTree& t) { ::unlink(t.Path("R/d/f.txt").c_str()); },
         DeleteOnLeft,
         RightToLeft,
         "-",
         "-",
         "base",
         "-",
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTempTree t;
        // The record lives in a tree of its own, so it does not turn up among the files being
        // compared.
        TTempTree runFiles;
        t.File("L/d/f.txt", "base");
        t.File("R/d/f.txt", "base");
        // The second file must come through untouched, and it also holds the deletion cases up.
        // One deletion out of two files is not more than half, so the run is not refused, and "d"
        // still exists for the third analysis to find.
        t.File("L/d/g.txt", "other");
        t.File("R/d/g.txt", "other");
        const auto job = JobFor(t, c.settings);
        LineEvents events;
        {
            // The scope ends this outcome, and with it its hold on the record, before the next
            // analysis opens the same record.
            TAnalysisOutcome first = Analyze(job, events, runFiles.Root() + "/");
            ASSERT_NE(first.Record, nullptr);
            // A record that has just been made has no entries to compare with, so it is handed
            // over for writing but not relied on.
            EXPECT_FALSE(first.RecordTrusted);
            Remember(t, *first.Record, {"d/f.txt", "d/g.txt"});
        }
        ASSERT_EQ(events.lines.size(), 1u);
        EXPECT_NE(events.lines[0].find("No record of the last run"), std::string::npos);
        // The change comes after the entries are committed; made earlier, it would be remembered
        // as the state in step.
        c.change(t);

        const TAnalysisOutcome second = Analyze(job, events, runFiles.Root() + "/");
        EXPECT_EQ(events.lines.size(), 1u) << "a usable record is used without a word";
        EXPECT_TRUE(second.RecordTrusted);
        const TFileAttri* folder = RowNamed(*second.Roots.Result, "d");
        ASSERT_NE(folder, nullptr);
        const TFileAttri* row = RowNamed(*folder, "f.txt");
        ASSERT_NE(row, nullptr);
        // The direction is taken from the built row, because the analysis gives a code and a
        // choice and the default action follows from them.
        const TItemData d = RowData(*row);
        EXPECT_EQ(d.Code, c.code);
        EXPECT_EQ(d.Direction, c.direction);
        EXPECT_EQ(RowNamed(*folder, "g.txt")->Code, Same);
        // Same and Untouched rows have nothing to carry out, so the folder need not count a change
        // for them.
        if (c.code != Same && c.code != Untouched) {
            EXPECT_GT(folder->LeftChanges + folder->RightChanges, 0) << "the Changes view shows its folder";
        }

        // An empty text means the run was not refused; the contents below show what it did.
        EXPECT_EQ(SyncOutcome(job, second), "");
        EXPECT_EQ(Content(t, "L/d/f.txt"), c.left);
        EXPECT_EQ(Content(t, "R/d/f.txt"), c.right);
        EXPECT_EQ(Content(t, "L/__Save__/d/f.txt"), c.savedLeft);
        EXPECT_EQ(Content(t, "R/__Save__/d/f.txt"), c.savedRight);
        EXPECT_EQ(Content(t, "L/d/g.txt"), "other");
        EXPECT_EQ(Content(t, "R/d/g.txt"), "other");

        const TAnalysisOutcome third = Analyze(job, events, runFiles.Root() + "/");
        const TFileAttri* again = RowNamed(*RowNamed(*third.Roots.Result, "d"), "f.txt");
        // The row is looked up without an assertion, since in the deletion cases it is right for
        // it to be missing.
        EXPECT_EQ(again ? again->Code : -1, c.after);
        // A deletion that was carried out must leave the record too, or the next analysis could
        // find deletions still to do.
        EXPECT_EQ(third.Counts.DeleteOnLeft + third.Counts.DeleteOnRight, 0);
    }
}

TEST(RecordAnalysis, AConflictsLoserIsKeptAndTheCountsSayWhatWasFound) {
    TTempTree t;
    TTempTree runFiles;
    for (const char* side : {"L/", "R/"})
        for (const char* name : {"a", "b", "c"})
            t.File(std::string(side) + name, "base");
    const auto job = JobFor(t, {NoCopy, 1, 4});
    LineEvents events;
    {
        TAnalysisOutcome first = Analyze(job, events, runFiles.Root() + "/");
        Remember(t, *first.Record, {"a", "b", "c"});
    }
    // The right is the newer one by 60 seconds, which makes it the winner when both are kept.
    t.File("L/a", "left edit", kT0 + 60);
    t.File("R/a", "right edit", kT0 + 120);
    ::unlink(t.Path("R/b").c_str());
    const TAnalysisOutcome o = Analyze(job, events, runFiles.Root() + "/");
    // One conflict for "a" and one deletion to carry to the left for "b"; "c" is in step and adds
    // to nothing.
    EXPECT_EQ(o.Counts, (TClassifyCounts{1, 1, 0, 0}));
    const TFileAttri* a = RowNamed(*o.Roots.Result, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Code, Conflict);
    // The choice packs the winner's direction and separate flags into one number, so the winner
    // has to be masked out before it is compared.
    EXPECT_EQ(a->Choice & ChoiceWinnerMask, RightToLeft) << "keep both: the newer wins";
    EXPECT_NE(a->Choice & ChoiceKeepBoth, 0);
    EXPECT_NE(a->Choice & ChoiceSaveReplaced, 0) << "the loser goes into __Save__ whatever the job says";
}

// A version the user restored from "__Save__" is older than the other side's, yet it is that
// side's change since the last run: the next run carries it over instead of overwriting it.
TEST(RecordAnalysis, ARestoredVersionIsCopiedToTheOtherSideAtTheNextRun) {
    TTempTree t;
    TTempTree runFiles;
    t.File("L/a", "v1", kT0);
    t.File("R/a", "v1", kT0);
    const auto job = JobFor(t);
    // Without this setting the plain copy of "v2" to the right need not keep "v1", and there would
    // be nothing to restore.
    job->SaveOldFile = 1;
    const std::string folder = runFiles.Root() + "/";
    // The first run copies nothing, since both sides hold "v1", but it enters that state in the
    // record. The later runs are judged against it.
    ASSERT_EQ(AnalyzeAndSync(job, folder), "");
    t.File("L/a", "v2", kT0 + 3600);
    ASSERT_EQ(AnalyzeAndSync(job, folder), "");
    ASSERT_EQ(Content(t, "R/a"), "v2");
    ASSERT_EQ(Content(t, "R/__Save__/a"), "v1");

    ASSERT_TRUE(RestorePreviousVersionBelow(t.Path("R"), t.Path("R/a")));
    ASSERT_EQ(Content(t, "R/a"), "v1");
    LineEvents events;
    const TAnalysisOutcome o = Analyze(job, events, folder);
    const TFileAttri* a = RowNamed(*o.Roots.Result, "a");
    ASSERT_NE(a, nullptr);
    // By time the left's "v2" is an hour newer and would win. The record shows the left as
    // unchanged since the last run and the right as changed, so the right is copied.
    EXPECT_EQ(RowData(*a).Direction, RightToLeft);
    EXPECT_EQ(SyncOutcome(job, o), "");
    EXPECT_EQ(Content(t, "L/a"), "v1");
    EXPECT_EQ(Content(t, "R/a"), "v1");
}

TEST(RecordAnalysis, WithoutARecordEqualTimesWithDifferentSizesAreAConflict) {
    // Today's rules otherwise: the newer packed time copies, a one-sided file copies.
    TTempTree t;
    // One second apart, the two times are expected to fall into the same two-second step of the
    // packed format and count as equal. The sizes, 2 and 3 bytes, then show that the files differ,
    // and no side can be called newer.
    t.File("L/same-step", "aa", kT0);
    t.File("R/same-step", "bbb", kT0 + 1);
    t.File("L/newer", "x", kT0 + 60);
    t.File("R/newer", "y", kT0);
    t.File("L/only", "x");
    t.Folder("R");
    for (const bool withFolder : {false, true}) {
        SCOPED_TRACE(withFolder ? "a record not yet made" : "no run files folder");
        TTempTree runFiles;
        LineEvents events;
        // Without a folder there is no record and no log line. With one, a new record is handed
        // over for the run to fill and one line says that there was none. The rows must come out
        // the same both ways.
        const TAnalysisOutcome o = Analyze(JobFor(t), events, withFolder ? runFiles.Root() + "/" : "");
        EXPECT_FALSE(o.RecordTrusted);
        EXPECT_EQ(o.Record != nullptr, withFolder);
        EXPECT_EQ(events.lines.size(), withFolder ? 1u : 0u);
        EXPECT_EQ(RowData(*RowNamed(*o.Roots.Result, "same-step")).Code, Conflict);
        EXPECT_EQ(RowData(*RowNamed(*o.Roots.Result, "same-step")).Direction, NoCopy);
        EXPECT_EQ(RowNamed(*o.Roots.Result, "newer")->Code, LeftNewer);
        EXPECT_EQ(RowNamed(*o.Roots.Result, "only")->Code, LeftOnly);
    }
}

TEST(RecordAnalysis, ARecordOfOtherRootsIsNotUsedAndTheLogSaysWhy) {
    // The right folder replaced by another (a new inode): its entries would delete everything.
    TTempTree t;
    TTempTree runFiles;
    t.File("L/a", "base");
    t.File("R/a", "base");
    // Deletions are on, so a record wrongly relied on would turn the missing "R/a" into a deletion
    // of "L/a".
    const auto job = JobFor(t, {NoCopy, 1, 0});
    LineEvents events;
    {
        TAnalysisOutcome first = Analyze(job, events, runFiles.Root() + "/");
        Remember(t, *first.Record, {"a"});
    }
    // The old folder is moved aside and not removed. It keeps its inode in use, so the new folder
    // cannot be given the same number and pass for the old one.
    ASSERT_EQ(::rename(t.Path("R").c_str(), t.Path("old-R").c_str()), 0);
    t.File("L/b", "new");
    t.Folder("R");
    const TAnalysisOutcome o = Analyze(job, events, runFiles.Root() + "/");
    EXPECT_FALSE(o.RecordTrusted);
    // The first line came from the analysis that found no record, the second from this one.
    ASSERT_EQ(events.lines.size(), 2u);
    EXPECT_NE(events.lines[1].find("not those of the last run"), std::string::npos) << events.lines[1];
    EXPECT_EQ(RowNamed(*o.Roots.Result, "a")->Code, LeftOnly) << "copied, never deleted";
}

TEST(RecordAnalysis, ARunRemembersWhatItBroughtInStepAndForgetsWhatIsGoneFromBoth) {
    TTempTree t;
    TTempTree runFiles;
    const std::string folder = runFiles.Root() + "/";
    t.File("L/same.txt", "same");
    t.File("R/same.txt", "same");
    t.File("L/d/new.txt", "made on the left");
    t.File("R/from-right.txt", "made on the right");
    t.File("L/edited.txt", "newer", kT0 + 60);
    t.File("R/edited.txt", "old", kT0);
    t.File("L/both-gone.txt", "x");
    t.File("R/both-gone.txt", "x");
    const auto job = JobFor(t, {NoCopy, 1, 0});
    // This run starts without a record, so newer and one-sided files are copied, and it enters the
    // result for the checks that follow.
    AnalyzeAndSync(job, folder);
    {
        // As the run left it, before any analysis reads it.
        const TRecordOpening opening = OpenPairRecord(folder, TRowCopier::NormalizeRoot(t.Path("L")),
                                                      TRowCopier::NormalizeRoot(t.Path("R")));
        ASSERT_TRUE(opening.Trusted());
        // The five files are same.txt, d/new.txt, from-right.txt, edited.txt and both-gone.txt;
        // the folder "d" has no entry of its own.
        EXPECT_EQ(opening.Record->Count(), 5);
        EXPECT_GT(opening.Record->RunTimeNs(), 0);
        for (const char* path : {"same.txt", "d/new.txt", "from-right.txt", "edited.txt"}) {
            SCOPED_TRACE(path);
            const auto entry = opening.Record->Find(path);
            ASSERT_TRUE(entry.has_value());
            struct stat l {
            }, r{};
            ASSERT_EQ(::lstat(t.Path(std::string("L/") + path).c_str(), &l), 0);
            ASSERT_EQ(::lstat(t.Path(std::string("R/") + path).c_str(), &r), 0);
            // The two sides are different files with inodes of their own, so an entry has to hold
            // both and not one for the pair.
            EXPECT_EQ(entry->Left.Inode, l.st_ino);
            EXPECT_EQ(entry->Right.Inode, r.st_ino);
            // A copy takes over the time of its source, so size and time agree across the sides
            // even for the files this run has just made.
            EXPECT_EQ(entry->Right.MtimeNs, entry->Left.MtimeNs);
            EXPECT_EQ(entry->Right.Size, entry->Left.Size);
        }
    }
    {
        LineEvents events;
        const TAnalysisOutcome o = Analyze(job, events, folder);
        EXPECT_TRUE(events.lines.empty());
        ASSERT_TRUE(o.RecordTrusted);
        // A folder row stands in as Same here, because the check is about the codes of files. The
        // explicit type gives both branches of the choice one type.
        for (const TFileAttri& row : o.Roots.Result->Children)
            EXPECT_EQ(row.RowIsFolder ? std::int32_t{Same} : row.Code, Same) << row.RowName();
    }
    ::unlink(t.Path("R/d/new.txt").c_str());
    // The new time lies before the recorded kT0 + 60. A rule that looked for newer times would
    // miss this edit or take the right's file for the newer one.
    t.File("L/edited.txt", "edited again", kT0 - 3600);
    ::unlink(t.Path("L/both-gone.txt").c_str());
    ::unlink(t.Path("R/both-gone.txt").c_str());
    LineEvents events;
    const TAnalysisOutcome o = Analyze(job, events, folder);
    ASSERT_TRUE(o.RecordTrusted);
    EXPECT_EQ(RowNamed(*RowNamed(*o.Roots.Result, "d"), "new.txt")->Code, DeleteOnLeft);
    EXPECT_EQ(RowNamed(*o.Roots.Result, "edited.txt")->Code, LeftNewer) << "changed, though older";
    // The analysis itself drops this entry; no run has taken place since the files went.
    EXPECT_FALSE(o.Record->Find("both-gone.txt").has_value());
    // Without the entry a later analysis would see a file on the left alone and copy it back to
    // the right, undoing the user's deletion.
    EXPECT_TRUE(o.Record->Find("d/new.txt").has_value()) << "kept until the deletion is carried out";
}

TEST(RecordAnalysis, AFileTheFilterNowHidesOnBothSidesKeepsItsEntry) {
    TTempTree t;
    TTempTree runFiles;
    const std::string folder = runFiles.Root() + "/";
    t.File("L/a.log", "log");
    t.File("R/a.log", "log");
    const auto job = JobFor(t, {NoCopy, 1, 0});
    AnalyzeAndSync(job, folder);
    // The filter comes in after the run, so the entry exists while the files no longer give a row.
    job->ExcludeFilterr = {".log"};
    LineEvents events;
    const TAnalysisOutcome o = Analyze(job, events, folder);
    ASSERT_TRUE(o.RecordTrusted);
    EXPECT_TRUE(o.Roots.Result->Children.empty());
    // A hidden file is not a deleted one. The entry has to outlast the filter, so that the file
    // can be judged against its last state once it is shown again.
    EXPECT_TRUE(o.Record->Find("a.log").has_value());
}

TEST(RecordAnalysis, ADeletionCarriedOverMovesTheOtherSidesCopyIntoItsSaveAndDestroysNothing) {
    TTempTree t;
    TTempTree runFiles;
    const std::string folder = runFiles.Root() + "/";
    // After the deletions below, each side has two files left and loses one of them, which is not
    // more than half. Without stays.txt it would be one of one, and the run would be refused.
    for (const char* side : {"L/", "R/"}) {
        t.File(std::string(side) + "d/gone-right.txt", "version 2");
        t.File(std::string(side) + "gone-left.txt", "kept");
        t.File(std::string(side) + "stays.txt", "stays");
    }
    // The place in __Save__ is already occupied by a version a day older, so the run must find
    // another name for one of the two.
    t.File("L/__Save__/d/gone-right.txt", "version 1", kT0 - 86400);
    const auto job = JobFor(t, {NoCopy, 1, 0});
    AnalyzeAndSync(job, folder);
    ::unlink(t.Path("R/d/gone-right.txt").c_str());
    ::unlink(t.Path("L/gone-left.txt").c_str());
    AnalyzeAndSync(job, folder);

    EXPECT_FALSE(TTempTree::Exists(t.Path("L/d/gone-right.txt")));
    EXPECT_EQ(TTempTree::Read(t.Path("L/__Save__/d/gone-right.txt")), "version 2");
    // The stamp is built from the saved version's own time in local time, so the expected name
    // holds in whatever time zone the test runs.
    const std::tm older = LocalCalendarTime(kT0 - 86400);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &older);
    // The stamp goes before the extension, as in gone-right.<stamp>.txt, and the plain name stays
    // with the newest saved version.
    EXPECT_EQ(TTempTree::Read(t.Path(std::string("L/__Save__/d/gone-right.") + stamp + ".txt")), "version 1")
        << "the older saved version is kept under its time";
    EXPECT_FALSE(TTempTree::Exists(t.Path("R/gone-left.txt")));
    EXPECT_EQ(TTempTree::Read(t.Path("R/__Save__/gone-left.txt")), "kept");
    EXPECT_EQ(TTempTree::Read(t.Path("L/stays.txt")), "stays");

    LineEvents events;
    const TAnalysisOutcome o = Analyze(job, events, folder);
    ASSERT_TRUE(o.RecordTrusted);
    // Both deletions are done on both sides, so their entries go, and the counts of a further
    // analysis are zero.
    EXPECT_FALSE(o.Record->Find("d/gone-right.txt").has_value());
    EXPECT_FALSE(o.Record->Find("gone-left.txt").has_value());
    EXPECT_TRUE(o.Record->Find("stays.txt").has_value());
    EXPECT_EQ(o.Counts, TClassifyCounts{});
}

TEST(RecordAnalysis, AMassDeletionIsRefusedUnlessAllowed) {
    TTempTree t;
    TTempTree runFiles;
    const std::string folder = runFiles.Root() + "/";
    for (const char* side : {"L/", "R/"})
        for (const char* name : {"a", "b", "c"})
            t.File(std::string(side) + name, name);
    const auto job = JobFor(t, {NoCopy, 1, 0});
    EXPECT_EQ(AnalyzeAndSync(job, folder), "");
    ::unlink(t.Path("R/a").c_str());
    ::unlink(t.Path("R/b").c_str());
    // Two of the left's three files would go, which is more than the half of 1.5. The refusal
    // covers the whole run, not just the files beyond the limit.
    EXPECT_EQ(
        AnalyzeAndSync(job, folder),
        "Not synchronised: 2 files would be moved to __Save__ on the left, more than half of its files or "
        "more than 1,000; such a run asks first when started by hand.");
    EXPECT_TRUE(TTempTree::Exists(t.Path("L/a")));
    EXPECT_TRUE(TTempTree::Exists(t.Path("L/b")));
    // The refused run left the entries as they were, so the same two deletions are found again and
    // now carried out.
    EXPECT_EQ(AnalyzeAndSync(job, folder, true), "");
    EXPECT_FALSE(TTempTree::Exists(t.Path("L/a")));
    EXPECT_EQ(TTempTree::Read(t.Path("L/__Save__/b")), "b");
    EXPECT_EQ(TTempTree::Read(t.Path("L/c")), "c");
}

// The names in `folder` that begin with `prefix`, sorted.
std::vector<std::string> NamesStarting(const std::string& folder, const std::string& prefix) {
    // The folder must exist, or the iterator throws. It gives the names in no fixed order, hence
    // the sort.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RecordAnalysis, KeepBothCopiesTheLoserBesideTheWinnerOnBothSidesUnderAFreeName) {
    for (const bool nameTaken : {false, true}) {
        SCOPED_TRACE(nameTaken ? "the first name taken" : "the first name free");
        TTempTree t;
        TTempTree runFiles;
        const std::string folder = runFiles.Root() + "/";
        t.File("L/d/f.txt", "base");
        t.File("R/d/f.txt", "base");
        const auto job = JobFor(t, {NoCopy, 0, 4});
        AnalyzeAndSync(job, folder);
        t.File("L/d/f.txt", "left edit", kT0 + 60);
        t.File("R/d/f.txt", "the right's edit", kT0 + 120);
        std::string taken;
        if (nameTaken) {
            // The copy is named after the second in which the run makes it, which the test cannot
            // know beforehand, so the names of the next 30 seconds are occupied. A run that starts
            // later than that would find its first name free and fail the checks.
            const std::time_t now = std::time(nullptr);
            // Whatever second the run starts in, its first name is taken.
            for (std::time_t s = now; s < now + 30; ++s) {
                // The callback says that no name is taken, so this gives the first name tried for
                // that second, without a number.
                taken = ConflictCopyName("f.txt", LocalCalendarTime(s), [](const std::string&) {
                            return false;
                        }).ValueOr("");
                // The files are alike on both sides, so they are in step and add no copies or
                // conflicts of their own.
                t.File("L/d/" + taken, "someone else's");
                t.File("R/d/" + taken, "someone else's");
            }
        }
        LineEvents events;
        const TAnalysisOutcome o = Analyze(job, events, folder);
        EXPECT_EQ(RowData(*RowNamed(*RowNamed(*o.Roots.Result, "d"), "f.txt")).Direction, RightToLeft);
        EXPECT_EQ(SyncOutcome(job, o), "");
        EXPECT_EQ(Content(t, "L/d/f.txt"), "the right's edit");
        EXPECT_EQ(Content(t, "R/d/f.txt"), "the right's edit");
        EXPECT_EQ(Content(t, "L/__Save__/d/f.txt"), "left edit") << "the loser is kept in __Save__ as well";
        std::vector<std::string> copies;
        // With the names taken, 30 other files match the prefix as well. The content is what tells
        // the loser's copy from them.
        for (const std::string& name : NamesStarting(t.Path("L/d"), "f.conflict-"))
            if (Content(t, "L/d/" + name) == "left edit")
                copies.push_back(name);
        ASSERT_EQ(copies.size(), 1u);
        const std::string& copy = copies[0];
        // The pattern is 30 characters long. With the first name taken, "-2" is added before the
        // extension, which makes 32.
        EXPECT_EQ(copy.size(), std::string("f.conflict-YYYYMMDD-HHMMSS.txt").size() + (nameTaken ? 2 : 0))
            << copy;
        EXPECT_EQ(copy.substr(copy.size() - 4), ".txt");
        if (nameTaken) {
            EXPECT_EQ(copy.substr(copy.size() - 6), "-2.txt");
        }
        EXPECT_EQ(Content(t, "R/d/" + copy), "left edit") << "the same name on both sides";
        struct stat l {
        }, r{};
        ASSERT_EQ(::stat(t.Path("L/d/" + copy).c_str(), &l), 0);
        ASSERT_EQ(::stat(t.Path("R/d/" + copy).c_str(), &r), 0);
        // The copy carries the time of the loser's edit and not that of the run. Both sides get
        // the same time, which lets the next analysis find them in step.
        EXPECT_EQ(l.st_mtim.tv_sec, kT0 + 60);
        EXPECT_EQ(r.st_mtim.tv_sec, kT0 + 60);

        // The next run finds everything in step.
        const TAnalysisOutcome again = Analyze(job, events, folder);
        for (const TFileAttri& row : RowNamed(*again.Roots.Result, "d")->Children)
            EXPECT_EQ(row.Code, Same) << row.RowName();
    }
}

TEST(RecordAnalysis, AMoveThatCannotBeARenameFallsBackAndLosesNothing) {
    // Between the analysis and the run, the other side's old file changes, or the new path is
    // taken there: no rename; the new path is copied where it can be, the old file stays.
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "the new path taken on the right" : "the right's old file edited");
        TTempTree t;
        TTempTree runFiles;
        const std::string folder = runFiles.Root() + "/";
        t.File("L/f.txt", "base");
        t.File("R/f.txt", "base");
        t.File("L/keep.txt", "keep");
        t.File("R/keep.txt", "keep");
        const auto job = JobFor(t, {NoCopy, 1, 0});
        AnalyzeAndSync(job, folder);
        // A rename keeps the inode, size and time, so the file at the new path can be matched with
        // the entry of the old one.
        ASSERT_EQ(::rename(t.Path("L/f.txt").c_str(), t.Path("L/moved.txt").c_str()), 0);
        LineEvents events;
        const TAnalysisOutcome o = Analyze(job, events, folder);
        EXPECT_EQ(o.Counts.Moves, 1);
        EXPECT_EQ(o.Counts.DeleteOnRight, 0) << "a move is no deletion";
        // The change is made after the analysis has settled on a move. The run must look at the
        // right side again before it renames, because the rows no longer describe it.
        if (taken)
            t.File("R/moved.txt", "someone else's", kT0 + 5);
        else
            t.File("R/f.txt", "edited meanwhile", kT0 + 5);

        TItemNode root;
        // The tree and the run are set up here because SyncOutcome expects no errors, and one is
        // expected when the path is taken.
        ResetTree(root, *job);
        BuildRows(root, *o.Roots.Result, TRowBuildOptions{});
        TFileSyncOptions options;
        options.Record = o.Record;
        TFileSync sync(root, events, *job, nullptr, options);
        sync.Wait();
        // With the path taken, neither the rename nor the copy can be done, and that is one error.
        // With the old file edited, the new path is free, so the copy succeeds and nothing fails.
        EXPECT_EQ(sync.ErrorTotal(), taken ? 1 : 0);
        EXPECT_EQ(Content(t, "R/moved.txt"), taken ? "someone else's" : "base");
        EXPECT_EQ(Content(t, "R/f.txt"), taken ? "base" : "edited meanwhile") << "never moved nor removed";
        EXPECT_EQ(Content(t, "L/moved.txt"), "base");

        // The next run settles what is left: a deletion (the old file unchanged) or a conflict
        // that keeps the edited file.
        const TAnalysisOutcome again = Analyze(job, events, folder);
        // The left no longer has f.txt in either case. If the right's file still matches its
        // entry, the deletion can be carried over; if it was edited, the deletion and the edit
        // conflict.
        EXPECT_EQ(RowNamed(*again.Roots.Result, "f.txt")->Code, taken ? DeleteOnRight : Conflict);
    }
}

} // namespace
} // namespace velmora
