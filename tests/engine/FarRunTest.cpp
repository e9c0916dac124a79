// SPDX-License-Identifier: GPL-3.0-or-later
// A run with a side on another machine: its sides opened off the owner's thread, the opening's
// failures and Cancel, the keep-alive while the run goes, the connections let go at its end.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "engine/UFileOper.h"
#include "engine/URunController.h"
#include "engine/UWinFile.h"
#include "tests/common/TempTree.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::TTempTree;

// A far side scanned from a local folder; the test counts its keep-alives and sees it go.
class TFakeFarSource : public ISideSource {
public:
    explicit TFakeFarSource(std::string folder) : folder_(std::move(folder)) {}
    bool Reachable() override { return true; }
    TStatus Scan(const TSyncTask& job, TFileAttri& root, TUnreadableFolders& unreadable,
                 const std::atomic<bool>& cancelled) override {
        // A slow far side: the scan lasts until enough keep-alives went out (or the run stops).
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (keepAlives.load() < holdUntilKeepAlives && !cancelled.load() &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(2ms);
        TFolderSource side;
        side.DeviceType = 1;
        side.FolerAllName = folder_;
        ScanSide(side, root, TBeenTortured(job), &unreadable);
        return {};
    }
    std::atomic<int> keepAlives{0};
    int holdUntilKeepAlives = 0;

private:
    std::string folder_;
};

// A far folder that refuses everything: the rows of a synchronisation through it fail.
class TRefusingFarFolder : public IFarFolder {
public:
    std::string Where() const override { return "ssh://far/R"; }
    bool KnowsInodes() const override { return true; }
    TResult<TFarEntry> Stat(const std::string& path) override { return No(path); }
    TResult<std::string> Read(const std::string& path, std::uint64_t, std::uint32_t,
                              const TFileIdentity&) override {
        return No(path);
    }
    TResult<TCreated> Create(const std::string& path, std::uint32_t) override { return No(path); }
    TStatus Write(std::uint32_t, std::uint64_t, const std::string&) override { return No(""); }
    TResult<TFarFile> Commit(const TCommitRequest&) override { return No(""); }
    TStatus Abort(std::uint32_t) override { return No(""); }
    TStatus MakeFolder(const std::string& path, std::uint32_t) override { return No(path); }
    TStatus RemoveEmptyFolder(const std::string& path) override { return No(path); }
    TStatus Rename(const std::string& from, const std::string&, const TFileIdentity&) override {
        return No(from);
    }
    TStatus Remove(const std::string& path, const TFileIdentity&) override { return No(path); }
    TResult<std::string> MoveToSave(const std::string& path, const TFileIdentity&) override {
        return No(path);
    }
    TStatus SetMeta(const TSetMeta& request) override { return No(request.Path); }
    TStatus Lock() override { return {}; }

private:
    static TError No(const std::string& path) { return TextError("the connection is gone", path, EIO); }
};

// The owner of a run whose right side is far: the opener is the test's.
class TFarOwner : public IRunObserver, public IEngineEvents {
public:
    TFarOwner() {
        tree.File("L/a.txt", "a");
        tree.File("R/b.txt", "b");
        job->SyncName = "far";
        job->LFolder.DeviceType = 1;
        job->LFolder.FolerAllName = tree.Path("L");
        // The far side's folder stands in a local one here; the run reaches it only through the
        // sides its opener gives.
        job->RFolder.DeviceType = 3;
        job->RFolder.FolerAllName = tree.Path("R");
    }

    void Start(TFarSidesOpener open) {
        TRunOptions options;
        options.Post = [this](std::function<void()> step) { queue.Post(std::move(step)); };
        options.Check = [](const TSyncTask&) { return TStatus(); };
        options.OpenFarSides = std::move(open);
        run = std::make_unique<TRunController>(*this, *this, std::move(options));
        run->BindJob(job);
    }
    void WaitIdle() {
        queue.RunUntil([this] { return !run->IsBusy(); });
    }

