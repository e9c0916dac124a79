// SPDX-License-Identifier: GPL-3.0-or-later
// TRunController: one job's run (check, analyse, rows, synchronise, totals) as a state machine
// that the sync window and velmora-cli both drive and observe.
#pragma once
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/UEngineEvents.h"
#include "engine/UFarFolder.h"
#include "engine/UFarSides.h"
#include "engine/UFileAnalyze.h"
#include "engine/UFolderCheck.h"
#include "engine/UItemData.h"
#include "engine/URowBuilder.h"
#include "jobs/UTSyncTask.h"

namespace velmora {

enum class TRunState {
    Idle,               // nothing runs and nothing is to be synchronised (start; an analysis that failed)
    CheckFailed,        // the job's check refused it; waits for Cancel
    Analysing,          // the analysis worker runs
    CancellingAnalysis, // Cancel was pressed; the analysis ends at its next poll
    Analysed,           // the rows describe the folders as they are: they may be synchronised
    Synchronising,      // the synchronisation worker runs
    CancellingSync,     // Cancel was pressed; the synchronisation ends after the copies in hand
    Synchronised,       // the rows were synchronised (or the folders changed): analyse again
    Retired             // the owner is going: nothing starts again
};

// What moves the run. The owner sends Analyze, Sync, Cancel, PeriodTick (every minute while
// the job's periodic analysis is on), FoldersChanged and Retire; the others come from the
// run itself: CheckRefused from the start of an analysis, PeriodDue from the minute count, the
// ends from the workers' completion steps, handed to the owner's thread.
enum class TRunInput {
    Analyze,
    Sync,
    Cancel,
    PeriodDue,       // the period has passed (PeriodTick counts the minutes)
    FoldersChanged,  // a side's folder was changed: the rows no longer describe it
    Retire,          // the owner goes
    CheckRefused,    // the job's check refused it
    AnalysisDone,    // the analysis ended on its own: rows of everything
    AnalysisStopped, // the analysis stopped on the job's stop flag: rows made so far
    AnalysisFailed,  // a folder unreachable or the analysis failed: no rows
    SyncDone,        // the synchronisation reached its end
    SyncStopped      // the synchronisation stopped on the job's stop flag
};

// What a transition does on its way.
enum class TRunStep {
    Nothing,
    ForgetAutomatic, // a Cancel between runs: no automatic run or power-off follows
    StartAnalysis,   // check the job, then start the analysis (CheckRefused when the check fails)
    StartPeriodic,   // StartAnalysis, then the job's PeriodSync asks for a sync after it
    DueAfterRun,     // the period fell while busy: the analysis goes at the first tick after the run
    AnalyzeAfterEnd, // Analyze pressed while a cancelled run ends: it starts after that end
    StopRun,         // set the job's stop flag; no automatic run or power-off follows
    TakeRows,        // build the rows; power-off after an analysis; a sync after the analysis
    TakePartialRows, // build the rows of what was analysed; nothing automatic
    DropRows,        // no rows; nothing automatic
    StartSync,       // synchronise the rows
    Totals,          // the totals; power-off after a synchronisation
    CancelledTotals, // the totals so far, said to be of a cancelled run; nothing automatic
    Retire           // stop and join the worker, forget everything automatic
};

struct TRunTransition {
    TRunState From;
    TRunInput Input;
    TRunState To;
    TRunStep Step;
};

// Every transition of the run. An input a state does not list is ignored (the owner's button
// for it is disabled in that state); Retire is listed for every state but Retired.
// clang-format off
inline constexpr TRunTransition kRunTransitions[] = {
    // from                          input                         to                            step
    {TRunState::Idle,               TRunInput::Analyze,          TRunState::Analysing,          TRunStep::StartAnalysis},
    {TRunState::Idle,               TRunInput::PeriodDue,        TRunState::Analysing,          TRunStep::StartPeriodic},
    {TRunState::Idle,               TRunInput::Cancel,           TRunState::Idle,               TRunStep::ForgetAutomatic},
    {TRunState::Idle,               TRunInput::Retire,           TRunState::Retired,            TRunStep::Retire},

    {TRunState::CheckFailed,        TRunInput::Analyze,          TRunState::Analysing,          TRunStep::StartAnalysis},
    {TRunState::CheckFailed,        TRunInput::PeriodDue,        TRunState::Analysing,          TRunStep::StartPeriodic},
    {TRunState::CheckFailed,        TRunInput::Cancel,           TRunState::Idle,               TRunStep::ForgetAutomatic},
    {TRunState::CheckFailed,        TRunInput::Retire,           TRunState::Retired,            TRunStep::Retire},

    {TRunState::Analysing,          TRunInput::CheckRefused,     TRunState::CheckFailed,        TRunStep::Nothing},
    {TRunState::Analysing,          TRunInput::Cancel,           TRunState::CancellingAnalysis, TRunStep::StopRun},
    {TRunState::Analysing,          TRunInput::PeriodDue,        TRunState::Analysing,          TRunStep::DueAfterRun},
    {TRunState::Analysing,          TRunInput::AnalysisDone,     TRunState::Analysed,           TRunStep::TakeRows},
    {TRunState::Analysing,          TRunInput::AnalysisStopped,  TRunState::Analysed,           TRunStep::TakePartialRows},
    {TRunState::Analysing,          TRunInput::AnalysisFailed,   TRunState::Idle,               TRunStep::DropRows},
    {TRunState::Analysing,          TRunInput::Retire,           TRunState::Retired,            TRunStep::Retire},

    {TRunState::CancellingAnalysis, TRunInput::Analyze,          TRunState::CancellingAnalysis, TRunStep::AnalyzeAfterEnd},
    {TRunState::CancellingAnalysis, TRunInput::Cancel,           TRunState::CancellingAnalysis, TRunStep::Nothing},
    {TRunState::CancellingAnalysis, TRunInput::PeriodDue,        TRunState::CancellingAnalysis, TRunStep::DueAfterRun},
    {TRunState::CancellingAnalysis, TRunInput::AnalysisDone,     TRunState::Analysed,           TRunStep::TakePartialRows},
    {TRunState::CancellingAnalysis, TRunInput::AnalysisStopped,  TRunState::Analysed,           TRunStep::TakePartialRows},
    {TRunState::CancellingAnalysis, TRunInput::AnalysisFailed,   TRunState::Idle,               TRunStep::DropRows},
    {TRunState::CancellingAnalysis, TRunInput::Retire,           TRunState::Retired,            TRunStep::Retire},

    {TRunState::Analysed,           TRunInput::Analyze,          TRunState::Analysing,          TRunStep::StartAnalysis},
    {TRunState::Analysed,           TRunInput::Sync,             TRunState::Synchronising,      TRunStep::StartSync},
    {TRunState::Analysed,           TRunInput::PeriodDue,        TRunState::Analysing,          TRunStep::StartPeriodic},
    {TRunState::Analysed,           TRunInput::Cancel,           TRunState::Analysed,           TRunStep::ForgetAutomatic},
    {TRunState::Analysed,           TRunInput::FoldersChanged,   TRunState::Synchronised,       TRunStep::Nothing},
    {TRunState::Analysed,           TRunInput::Retire,           TRunState::Retired,            TRunStep::Retire},

    {TRunState::Synchronising,      TRunInput::Cancel,           TRunState::CancellingSync,     TRunStep::StopRun},
    {TRunState::Synchronising,      TRunInput::PeriodDue,        TRunState::Synchronising,      TRunStep::DueAfterRun},
    {TRunState::Synchronising,      TRunInput::SyncDone,         TRunState::Synchronised,       TRunStep::Totals},
    {TRunState::Synchronising,      TRunInput::SyncStopped,      TRunState::Synchronised,       TRunStep::CancelledTotals},
    {TRunState::Synchronising,      TRunInput::Retire,           TRunState::Retired,            TRunStep::Retire},

    {TRunState::CancellingSync,     TRunInput::Analyze,          TRunState::CancellingSync,     TRunStep::AnalyzeAfterEnd},
    {TRunState::CancellingSync,     TRunInput::Cancel,           TRunState::CancellingSync,     TRunStep::Nothing},
    {TRunState::CancellingSync,     TRunInput::PeriodDue,        TRunState::CancellingSync,     TRunStep::DueAfterRun},
    {TRunState::CancellingSync,     TRunInput::SyncDone,         TRunState::Synchronised,       TRunStep::CancelledTotals},
    {TRunState::CancellingSync,     TRunInput::SyncStopped,      TRunState::Synchronised,       TRunStep::CancelledTotals},
    {TRunState::CancellingSync,     TRunInput::Retire,           TRunState::Retired,            TRunStep::Retire},

    {TRunState::Synchronised,       TRunInput::Analyze,          TRunState::Analysing,          TRunStep::StartAnalysis},
    {TRunState::Synchronised,       TRunInput::PeriodDue,        TRunState::Analysing,          TRunStep::StartPeriodic},
    {TRunState::Synchronised,       TRunInput::Cancel,           TRunState::Synchronised,       TRunStep::ForgetAutomatic},
    {TRunState::Synchronised,       TRunInput::Retire,           TRunState::Retired,            TRunStep::Retire},
};
// clang-format on

// The transition of an input in a state; none when the input is ignored there.
std::optional<TRunTransition> FindRunTransition(TRunState from, TRunInput input);

// Which of the owner's commands a state offers (the window's three buttons).
struct TRunCommands {
    bool Analyze = false;
    bool Sync = false;
    bool Cancel = false;
};
TRunCommands CommandsOf(TRunState state);
// Whether a worker of the run is alive (from its start until its end is handled).
bool IsBusyState(TRunState state);

// The end of a synchronisation as the owner reports it.
struct TSyncTotals {
    std::int64_t Copied = 0;
    // The files that failed, and the folders the analysis could not read: each is an error.
    std::int64_t Errors = 0;
    std::int32_t RowsDone = 0; // file rows reported, copied or failed
    bool Cancelled = false;
    TStatus Ended; // an error when the run stopped before its end: why, as the log said it
};

// What the owner sees of the run. All calls come on the owner's thread.
class IRunObserver {
public:
    virtual ~IRunObserver() = default;
    virtual void StateChanged(TRunState /*state*/) {}
    // The job's check refused it (the error's text is the log's red line).
    virtual void CheckRefused(const TError& /*why*/) {}
    // The analysis worker has started.
    virtual void AnalysisStarted() {}
    // Replaces the rows: the owner runs `build` on its root row, wrapped as its view needs.
    virtual void ReplaceRows(const std::function<void(TItemNode& rootRow)>& build) = 0;
    // The rows of an analysis are in place (partial when it was cancelled).
    virtual void RowsReady(const TAnalysisOutcome& /*analysis*/, bool /*partial*/) {}
    // An analysis ended without rows (unreachable, failed): the rows were emptied.
    virtual void AnalysisFailed(const TAnalysisOutcome& /*analysis*/) {}
    // A synchronisation of `planned` files has started.
    virtual void SyncStarted(std::int32_t /*planned*/) {}
    virtual void SyncEnded(const TSyncTotals& /*totals*/) {}
};

// A worker of the run; destroying it waits for its end.
class IRunWorker {
public:
    virtual ~IRunWorker() = default;
};

// The two workers the controller starts; the real ones by default, tests give their own. A
// completion must be called once, on any thread, after the worker's last event.
struct TRunWorkers {
    using TAnalysisDone = std::function<void(TAnalysisOutcome&&)>;
    using TSyncDone = std::function<void(const TSyncTotals&)>;
    std::function<std::unique_ptr<IRunWorker>(std::shared_ptr<TSyncTask> job, IEngineEvents& events,
                                              TAnalysisDone done)>
        StartAnalysis;
    std::function<std::unique_ptr<IRunWorker>(TItemNode& rootRow, IEngineEvents& events, TSyncTask& job,
                                              TSyncDone done)>
        StartSync;
};

struct TRunOptions {
    // Runs a step on the owner's thread after the events the workers sent before it. Required.
    std::function<void(std::function<void()>)> Post;
    // Switches the computer off (after a run, when the job asks for it).
    std::function<void()> PowerOff;
    // The view the rows are built for. The window builds the Changes view, adds the All view's
    // rows when that view is first shown (AddAllViewRows), and lets its views filter them.
    int View = ViewAll;
    // The job's check before an analysis; CheckJob when empty (tests replace it).
    std::function<TStatus(const TSyncTask&)> Check;
    // The owner holds the locks of the roots the run writes (velmora-cli locks before analysing).
    bool RootsLocked = false;
    // The file rows' Item images (the window's icon cache); none gives the document image.
    std::function<std::int32_t(const std::string& name)> FileTypeIcon;
    // Where the pair's record of the last run lives (RunFilesFolder); empty: no record is read or
    // written, and rows are told apart without it.
    std::string RunFilesFolder;
    // A synchronisation may carry over deletions that make a mass deletion (the user confirmed it).
    bool AllowMassDeletion = false;
    // Opens the job's sides on other machines for each run, on the run's own thread (never the
    // owner's); they close when the run ends. Used by the default workers; empty: a far side is
    // unreachable to the analysis.
    TFarSidesOpener OpenFarSides;
    // The sides on other machines, as the synchronisation writes them (TFileSyncOptions).
    std::shared_ptr<IFarFolder> LeftFar;
    std::shared_ptr<IFarFolder> RightFar;
    // Empty: TFileAnalyze and TFileSync.
    TRunWorkers Workers;
};

// One job's run. The owner drives it with the commands below and observes it through
// IRunObserver; every call, and every observer call, is on the owner's thread. The workers'
// events go straight to the owner's IEngineEvents; their ends come back through Post.
class TRunController {
public:
    TRunController(IEngineEvents& events, IRunObserver& observer, TRunOptions options);
    ~TRunController(); // retires the run (without a word to the observer)
    TRunController(const TRunController&) = delete;
    TRunController& operator=(const TRunController&) = delete;

