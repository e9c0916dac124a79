// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis with its right side scanned by a child `velmora-cli serve --stdio`: the same rows as
// the local analysis, tree by tree; an unreachable far folder; a helper that died.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <unistd.h>

#include "engine/UFileAnalyze.h"
#include "tests/common/SyncMatrix.h"
#include "tests/common/TempTree.h"
#include "tests/remote/AnalysisRows.h"
#include "tests/remote/ServeFixture.h"

namespace velmora {
namespace {

using test::TServeSession;
using test::TTempTree;

// Checks that an analysis gives the same rows whether the right folder is read locally or through
// a session to a child process. The shared tree helpers get ExpectSameRows as a callback, and it
// runs both analyses for a job and compares them. The remaining tests build the remote source
// themselves, to reuse one session, to name a folder that does not exist, or to kill the child
// before the scan. TEvents collects what the engine reports, and the tests read it after Analyze
// has returned.
class TEvents : public IEngineEvents {
public:
    void ProgressInfo(std::int64_t, std::int64_t) override {}
    void FolderUnreachable(int side) override {
        // Guards both vectors while an analysis runs. The tests read them without the lock, once
        // Analyze is done.
        std::lock_guard lock(mutex);
        unreachable.push_back(side);
    }
    void FileResult(const TFileResult&) override {}
    void RunFailed(const std::string& reason) override {
        std::lock_guard lock(mutex);
        failed.push_back(reason);
    }
    std::mutex mutex;
    std::vector<int> unreachable;
    std::vector<std::string> failed;
};

using test::JobFor;

// The sources are taken by value, so a caller that passes a named object keeps its own reference
// to the side source.
TAnalysisOutcome Analyze(const std::shared_ptr<TSyncTask>& job, IEngineEvents& events, TSideSources sources) {
    return test::AnalyzeWith(job, events, std::move(sources));
}

using test::Rows;

// The local analysis, then the same with the right side served by a child helper.
// Gives the rows.
std::string ExpectSameRows(const std::shared_ptr<TSyncTask>& job, const std::string& name) {
    TEvents localEvents;
    const TAnalysisOutcome local = Analyze(job, localEvents, {});
    EXPECT_EQ(local.End, TAnalysisEnd::Completed) << name;
    // Starts the child and says hello; it throws if either fails. It is declared before the
    // sources, so it is destroyed after them and the client outlives the local reference to the
    // source that uses it.
    TServeSession session;
    TEvents servedEvents;
    TSideSources sources;
    sources.Right = std::make_shared<TServeSideSource>(*session.client, job->RFolder.FolerAllName);
    const TAnalysisOutcome served = Analyze(job, servedEvents, sources);
    EXPECT_EQ(served.End, TAnalysisEnd::Completed) << name;
    EXPECT_TRUE(servedEvents.failed.empty()) << name;
    // The EXPECT checks above do not stop the function, and ASSERT cannot be used where a value is
    // returned, so a missing tree has to leave here, before Result is dereferenced.
    if (!served.Roots.Result || !local.Roots.Result)
        return {};
    const std::string rows = Rows(local);
    EXPECT_EQ(Rows(served), rows) << name;
    // Two empty trees would also compare equal; at least one child of the root shows that there
    // was something to compare.
    EXPECT_GT(local.Roots.Result->Children.size(), 0u) << name;
    return rows;
}

TEST(ServeAnalysis, TheServedSideGivesTheRowsOfTheLocalAnalysis) {
    test::ExpectTheTreesOfTheLocalAnalysis("serve", ExpectSameRows);
}

TEST(ServeAnalysis, TheMatrixTreesGiveTheRowsOfTheLocalAnalysis) {
    test::ExpectTheMatrixTreesOfTheLocalAnalysis("serve", ExpectSameRows);
}

TEST(ServeAnalysis, OneSessionServesOneAnalysisAfterAnother) {
    TTempTree left("serve-left");
    TTempTree right("serve-right");
    left.File("a.txt", "a");
    right.File("b.txt", "b");
    auto job = JobFor(left.Root(), right.Root());
    TServeSession session;
    for (int run = 0; run < 2; ++run) {
        TEvents events;
        TSideSources sources;
        // Each run gets a new source on the same client, so the second scan follows the first
        // within one session.
        sources.Right = std::make_shared<TServeSideSource>(*session.client, right.Root());
        const TAnalysisOutcome outcome = Analyze(job, events, sources);
        ASSERT_EQ(outcome.End, TAnalysisEnd::Completed) << run;
        // Run 0 sees a.txt and b.txt, 2 children. The c.txt written after it makes 3 for run 1,
        // which shows that the second run scans the folder again and does not repeat the first
        // answer.
        EXPECT_EQ(outcome.Roots.Result->Children.size(), 2u + static_cast<unsigned>(run)) << run;
        right.File("c.txt", "c");
    }
    // Another root is not this session's.
    TServeSideSource other(*session.client, left.Root());
    EXPECT_FALSE(other.Reachable());
}

TEST(ServeAnalysis, AFarFolderThatIsNotThereIsUnreachable) {
    TTempTree left("serve-left");
    left.File("a.txt", "a");
    auto job = JobFor(left.Root(), left.Path("missing"));
    TServeSession session;
    TEvents events;
    TSideSources sources;
    sources.Right = std::make_shared<TServeSideSource>(*session.client, job->RFolder.FolerAllName);
    const TAnalysisOutcome outcome = Analyze(job, events, sources);
    EXPECT_EQ(outcome.End, TAnalysisEnd::Unreachable);
    EXPECT_EQ(outcome.UnreachableSide, 2);
    // Comparing the whole vector also checks that the right side is reported once and the left
    // side not at all.
    EXPECT_EQ(events.unreachable, std::vector<int>{2});
}

TEST(ServeAnalysis, AHelperThatDiedEndsTheAnalysisWithItsError) {
    TTempTree left("serve-left");
    TTempTree right("serve-right");
    left.File("a.txt", "a");
    right.File("b.txt", "b");
    auto job = JobFor(left.Root(), right.Root());
    TServeSession session;
    auto source = std::make_shared<TServeSideSource>(*session.client, right.Root());
    // Asked while the child is still alive, so that its death shows up later as a failed analysis
    // and not as an unreachable folder.
    ASSERT_TRUE(source->Reachable());
    ::kill(session.stream->Pid(), SIGKILL);
    TEvents events;
    TSideSources sources;
    sources.Right = source;
    const TAnalysisOutcome outcome = Analyze(job, events, sources);
    EXPECT_EQ(outcome.End, TAnalysisEnd::Failed);
    EXPECT_FALSE(outcome.Roots.Result);
    EXPECT_TRUE(events.failed.empty()); // the outcome says why, as for any failed analysis
    EXPECT_NE(outcome.Failure.Message().find("ended the session"), std::string::npos)
        << outcome.Failure.Message();
}

} // namespace
} // namespace velmora