    // A far side through the test's source, which the test keeps a weak eye on.
    TFarSidesOpener FakeOpener(int holdUntilKeepAlives = 0, std::shared_ptr<IFarFolder> folder = {}) {
        return [this, holdUntilKeepAlives, folder](const TSyncTask&,
                                                   const std::atomic<bool>&) -> TResult<TFarSides> {
            auto source = std::make_shared<TFakeFarSource>(tree.Path("R"));
            source->holdUntilKeepAlives = holdUntilKeepAlives;
            {
                std::lock_guard lock(openedLock);
                openedOn = std::this_thread::get_id();
                opened = source;
            }
            TFarSides sides;
            sides.Sources.Right = source;
            sides.RightFar = folder;
            sides.KeepAlive = [raw = source.get()] { ++raw->keepAlives; };
            sides.KeepAliveMilliseconds = 5;
            return sides;
        };
    }

    // IRunObserver
    void ReplaceRows(const std::function<void(TItemNode&)>& build) override { build(run->RootRow()); }
    void RowsReady(const TAnalysisOutcome&, bool) override { ++rowsReady; }
    void AnalysisFailed(const TAnalysisOutcome& analysis) override { failures.push_back(analysis.Failure); }
    void SyncEnded(const TSyncTotals& t) override { totals.push_back(t); }
    // IEngineEvents
    void ProgressInfo(std::int64_t, std::int64_t) override {}
    void FolderUnreachable(int side) override { unreachable = side; }
    void FileResult(const TFileResult& result) override {
        std::lock_guard lock(resultsLock);
        resultRows.push_back(result.Row);
    }
    void RunFailed(const std::string& reason) override {
        std::lock_guard lock(resultsLock);
        runFailures.push_back(reason);
    }