    // Takes the job (again after an edit) and arms its automatic runs: StartAnalyze analyses at
    // once, StartSync synchronises after the next analysis, PeriodAnalyze arms the period.
    void BindJob(std::shared_ptr<TSyncTask> job);
    const std::shared_ptr<TSyncTask>& Job() const { return job_; }

    void Analyze() { Fire(TRunInput::Analyze); }
    // Analyze, then synchronise when the analysis ends on its own (velmora-cli sync).
    void AnalyzeThenSync();
    void Sync() { Fire(TRunInput::Sync); }
    // Whether the synchronisations started from now on may make a mass deletion (the window sets
    // it around a run whose mass deletion the user confirmed).
    void SetAllowMassDeletion(bool allow) { options_.AllowMassDeletion = allow; }
    void Cancel() { Fire(TRunInput::Cancel); }
    void FoldersChanged() { Fire(TRunInput::FoldersChanged); }
    void Retire() { Fire(TRunInput::Retire); }
    // Takes an analysis made elsewhere (the window benchmark) as if the run's own had just
    // ended; only while nothing runs.
    void TakeAnalysis(TAnalysisOutcome&& outcome);
    // Adds the All view's rows to rows built for the Changes view (once per analysis, when the
    // All view is first shown): the rows already there, and the choices made on them, stay. Not
    // while a synchronisation runs.
    void AddAllViewRows();
    // One minute of the period has passed. The analysis runs every P minutes, P = Hours * 60 +
    // minutes of the job; P 0 (or a job without PeriodAnalyze) is no periodic run.
    void PeriodTick();

