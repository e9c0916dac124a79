// SPDX-License-Identifier: GPL-3.0-or-later
// Every kind of change on either side, analysed against the record of the last run and
// synchronised through the engine: both trees and both "__Save__" folders afterwards.
#include <future>
#include <gtest/gtest.h>
#include <string>

#include "engine/UFileAnalyze.h"
#include "engine/UFileSync.h"
#include "engine/UItemData.h"
#include "engine/URowBuilder.h"
#include "tests/common/SyncMatrix.h"
#include "tests/common/TempTree.h"

namespace velmora {
namespace {

using test::TTempTree;

class QuietEvents : public IEngineEvents {
public:
    void ProgressInfo(std::int64_t, std::int64_t) override {}
    void FolderUnreachable(int) override {}
    void FileResult(const TFileResult&) override {}
};

TAnalysisOutcome Analyze(const std::shared_ptr<TSyncTask>& job, const std::string& runFiles) {
    QuietEvents events;
    std::promise<TAnalysisOutcome> done;
    auto result = done.get_future();
    TFileAnalyze analysis(
        job, events, [&](TAnalysisOutcome&& o) { done.set_value(std::move(o)); }, 1, runFiles);
    return result.get();
}

// The rows of the Changes view, as the window and velmora-cli build them.
void BuildChanges(const TSyncTask& job, const TAnalysisOutcome& outcome, TItemNode& root) {
    ResetTree(root, job);
    TRowBuildOptions build;
    build.SyncDirection = job.SyncDirection;
    BuildRows(root, *outcome.Roots.Result, build);
}

// The file rows the Changes view still shows.
int RowsLeft(const TItemNode& node) {
    int n = 0;
    for (const auto& child : node.children)
        n += IsFolderRow(child->data) ? RowsLeft(*child) : 1;
    return n;
}

// Analyses and synchronises; the run's errors.
int AnalyzeAndSync(const std::shared_ptr<TSyncTask>& job, const std::string& runFiles) {
    const TAnalysisOutcome outcome = Analyze(job, runFiles);
    EXPECT_EQ(outcome.End, TAnalysisEnd::Completed);
    TItemNode root;
    BuildChanges(*job, outcome, root);
    TFileSyncOptions options;
    options.Record = outcome.Record;
    options.CopiesAtOnce = 2;
    options.LeftFiles = outcome.Roots.Left->FileCount;
    options.RightFiles = outcome.Roots.Right->FileCount;
    QuietEvents events;
    TFileSync sync(root, events, *job, nullptr, options);
    sync.Wait();
    EXPECT_EQ(sync.FailureReason(), "");
    return sync.ErrorTotal();
}

TEST(SyncMatrix, EveryChangeOnEitherSideThroughTheEngine) {
    for (const test::TMatrixCase& c : test::MatrixCases())
        for (const bool onLeft : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (onLeft ? ", on the left" : ", on the right"));
            TTempTree t;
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
            ASSERT_EQ(AnalyzeAndSync(job, folder), 0) << "the first run";

            const test::TMatrixSides sides{onLeft ? left : right, onLeft ? right : left};
            const ino_t before = test::MatrixInode(sides.Other + "/f.txt");
            c.Change(sides);
            EXPECT_EQ(AnalyzeAndSync(job, folder), 0);
            EXPECT_EQ(test::MatrixListing(sides.This), c.ThisTree);
            EXPECT_EQ(test::MatrixListing(sides.Other), c.OtherTree);
            EXPECT_EQ(test::MatrixListing(sides.This + "/__Save__"), c.ThisSave);
            EXPECT_EQ(test::MatrixListing(sides.Other + "/__Save__"), c.OtherSave);
            if (c.RenamedOnOther) {
                EXPECT_EQ(test::MatrixInode(sides.Other + "/" + c.RenamedOnOther), before)
                    << "renamed, not copied";
            }

            const TAnalysisOutcome again = Analyze(job, folder);
            EXPECT_TRUE(again.RecordTrusted);
            TItemNode root;
            BuildChanges(*job, again, root);
            EXPECT_EQ(RowsLeft(root) == 0, c.Settled) << "the next run";
        }
}

} // namespace
} // namespace velmora
