// SPDX-License-Identifier: GPL-3.0-or-later
// The run of one job: the transition table walked, and the steps it names.
#include "engine/URunController.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "engine/UFileSync.h"

namespace velmora {

namespace {

class TAnalysisWorker : public IRunWorker {
public:
    TAnalysisWorker(std::shared_ptr<TSyncTask> job, IEngineEvents& events, TRunWorkers::TAnalysisDone done,
                    const std::string& runFilesFolder, TSideSources sources = {})
        : analysis_(std::move(job), events, std::move(done), 0, runFilesFolder, std::move(sources)) {}

private:
    TFileAnalyze analysis_;
};

class TSyncWorker : public IRunWorker {
public:
    TSyncWorker(TItemNode& root, IEngineEvents& events, TSyncTask& job, TRunWorkers::TSyncDone done,
                TFileSyncOptions options)
        : sync_(
              root, events, job,
              [&job, done = std::move(done)](TFileSync& sync) {
                  TSyncTotals totals;
                  totals.Copied = sync.CopiedTotal();
                  totals.Errors = sync.ErrorTotal();
                  totals.RowsDone = sync.RowCounter();
                  totals.Cancelled = job.Cancelled.load();
                  if (!sync.FailureReason().empty())
                      totals.Ended = TextError(sync.FailureReason());
                  done(totals);
              },
              options) {}

private:
    TFileSync sync_;
};

// A run with sides on other machines. Its own thread opens them, so that the owner's thread
// never waits for a far host (Cancel reaches the opening through the job's stop flag); then it
// starts the run on them, says a word on the connections every so often while the run goes (a
// long comparison, a large copy) and lets them go, closing them, once the run has ended.
class TFarRunWorker : public IRunWorker {
public:
    // Starts the run on the open sides; `ended` is called once, after the run's completion step.
    using TStart = std::function<std::unique_ptr<IRunWorker>(TFarSides& sides, std::function<void()> ended)>;
    // The sides could not be opened: why, as one line.
    using TFailed = std::function<void(const TError& why)>;

    TFarRunWorker(std::shared_ptr<TSyncTask> job, TFarSidesOpener open, TStart start, TFailed failed)
        : thread_([this, job = std::move(job), open = std::move(open), start = std::move(start),
                   failed = std::move(failed)] { Run(*job, open, start, failed); }) {}
    ~TFarRunWorker() override { thread_.join(); }

private:
    void Run(TSyncTask& job, const TFarSidesOpener& open, const TStart& start, const TFailed& failed) {
        TResult<TFarSides> opened = [&]() -> TResult<TFarSides> {
            try {
                return open(job, job.Cancelled);
            } catch (...) {
                return TextError(WhyRunStopped("connection", std::current_exception()));
            }
        }();
        if (!opened) {
            failed(opened.Error());
            return;
        }
        TFarSides sides = std::move(opened).Value();
        std::unique_ptr<IRunWorker> run = start(sides, [this] {
            std::lock_guard lock(lock_);
            ended_ = true;
            endedSignal_.notify_all();
        });
        if (run) {
            const auto every = std::chrono::milliseconds(std::max(1, sides.KeepAliveMilliseconds));
            std::unique_lock lock(lock_);
            while (!endedSignal_.wait_for(lock, every, [this] { return ended_; })) {
                if (!sides.KeepAlive)
                    continue;
                lock.unlock();
                sides.KeepAlive();
                lock.lock();
            }
        }
        run.reset(); // joins the run's own thread before its sides go
    }