    TRunState State() const { return state_; }
    bool IsBusy() const { return IsBusyState(state_); }
    bool IsSynchronising() const {
        return state_ == TRunState::Synchronising || state_ == TRunState::CancellingSync;
    }
    // The period in minutes; 0 when the job has no periodic analysis.
    int PeriodMinutes() const { return period_; }
    // The last analysis (kept until the next one) and the last synchronisation's totals.
    const TAnalysisOutcome& LastAnalysis() const { return analysis_; }
    const TSyncTotals& LastTotals() const { return totals_; }
    // The rows the synchronisation plans from. Only the owner's thread touches them: the
    // synchronisation reads them once, at its start, and reports each row's outcome as a value
    // (TFileResult::Row), which the owner applies (ApplyFileResult).
    TItemNode& RootRow() { return *root_; }

    // Feeds one input (tests reach every transition through it).
    void Fire(TRunInput input);

private:
    void Do(TRunStep step);
    void StartAnalysisStep();
    void BuildRowsStep(bool partial);
    TRowBuildOptions RowOptions() const;
    void StartSyncStep();
    void TotalsStep(bool cancelled);
    void ForgetAutomatic();
    void AfterEnd();
    void AnalysisEnded(TAnalysisOutcome&& outcome);
    void SyncEnded(const TSyncTotals& totals);

