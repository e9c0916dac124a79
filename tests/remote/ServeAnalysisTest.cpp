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

class TEvents : public IEngineEvents {
public:
    void ProgressInfo(std::int64_t, std::int64_t) override {}
    void FolderUnreachable(int side) override {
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

std::shared_ptr<TSyncTask> JobFor(const std::string& left, const std::string& right) {
    auto job = std::make_shared<TSyncTask>();
    job->LFolder.DeviceType = job->RFolder.DeviceType = 1;
    job->LFolder.FolerAllName = left;
    job->RFolder.FolerAllName = right;
    return job;
}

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
    TServeSession session;
    TEvents servedEvents;
    TSideSources sources;
    sources.Right = std::make_shared<TServeSideSource>(*session.client, job->RFolder.FolerAllName);
    const TAnalysisOutcome served = Analyze(job, servedEvents, sources);
    EXPECT_EQ(served.End, TAnalysisEnd::Completed) << name;
    EXPECT_TRUE(servedEvents.failed.empty()) << name;
    if (!served.Roots.Result || !local.Roots.Result)
        return {};
    const std::string rows = Rows(local);
    EXPECT_EQ(Rows(served), rows) << name;
    EXPECT_GT(local.Roots.Result->Children.size(), 0u) << name;
    return rows;
}

struct TTreeCase {
    const char* Name;
    std::function<void(TTempTree& left, TTempTree& right)> Make;
    std::function<void(TSyncTask& job)> Filter;
};

TEST(ServeAnalysis, TheServedSideGivesTheRowsOfTheLocalAnalysis) {
    constexpr std::time_t t = TTempTree::kDefaultTime;
    const TTreeCase cases[] = {
        {"files, folders, links, excluded and reserved names, a subfolder",
         [](TTempTree& l, TTempTree& r) {
             l.File("a.txt", "left a", t);
             r.File("a.txt", "right a, newer", t + 60);
             l.File("sub/b.txt", "b", t);
             r.File("sub/b.txt", "b", t);
             r.File("sub/deep/c.txt", "only right", t + 2);
             l.File("sub/deep/d.txt", "only left", t + 4);
             l.File("skip.tmp", "excluded");
             r.File("skip.tmp", "excluded too");
             r.File(".hidden", "hidden", t);
             r.File("__Save__/old.txt", "saved");
             r.File("deeper/__FileSync__/x", "reserved");
             r.File("sub/.velmora-tmp-0123456789abcdef", "a copy in progress");
             r.Folder("empty", t + 8);
             l.Folder("empty", t + 8);
             ASSERT_EQ(::symlink("a.txt", r.Path("link").c_str()), 0);
             ASSERT_EQ(::symlink("sub", r.Path("sublink").c_str()), 0);
             ASSERT_EQ(::symlink("/nowhere", l.Path("dangling").c_str()), 0);
         },
         [](TSyncTask& job) { job.ExcludeFilterr = {"*.tmp"}; }},
        {"an empty right side",
         [](TTempTree& l, TTempTree&) {
             l.File("x/y/z.txt", "z");
             l.File("w.txt", "w");
         },
         [](TSyncTask&) {}},
        {"path patterns, hidden files and size bounds",
         [](TTempTree& l, TTempTree& r) {
             for (TTempTree* side : {&l, &r}) {
                 side->File("sub/one.txt", "1");
                 side->File("sub/deep/two.txt", "22");
                 side->File("top.txt", std::string(5000, 'x'));
                 side->File(".dot", "hidden");
                 side->File("keep.c", "c");
             }
             r.File("keep.c", "changed", t + 30);
         },
         [](TSyncTask& job) {
             job.ExcludeFilterr = {"sub/*.txt"};
             job.ExcludeHiddenFile = 1;
             job.IncludeFilter.FileSizeMax = 1000;
         }},
    };
    for (const TTreeCase& c : cases) {
        TTempTree left("serve-left");
        TTempTree right("serve-right");
        c.Make(left, right);
        auto job = JobFor(left.Root(), right.Root());
        c.Filter(*job);
        const std::string rows = ExpectSameRows(job, c.Name);
        if (c.Name == cases[0].Name) {
            // What the first tree is there for: links listed, reserved and excluded names left out.
            for (const char* listed : {"/link code2", "/sublink code2", "/dangling code1", "/.hidden code2",
                                       "/sub/deep/c.txt code2", "/empty code0"})
                EXPECT_NE(rows.find(listed), std::string::npos) << listed << "\n" << rows;
            for (const char* absent : {"skip.tmp", "__Save__", "__FileSync__", ".velmora-tmp-"})
                EXPECT_EQ(rows.find(absent), std::string::npos) << absent << "\n" << rows;
        }
    }
}

TEST(ServeAnalysis, TheMatrixTreesGiveTheRowsOfTheLocalAnalysis) {
    for (const test::TMatrixCase& c : test::MatrixCases()) {
        TTempTree left("serve-left");
        TTempTree right("serve-right");
        test::MakeMatrixBase(left.Root(), right.Root());
        c.Change({right.Root(), left.Root()}); // the served side is the one that changed
        auto job = JobFor(left.Root(), right.Root());
        job->Conflicts = c.Conflicts;
        job->IsDeleteFile = c.Deletions ? 1 : 0;
        ExpectSameRows(job, c.Name);
    }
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
        sources.Right = std::make_shared<TServeSideSource>(*session.client, right.Root());
        const TAnalysisOutcome outcome = Analyze(job, events, sources);
        ASSERT_EQ(outcome.End, TAnalysisEnd::Completed) << run;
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
