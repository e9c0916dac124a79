// SPDX-License-Identifier: GPL-3.0-or-later
// Every kind of change on either side, analysed against the record of the last run and
// synchronised through the engine: both trees and both "__Save__" folders afterwards.
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "engine/UFileSync.h"
#include "engine/URunRecord.h"
#include "tests/common/SyncMatrix.h"
#include "tests/common/TempTree.h"
#include "tests/engine/ChangesRows.h"

namespace velmora {
namespace {

using test::TTempTree;

using QuietEvents = test::TQuietAnalysisEvents;
using test::AnalyzeWithRecord;
using test::BuildChanges;
using test::RowsLeft;

// Analyses and synchronises; the run's errors. `record`: the record the run wrote.
int AnalyzeAndSync(const std::shared_ptr<TSyncTask>& job, const std::string& runFiles,
                   std::shared_ptr<TRunRecord>* record = nullptr) {
    // The analysis reads the record kept under runFiles, so a second call with the same folder
    // sees what the first run left there.
    const TAnalysisOutcome outcome = AnalyzeWithRecord(job, runFiles);
    EXPECT_EQ(outcome.End, TAnalysisEnd::Completed);
    TItemNode root;
    BuildChanges(*job, outcome, root);
    TFileSyncOptions options;
    // The engine works on the very record the analysis used. The caller's pointer, set at the end,
    // therefore shows that record as it stands after the run.
    options.Record = outcome.Record;
    options.CopiesAtOnce = 2;
    options.LeftFiles = outcome.Roots.Left->FileCount;
    options.RightFiles = outcome.Roots.Right->FileCount;
    QuietEvents events;
    // No done step is needed, hence the null; the wait below is what marks the end of the run.
    TFileSync sync(root, events, *job, nullptr, options);
    sync.Wait();
    EXPECT_EQ(sync.FailureReason(), "");
    if (record)
        *record = outcome.Record;
    return sync.ErrorTotal();
}

TEST(SyncMatrix, EveryChangeOnEitherSideThroughTheEngine) {
    // Each case runs twice with the sides exchanged, in fresh folders, so no record or file
    // carries over from one to the next.
    for (const test::TMatrixCase& c : test::MatrixCases())
        for (const bool onLeft : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (onLeft ? ", on the left" : ", on the right"));
            TTempTree t;
            // The record lives in a tree of its own, so it does not show up among the files being
            // synchronised.
            TTempTree runFiles;
            const std::string folder = runFiles.Root() + "/";
            const std::string left = t.Path("L");
            const std::string right = t.Path("R");
            test::MakeMatrixBase(left, right);
            auto job = std::make_shared<TSyncTask>();
            job->LFolder.DeviceType = job->RFolder.DeviceType = 1;
            job->LFolder.FolerAllName = left;
            job->RFolder.FolerAllName = right;
            job->IsDeleteFile = c.Deletions ? 1 : 0;
            job->Conflicts = c.Conflicts;
            // The first run creates the record that the change is later judged against. Without it
            // the rest would prove nothing, so a failure here ends the test.
            ASSERT_EQ(AnalyzeAndSync(job, folder), 0) << "the first run";

            // "This" is the side where the change is made and "Other" the side that should receive
            // it, so one expectation serves both directions.
            const test::TMatrixSides sides{onLeft ? left : right, onLeft ? right : left};
            // Read before the change: a rename keeps the inode while a new copy gets another,
            // which is how the two are told apart below.
            const ino_t before = test::MatrixInode(sides.Other + "/f.txt");
            c.Change(sides);
            std::shared_ptr<TRunRecord> record;
            EXPECT_EQ(AnalyzeAndSync(job, folder, &record), 0);
            EXPECT_EQ(test::MatrixListing(sides.This), c.ThisTree);
            EXPECT_EQ(test::MatrixListing(sides.Other), c.OtherTree);
            EXPECT_EQ(test::MatrixListing(sides.This + "/__Save__"), c.ThisSave);
            EXPECT_EQ(test::MatrixListing(sides.Other + "/__Save__"), c.OtherSave);
            if (c.RenamedOnOther) {
                EXPECT_EQ(test::MatrixInode(sides.Other + "/" + c.RenamedOnOther), before)
                    << "renamed, not copied";
            }

            // The record follows the run: every file in step on both sides has its entry (a
            // conflict copy gets its own at the next analysis), a path gone from both has none.
            ASSERT_NE(record, nullptr);
            // The added spaces make the search match whole names: " f.txt=" is not found in "
            // sub/f.txt=".
            const std::string other = std::string(" ") + c.OtherTree + " ";
            std::istringstream items(c.ThisTree);
            for (std::string item; items >> item;) {
                // The expected trees are lists of items separated by spaces. An item without "="
                // is passed over, as the check is only for files.
                const std::size_t equals = item.find('=');
                if (equals == std::string::npos || item.find(".conflict-") != std::string::npos)
                    continue;
                const std::string path = item.substr(0, equals);
                if (other.find(" " + path + "=") != std::string::npos) {
                    EXPECT_TRUE(record->Find(path).has_value()) << path;
                }
            }
            // Unlike the search above this one has no leading space, so "sub/f.txt=" also counts
            // as a remaining file and skips the check.
            if (std::string(c.ThisTree).find("f.txt=") == std::string::npos &&
                std::string(c.OtherTree).find("f.txt=") == std::string::npos) {
                EXPECT_FALSE(record->Find("f.txt").has_value()) << "gone from both: forgotten";
            }

            // A third analysis, without a run after it, shows whether the second run left work
            // behind. A settled case must have no rows left, and an unsettled one must still have
            // some.
            const TAnalysisOutcome again = AnalyzeWithRecord(job, folder);
            EXPECT_TRUE(again.RecordTrusted);
            TItemNode root;
            BuildChanges(*job, again, root);
            EXPECT_EQ(RowsLeft(root) == 0, c.Settled) << "the next run";
        }
}

} // namespace
} // namespace velmora