    IEngineEvents& events_;
    IRunObserver& observer_;
    TRunOptions options_;
    std::shared_ptr<TSyncTask> job_;
    std::shared_ptr<TSyncTask> runJob_; // the job of the run in hand (the bound one may change)
    TRunState state_ = TRunState::Idle;
    std::unique_ptr<TItemNode> root_;
    TAnalysisOutcome analysis_;
    TSyncTotals totals_;
    std::unique_ptr<IRunWorker> worker_;
    std::int64_t unreadable_ = 0; // folders the analysis of the rows could not read
    bool allViewRows_ = false;    // the rows hold the All view's

    bool syncAfterStart_ = false;
    bool syncAfterPeriod_ = false;
    bool syncAfterAnalysis_ = false; // this analysis only (AnalyzeThenSync)
    bool powerOffAfterSync_ = false;
    bool analyzeAfterEnd_ = false;
    bool periodDue_ = false;
    int period_ = 0;
    int minuteCount_ = 0;
    // Cuts off ends posted by a worker of an earlier run, or after Retire.
    std::uint64_t runNumber_ = 0;
};

// A queue of steps for an owner without an event loop (velmora-cli): the workers' ends are
// posted to it, and the owner's thread runs them.
class TRunQueue {
public:
    void Post(std::function<void()> step);
    // Runs posted steps until `done` holds (checked after each step and before waiting).
    void RunUntil(const std::function<bool()>& done);

private:
    std::mutex lock_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> steps_;
};

} // namespace velmora
