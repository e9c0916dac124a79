// SPDX-License-Identifier: GPL-3.0-or-later
// The run of one job: the transition table walked, and the steps it names.
#include "engine/URunController.h"

#include <algorithm>
#include <utility>

#include "engine/UFileSync.h"

namespace velmora {

namespace {

class TAnalysisWorker : public IRunWorker {
public:
    TAnalysisWorker(std::shared_ptr<TSyncTask> job, IEngineEvents& events, TRunWorkers::TAnalysisDone done,
                    const std::string& runFilesFolder)
        : analysis_(std::move(job), events, std::move(done), 0, runFilesFolder) {}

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
        options_.Workers.StartAnalysis = [folder = options_.RunFilesFolder](
                                             std::shared_ptr<TSyncTask> job, IEngineEvents& sink,
                                             TRunWorkers::TAnalysisDone done) -> std::unique_ptr<IRunWorker> {
            return std::make_unique<TAnalysisWorker>(std::move(job), sink, std::move(done), folder);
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
            return std::make_unique<TSyncWorker>(root, sink, job, std::move(done), syncOptions);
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