    std::mutex lock_;
    std::condition_variable endedSignal_;
    bool ended_ = false;
    std::thread thread_; // last: the members above exist before it starts
};

// The rows a synchronisation with a far side plans from: a copy made on the owner's thread, so
// that the run's own thread reads them while the owner goes on changing its rows (clicks on the
// cells) as it may during any synchronisation. Each outcome names the owner's row again.
class TRowsCopy {
public:
    explicit TRowsCopy(const TItemNode& rows) { Copy(rows, root_); }
    TItemNode& Root() { return root_; }
    TItemNode* OwnersRow(TItemNode* copy) const {
        const auto found = owners_.find(copy);
        return found == owners_.end() ? nullptr : found->second;
    }

private:
    void Copy(const TItemNode& from, TItemNode& to) {
        to.data = from.data;
        owners_.emplace(&to, const_cast<TItemNode*>(&from));
        to.children.reserve(from.children.size());
        for (const auto& child : from.children)
            Copy(*child, *to.AddChild());
    }
    TItemNode root_;
    std::unordered_map<const TItemNode*, TItemNode*> owners_;
};

// The events of a run on copied rows, handed on with the owner's rows in them.
class TRowsCopyEvents : public IEngineEvents {
public:
    TRowsCopyEvents(IEngineEvents& owner, const TRowsCopy& rows) : owner_(owner), rows_(rows) {}
    void ProgressInfo(std::int64_t wParam, std::int64_t lParam) override {
        owner_.ProgressInfo(wParam, lParam);
    }
    void FolderUnreachable(int side) override { owner_.FolderUnreachable(side); }
    void FileResult(const TFileResult& result) override {
        TFileResult owners = result;
        owners.Row = result.Row ? rows_.OwnersRow(result.Row) : nullptr;
        owner_.FileResult(owners);
    }
    void WaitingForRoot(const std::string& root) override { owner_.WaitingForRoot(root); }
    void RootNotLocked(const std::string& root, const std::string& reason) override {
        owner_.RootNotLocked(root, reason);
    }
    void FolderUnreadable(const std::string& path, const std::string& reason) override {
        owner_.FolderUnreadable(path, reason);
    }
    void RunFailed(const std::string& reason) override { owner_.RunFailed(reason); }
    void RecordNotUsed(const std::string& line) override { owner_.RecordNotUsed(line); }

private:
    IEngineEvents& owner_;
    const TRowsCopy& rows_;
};

// A synchronisation on copied rows: the copy and its events live as long as the run.
class TRowsCopySyncWorker : public IRunWorker {
public:
    TRowsCopySyncWorker(std::unique_ptr<TRowsCopy> rows, IEngineEvents& owner, TSyncTask& job,
                        TRunWorkers::TSyncDone done, TFileSyncOptions options)
        : rows_(std::move(rows)), events_(owner, *rows_),
          sync_(std::make_unique<TSyncWorker>(rows_->Root(), events_, job, std::move(done),
                                              std::move(options))) {}
    ~TRowsCopySyncWorker() override { sync_.reset(); } // the run goes before its rows and events

private:
    std::unique_ptr<TRowsCopy> rows_;
    TRowsCopyEvents events_;
    std::unique_ptr<TSyncWorker> sync_;
};

// The line of a far side the synchronisation cannot write.
std::string FarSideNotWritable(const TSyncTask& job, bool left) {
    return "Cannot synchronise: " + (left ? job.LFolder : job.RFolder).FolerAllName +
           " is a folder over SSH, which this Velmora cannot write yet.";
}

} // namespace

std::optional<TRunTransition> FindRunTransition(TRunState from, TRunInput input) {
    for (const TRunTransition& t : kRunTransitions)
        if (t.From == from && t.Input == input)
            return t;
    return std::nullopt;
}

TRunCommands CommandsOf(TRunState state) {
    switch (state) {
    case TRunState::Idle:
    case TRunState::Synchronised:
        return {true, false, false};
    case TRunState::CheckFailed:
    case TRunState::Analysing:
    case TRunState::Synchronising:
        return {false, false, true};
    case TRunState::CancellingAnalysis:
    case TRunState::CancellingSync:
        // Analyze is taken at once and starts when the cancelled run has ended.
        return {true, false, false};
    case TRunState::Analysed:
        return {true, true, false};
    case TRunState::Retired:
        return {false, false, false};
    }
    return {};
}

bool IsBusyState(TRunState state) {
    return state == TRunState::Analysing || state == TRunState::CancellingAnalysis ||
           state == TRunState::Synchronising || state == TRunState::CancellingSync;
}

TRunController::TRunController(IEngineEvents& events, IRunObserver& observer, TRunOptions options)
    : events_(events), observer_(observer), options_(std::move(options)),
      root_(std::make_unique<TItemNode>()) {
    if (!options_.Workers.StartAnalysis)
        options_.Workers.StartAnalysis = [folder = options_.RunFilesFolder, open = options_.OpenFarSides](
                                             std::shared_ptr<TSyncTask> job, IEngineEvents& sink,
                                             TRunWorkers::TAnalysisDone done) -> std::unique_ptr<IRunWorker> {
            if (!open || !HasFarSide(*job))
                return std::make_unique<TAnalysisWorker>(std::move(job), sink, std::move(done), folder);
            auto shared = std::make_shared<TRunWorkers::TAnalysisDone>(std::move(done));
            return std::make_unique<TFarRunWorker>(
                job, open,
                [job, &sink, shared, folder](TFarSides& sides, std::function<void()> ended) {
                    return std::make_unique<TAnalysisWorker>(
                        job, sink,
                        [shared, ended = std::move(ended)](TAnalysisOutcome&& outcome) {
                            (*shared)(std::move(outcome));
                            ended();
                        },
                        folder, sides.Sources);
                },
                [shared](const TError& why) {
                    TAnalysisOutcome failed;
                    failed.End = TAnalysisEnd::Failed;
                    failed.Failure = why;
                    (*shared)(std::move(failed));
                });
        };
    if (!options_.Workers.StartSync) {
        options_.Workers.StartSync = [this](TItemNode& root, IEngineEvents& sink, TSyncTask& job,
                                            TRunWorkers::TSyncDone done) -> std::unique_ptr<IRunWorker> {
            // The record and the file counts of the analysis whose rows are synchronised.
            TFileSyncOptions syncOptions;
            syncOptions.RootsLocked = options_.RootsLocked;
            syncOptions.Record = analysis_.Record;
            syncOptions.LeftFiles = analysis_.Roots.Left ? analysis_.Roots.Left->FileCount : 0;
            syncOptions.RightFiles = analysis_.Roots.Right ? analysis_.Roots.Right->FileCount : 0;
            syncOptions.AllowMassDeletion = options_.AllowMassDeletion;
            syncOptions.LeftFar = options_.LeftFar;
            syncOptions.RightFar = options_.RightFar;
            if (!options_.OpenFarSides || !HasFarSide(job))
                return std::make_unique<TSyncWorker>(root, sink, job, std::move(done), syncOptions);
            auto shared = std::make_shared<TRunWorkers::TSyncDone>(std::move(done));
            auto rows = std::make_shared<std::unique_ptr<TRowsCopy>>(std::make_unique<TRowsCopy>(root));
            const auto fail = [&sink, shared, &job](const std::string& why) {
                if (!job.Cancelled.load()) // a cancelled run says so in its totals' line
                    sink.RunFailed(why);
                TSyncTotals totals;
                totals.Cancelled = job.Cancelled.load();
                totals.Errors = totals.Cancelled ? 0 : 1; // the side not reached: the run's one error
                totals.Ended = TextError(why);
                (*shared)(totals);
            };
            return std::make_unique<TFarRunWorker>(
                runJob_, options_.OpenFarSides,
                [&sink, &job, shared, rows, syncOptions,
                 fail](TFarSides& sides, std::function<void()> ended) -> std::unique_ptr<IRunWorker> {
                    for (const bool left : {true, false}) {
                        if (IsFarSide(left ? job.LFolder : job.RFolder) &&
                            !(left ? sides.LeftFar : sides.RightFar)) {
                            fail(FarSideNotWritable(job, left));
                            return nullptr;
                        }
                    }
                    TFileSyncOptions far = syncOptions;
                    far.LeftFar = sides.LeftFar;
                    far.RightFar = sides.RightFar;
                    return std::make_unique<TRowsCopySyncWorker>(
                        std::move(*rows), sink, job,
                        [shared, ended = std::move(ended)](const TSyncTotals& totals) {
                            (*shared)(totals);
                            ended();
                        },
                        std::move(far));
                },
                [fail](const TError& why) { fail(why.Message()); });
        };
    }
}

TRunController::~TRunController() {
    // The observer may be partly gone already: retire without telling it.
    if (state_ == TRunState::Retired)
        return;
    state_ = TRunState::Retired;
    Do(TRunStep::Retire);
}

void TRunController::BindJob(std::shared_ptr<TSyncTask> job) {
    if (state_ == TRunState::Retired)
        return;
    syncAfterStart_ = false;
    job_ = std::move(job);
    period_ = 0;
    minuteCount_ = 0;
    periodDue_ = false;
    if (!job_)
        return;
    // A run already under way is not doubled (the table ignores Analyze while busy).
    if (IsOn(job_->StartAnalyze))
        Analyze();
    if (IsOn(job_->StartSync))
        syncAfterStart_ = true;
    syncAfterPeriod_ = false;
    if (IsOn(job_->PeriodAnalyze))
        period_ = std::max(0, job_->Hours) * 60 + std::max(0, job_->minutes);
}

void TRunController::AnalyzeThenSync() {
    if (IsBusy() || !job_)
        return;
    syncAfterAnalysis_ = true;
    Analyze();
    if (state_ != TRunState::Analysing)
        syncAfterAnalysis_ = false;
}

void TRunController::TakeAnalysis(TAnalysisOutcome&& outcome) {
    if (IsBusy() || !job_ || state_ == TRunState::Retired)
        return;
    runJob_ = job_;
    state_ = TRunState::Analysing;
    observer_.StateChanged(state_);
    AnalysisEnded(std::move(outcome));
}

void TRunController::PeriodTick() {
    if (!job_ || period_ <= 0 || state_ == TRunState::Retired)
        return;
    if (++minuteCount_ >= period_) {
        minuteCount_ = 0;
        periodDue_ = true;
    }
    if (periodDue_)
        Fire(TRunInput::PeriodDue);
}

void TRunController::Fire(TRunInput input) {
    const bool starts =
        input == TRunInput::Analyze || input == TRunInput::Sync || input == TRunInput::PeriodDue;
    if (starts && !job_)
        return;
    const std::optional<TRunTransition> t = FindRunTransition(state_, input);
    if (!t)
        return;
    const bool changed = t->To != state_;
    state_ = t->To;
    if (changed)
        observer_.StateChanged(state_);
    Do(t->Step);
}

void TRunController::Do(TRunStep step) {
    switch (step) {
    case TRunStep::Nothing:
        break;
    case TRunStep::ForgetAutomatic:
        ForgetAutomatic();
        break;
    case TRunStep::StartAnalysis:
        StartAnalysisStep();
        break;
    case TRunStep::StartPeriodic:
        periodDue_ = false;
        StartAnalysisStep();
        if (state_ == TRunState::Analysing && IsOn(job_->PeriodSync))
            syncAfterPeriod_ = true;
        break;
    case TRunStep::DueAfterRun:
        break; // periodDue_ stays set: the first tick after the run starts it
    case TRunStep::AnalyzeAfterEnd:
        analyzeAfterEnd_ = true;
        break;
    case TRunStep::StopRun:
        if (runJob_)
            runJob_->Cancelled.store(true);
        ForgetAutomatic();
        break;
    case TRunStep::TakeRows: {
        BuildRowsStep(false);
        // A stop flag raised after the comparison's last poll still stops what would follow.
        const bool autoSync =
            (syncAfterStart_ || syncAfterPeriod_ || syncAfterAnalysis_) && !runJob_->Cancelled.load();
        syncAfterStart_ = syncAfterPeriod_ = syncAfterAnalysis_ = false;
        if (IsOn(runJob_->LogoffAnalyze)) {
            // The power-off waits for the synchronisation that follows, never cutting a copy short.
            if (autoSync)
                powerOffAfterSync_ = true;
            else if (options_.PowerOff)
                options_.PowerOff();
        }
        if (autoSync)
            Fire(TRunInput::Sync);
        else
            AfterEnd();
        break;
    }
    case TRunStep::TakePartialRows:
        ForgetAutomatic();
        BuildRowsStep(true);
        AfterEnd();
        break;
    case TRunStep::DropRows:
        ForgetAutomatic();
        unreadable_ = 0;
        allViewRows_ = true; // no rows to add to
        observer_.ReplaceRows([this](TItemNode& root) { ResetTree(root, *runJob_); });
        observer_.AnalysisFailed(analysis_);
        AfterEnd();
        break;
    case TRunStep::StartSync:
        StartSyncStep();
        break;
    case TRunStep::Totals:
        TotalsStep(false);
        break;
    case TRunStep::CancelledTotals:
        TotalsStep(true);
        break;
    case TRunStep::Retire:
        ++runNumber_; // the ends still to come are dropped
        if (runJob_)
            runJob_->Cancelled.store(true);
        ForgetAutomatic();
        analyzeAfterEnd_ = false;
        periodDue_ = false;
        period_ = 0;
        worker_.reset(); // the workers never wait for the owner, so this ends at their next poll
        break;
    }
}

void TRunController::ForgetAutomatic() {
    syncAfterStart_ = false;
    syncAfterPeriod_ = false;
    syncAfterAnalysis_ = false;
    powerOffAfterSync_ = false;
}

void TRunController::AfterEnd() {
    if (!analyzeAfterEnd_)
        return;
    analyzeAfterEnd_ = false;
    Fire(TRunInput::Analyze);
}

void TRunController::StartAnalysisStep() {
    const TStatus check = options_.Check ? options_.Check(*job_) : CheckJob(*job_);
    if (!check) {
        observer_.CheckRefused(check.Error());
        Fire(TRunInput::CheckRefused);
        return;
    }
    runJob_ = job_;
    runJob_->Cancelled.store(false);
    const std::uint64_t run = ++runNumber_;
    observer_.AnalysisStarted();
    worker_ = options_.Workers.StartAnalysis(runJob_, events_, [this, run](TAnalysisOutcome&& outcome) {
        auto ended = std::make_shared<TAnalysisOutcome>(std::move(outcome));
        options_.Post([this, run, ended] {
            if (run == runNumber_)
                AnalysisEnded(std::move(*ended));
        });
    });
}

void TRunController::AnalysisEnded(TAnalysisOutcome&& outcome) {
    worker_.reset(); // the worker has handed over: this only joins it
    analysis_ = std::move(outcome);
    switch (analysis_.End) {
    case TAnalysisEnd::Completed:
        Fire(TRunInput::AnalysisDone);
        break;
    case TAnalysisEnd::Cancelled:
        Fire(TRunInput::AnalysisStopped);
        break;
    case TAnalysisEnd::Unreachable:
    case TAnalysisEnd::Failed:
        Fire(TRunInput::AnalysisFailed);
        break;
    }
}

void TRunController::BuildRowsStep(bool partial) {
    // A folder the analysis could not read counts as an error of the synchronisation after it.
    unreadable_ = static_cast<std::int64_t>(analysis_.Unreadable.size());
    allViewRows_ = options_.View == ViewAll;
    observer_.ReplaceRows([this](TItemNode& root) {
        ResetTree(root, *runJob_);
        const TFileAttri* result = analysis_.Roots.Result.get();
        if (result == nullptr)
            return;
        BuildRows(root, *result, RowOptions());
        root.data.LeftChanges = result->LeftChanges;
        root.data.RightChanges = result->RightChanges;
    });
    observer_.RowsReady(analysis_, partial);
}

TRowBuildOptions TRunController::RowOptions() const {
    TRowBuildOptions options;
    options.View = options_.View;
    options.SyncDirection = runJob_->SyncDirection;
    options.FileTypeIcon = options_.FileTypeIcon;
    return options;
}

void TRunController::AddAllViewRows() {
    if (allViewRows_ || IsSynchronising() || !runJob_ || !analysis_.Roots.Result)
        return;
    allViewRows_ = true;
    observer_.ReplaceRows(
        [this](TItemNode& root) { velmora::AddAllViewRows(root, *analysis_.Roots.Result, RowOptions()); });
}

void TRunController::StartSyncStep() {
    runJob_ = job_;
    runJob_->Cancelled.store(false);
    const std::uint64_t run = ++runNumber_;
    observer_.SyncStarted(root_->data.LeftChanges + root_->data.RightChanges);
    worker_ = options_.Workers.StartSync(*root_, events_, *runJob_, [this, run](const TSyncTotals& totals) {
        options_.Post([this, run, totals] {
            if (run == runNumber_)
                SyncEnded(totals);
        });
    });
}

void TRunController::SyncEnded(const TSyncTotals& totals) {
    worker_.reset();
    totals_ = totals;
    Fire(totals.Cancelled ? TRunInput::SyncStopped : TRunInput::SyncDone);
}

void TRunController::TotalsStep(bool cancelled) {
    totals_.Errors += unreadable_;
    totals_.Cancelled = cancelled;
    const bool powerOff = !cancelled && (IsOn(runJob_->LogoffSync) || powerOffAfterSync_);
    powerOffAfterSync_ = false;
    observer_.SyncEnded(totals_);
    if (powerOff && options_.PowerOff)
        options_.PowerOff();
    AfterEnd();
}

void TRunQueue::Post(std::function<void()> step) {
    {
        std::lock_guard lock(lock_);
        steps_.push_back(std::move(step));
    }
    posted_.notify_one();
}

void TRunQueue::RunUntil(const std::function<bool()>& done) {
    while (!done()) {
        std::function<void()> step;
        {
            std::unique_lock lock(lock_);
            posted_.wait(lock, [this] { return !steps_.empty(); });
            step = std::move(steps_.front());
            steps_.pop_front();
        }
        step();
    }
}

} // namespace velmora