    TTempTree tree{"farrun"};
    std::shared_ptr<TSyncTask> job = std::make_shared<TSyncTask>();
    TRunQueue queue;
    std::unique_ptr<TRunController> run;
    // Written on the run's thread while the test may be looking.
    std::mutex openedLock;
    std::thread::id openedOn;
    std::weak_ptr<TFakeFarSource> opened;
    std::shared_ptr<TFakeFarSource> Opened() {
        std::lock_guard lock(openedLock);
        return opened.lock();
    }
    int rowsReady = 0;
    int unreachable = 0;
    std::vector<TError> failures;
    std::vector<TSyncTotals> totals;
    std::mutex resultsLock;
    std::vector<TItemNode*> resultRows;
    std::vector<std::string> runFailures;
};

TEST(FarRun, TheAnalysisScansTheFarSideThroughWhatTheOpenerGaveOnAThreadOfItsOwn) {
    TFarOwner owner;
    owner.Start(owner.FakeOpener());
    owner.run->Analyze();
    EXPECT_EQ(owner.run->State(), TRunState::Analysing); // the owner never waited for the opening
    owner.WaitIdle();
    ASSERT_EQ(owner.run->State(), TRunState::Analysed);
    EXPECT_NE(owner.openedOn, std::this_thread::get_id());
    EXPECT_EQ(owner.rowsReady, 1);
    const TFileAttri& result = *owner.run->LastAnalysis().Roots.Result;
    EXPECT_EQ(result.LeftChanges, 1);  // a.txt
    EXPECT_EQ(result.RightChanges, 1); // b.txt, seen through the far source
    // The run is over: its connection is gone with it.
    EXPECT_TRUE(owner.opened.expired());
}

TEST(FarRun, KeepAlivesGoOutWhileALongAnalysisRuns) {
    TFarOwner owner;
    owner.Start(owner.FakeOpener(/*holdUntilKeepAlives=*/3));
    owner.run->Analyze();
    const std::shared_ptr<TFakeFarSource> source = [&] {
        for (int i = 0; i < 2000 && !owner.Opened(); ++i)
            std::this_thread::sleep_for(1ms);
        return owner.Opened();
    }();
    owner.WaitIdle();
    ASSERT_TRUE(source);
    EXPECT_GE(source->keepAlives.load(), 3);
    EXPECT_EQ(owner.run->State(), TRunState::Analysed);
}

TEST(FarRun, AnOpeningThatFailsEndsTheAnalysisWithItsLineAndNoRows) {
    TFarOwner owner;
    owner.Start([](const TSyncTask&, const std::atomic<bool>&) -> TResult<TFarSides> {
        return TextError("The host key of nas:22 has changed (known: SHA256:a; now: SHA256:b)", {}, EPERM);
    });
    owner.run->Analyze();
    owner.WaitIdle();
    EXPECT_EQ(owner.run->State(), TRunState::Idle);
    ASSERT_EQ(owner.failures.size(), 1u);
    EXPECT_EQ(owner.failures[0].Message(),
              "The host key of nas:22 has changed (known: SHA256:a; now: SHA256:b)");
    EXPECT_EQ(owner.rowsReady, 0);
}

TEST(FarRun, CancelEndsAnOpeningThatWaitsForADeadHost) {
    TFarOwner owner;
    std::atomic<bool> waiting{false};
    owner.Start([&](const TSyncTask&, const std::atomic<bool>& cancelled) -> TResult<TFarSides> {
        waiting = true;
        const auto until = std::chrono::steady_clock::now() + 15s; // the connect timeout
        while (!cancelled.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        return TextError("Connecting to nas:22 was cancelled", {}, ECANCELED);
    });
    owner.run->Analyze();
    while (!waiting.load())
        std::this_thread::sleep_for(1ms);
    const auto cancelledAt = std::chrono::steady_clock::now();
    owner.run->Cancel();
    EXPECT_EQ(owner.run->State(), TRunState::CancellingAnalysis);
    owner.WaitIdle();
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 5s);
    EXPECT_EQ(owner.run->State(), TRunState::Idle);
    ASSERT_EQ(owner.failures.size(), 1u);
    EXPECT_EQ(owner.failures[0].Errno, ECANCELED);
}

TEST(FarRun, RetireEndsAnOpeningAtOnce) {
    auto owner = std::make_unique<TFarOwner>();
    std::atomic<bool> waiting{false};
    owner->Start([&](const TSyncTask&, const std::atomic<bool>& cancelled) -> TResult<TFarSides> {
        waiting = true;
        while (!cancelled.load())
            std::this_thread::sleep_for(1ms);
        return TextError("cancelled", {}, ECANCELED);
    });
    owner->run->Analyze();
    while (!waiting.load())
        std::this_thread::sleep_for(1ms);
    owner->run->Retire(); // joins the worker: returns only because the opening saw the stop flag
    EXPECT_EQ(owner->run->State(), TRunState::Retired);
}

TEST(FarRun, ASynchronisationRefusesAFarSideItCannotWrite) {
    TFarOwner owner;
    owner.Start(owner.FakeOpener()); // gives no far folder to write through
    owner.run->Analyze();
    owner.WaitIdle();
    ASSERT_EQ(owner.run->State(), TRunState::Analysed);
    owner.run->Sync();
    owner.WaitIdle();
    ASSERT_EQ(owner.totals.size(), 1u);
    EXPECT_FALSE(owner.totals[0].Ended.Ok());
    EXPECT_EQ(owner.totals[0].Errors, 1); // never a run without errors
    EXPECT_FALSE(owner.totals[0].Cancelled);
    ASSERT_EQ(owner.runFailures.size(), 1u);
    EXPECT_EQ(owner.runFailures[0], "Cannot synchronise: " + owner.tree.Path("R") +
                                        " is a folder over SSH, which this Velmora cannot write yet.");
    EXPECT_TRUE(owner.resultRows.empty());
    EXPECT_TRUE(owner.opened.expired());
}

TEST(FarRun, TheRowsOfAFarSynchronisationComeBackAsTheOwnersRows) {
    TFarOwner owner;
    owner.Start(owner.FakeOpener(0, std::make_shared<TRefusingFarFolder>()));
    owner.run->Analyze();
    owner.WaitIdle();
    ASSERT_EQ(owner.run->State(), TRunState::Analysed);
    std::set<TItemNode*> ownersRows;
    ForEachFileRow(owner.run->RootRow(), [&](TItemNode& row) { ownersRows.insert(&row); });
    ASSERT_EQ(ownersRows.size(), 2u);
    owner.run->Sync();
    owner.WaitIdle();
    EXPECT_EQ(owner.run->State(), TRunState::Synchronised);
    // Each planned row is reported once, as the owner's own row (the run planned from a copy).
    std::lock_guard lock(owner.resultsLock);
    EXPECT_EQ(std::set<TItemNode*>(owner.resultRows.begin(), owner.resultRows.end()), ownersRows);
    EXPECT_EQ(owner.resultRows.size(), 2u);
    EXPECT_TRUE(owner.opened.expired());
}

} // namespace
} // namespace velmora
