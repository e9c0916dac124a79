// SPDX-License-Identifier: GPL-3.0-or-later
// TRunController: every transition of its table, and what the steps on the way do.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/URunController.h"

namespace velmora {
namespace {

// A run whose workers are held by the test: it ends them when it likes, and the ends reach the
// controller when the test lets the owner's queue run.
class TFakeOwner : public IRunObserver, public IEngineEvents {
public:
    // The job is changed through `set` before BindJob sees it. That order is needed for
    // StartAnalyze, which acts at the binding itself.
    explicit TFakeOwner(const std::function<void(TSyncTask&)>& set = {}) {
        job->SyncName = "job";
        if (set)
            set(*job);
        TRunOptions options;
        // Steps are only queued, as a real owner's event loop would do, so what a worker's end
        // causes does not happen until RunPosted.
        options.Post = [this](std::function<void()> step) { posted.push_back(std::move(step)); };
        options.PowerOff = [this] { ++powerOffs; };
        // `refuse` is read at each check, so a test can turn the refusal on for one analysis and
        // off again for the next.
        options.Check = [this](const TSyncTask&) {
            return refuse ? TStatus(TextError("Left and right folders are the same")) : TStatus();
        };
        // The callback is kept and the worker returned does nothing, so an analysis lasts until
        // the test calls EndAnalysis. The sync below works the same way.
        options.Workers.StartAnalysis = [this](std::shared_ptr<TSyncTask>, IEngineEvents&,
                                               TRunWorkers::TAnalysisDone done) {
            ++analysesStarted;
            analysisDone = std::move(done);
            return std::make_unique<IRunWorker>();
        };
        options.Workers.StartSync = [this](TItemNode&, IEngineEvents&, TSyncTask&,
                                           TRunWorkers::TSyncDone done) {
            ++syncsStarted;
            syncDone = std::move(done);
            return std::make_unique<IRunWorker>();
        };
        run = std::make_unique<TRunController>(*this, *this, std::move(options));
        // With StartAnalyze set this already begins the analysis, so the callbacks above must be
        // in place and `run` assigned before it.
        run->BindJob(job);
    }

    // The analysis ends: a result with one changed file (none for an unreachable folder).
    void EndAnalysis(TAnalysisEnd end, int unreadable = 0) {
        // Needs an analysis started before: until then analysisDone is empty, and calling it would
        // throw.
        TAnalysisOutcome outcome;
        outcome.End = end;
        // A cancelled analysis also carries results, as far as it got. Any other end leaves the
        // three roots null.
        if (end == TAnalysisEnd::Completed || end == TAnalysisEnd::Cancelled) {
            outcome.Roots.Left = std::make_unique<TFileAttri>();
            outcome.Roots.Right = std::make_unique<TFileAttri>();
            outcome.Roots.Result = std::make_unique<TFileAttri>();
            outcome.Roots.Result->LeftChanges = 1;
        }
        // Only the number of entries matters to the tests, so they stay default-made.
        outcome.Unreadable.resize(static_cast<std::size_t>(unreadable));
        analysisDone(std::move(outcome));
        RunPosted();
    }
    // The counts are fixed, so a test can recognise them in the totals handed to SyncEnded. Only
    // the errors and the stop flag vary. A sync must have been started first.
    void EndSync(bool stopped, std::int64_t errors = 0) {
        TSyncTotals ended;
        ended.Copied = 2;
        ended.Errors = errors;
        ended.RowsDone = 2;
        ended.Cancelled = stopped;
        syncDone(ended);
        RunPosted();
    }
    void RunPosted() {
        // The queue is moved out before it runs, so a step that posts another does not disturb the
        // loop. The new step waits for the next call.
        auto steps = std::move(posted);
        posted.clear();
        for (auto& step : steps)
            step();
    }

    // Drives a fresh run into `state` the way an owner and its workers would.
    void Reach(TRunState state) {
        // Later states are reached through earlier ones: CancellingSync goes through
        // Synchronising, which goes through Analysed. The call counters therefore include the
        // workers started on the way.
        switch (state) {
        case TRunState::Idle:
            return;
        case TRunState::CheckFailed:
            // The refusal covers this one Analyze only, so an analysis started later from
            // CheckFailed is not refused again.
            refuse = true;
            run->Analyze();
            refuse = false;
            return;
        case TRunState::Analysing:
            run->Analyze();
            return;
        case TRunState::CancellingAnalysis:
            run->Analyze();
            run->Cancel();
            return;
        case TRunState::Analysed:
            run->Analyze();
            EndAnalysis(TAnalysisEnd::Completed);
            return;
        case TRunState::Synchronising:
            Reach(TRunState::Analysed);
            run->Sync();
            return;
        case TRunState::CancellingSync:
            Reach(TRunState::Synchronising);
            run->Cancel();
            return;
        case TRunState::Synchronised:
            Reach(TRunState::Synchronising);
            EndSync(false);
            return;
        case TRunState::Retired:
            run->Retire();
            return;
        }
    }

    // Feeds an input as its sender would.
    void Send(TRunInput input) {
        // The five worker ends go through the stored callbacks, with a result and the owner's
        // queue, just as a worker's would. The owner's inputs are fired directly.
        switch (input) {
        case TRunInput::AnalysisDone:
            return EndAnalysis(TAnalysisEnd::Completed);
        case TRunInput::AnalysisStopped:
            return EndAnalysis(TAnalysisEnd::Cancelled);
        case TRunInput::AnalysisFailed:
            return EndAnalysis(TAnalysisEnd::Unreachable);
        case TRunInput::SyncDone:
            return EndSync(false);
        case TRunInput::SyncStopped:
            return EndSync(true);
        default:
            return run->Fire(input);
        }
    }

    // IRunObserver
    void StateChanged(TRunState state) override { states.push_back(state); }
    // The controller's builder works on the one root the test keeps, so rows left over from before
    // are still there unless the builder clears them.
    void ReplaceRows(const std::function<void(TItemNode&)>& build) override { build(root); }
    // Full and partial results are counted apart, so a test can tell which kind the controller
    // announced.
    void RowsReady(const TAnalysisOutcome&, bool partial) override { (partial ? partialRows : rows)++; }
    void AnalysisFailed(const TAnalysisOutcome&) override { ++failures; }
    void SyncEnded(const TSyncTotals& t) override { totals.push_back(t); }
    // IEngineEvents
    void ProgressInfo(std::int64_t, std::int64_t) override {}
    void FolderUnreachable(int) override {}
    void FileResult(const TFileResult&) override {}

    std::shared_ptr<TSyncTask> job = std::make_shared<TSyncTask>();
    std::unique_ptr<TRunController> run;
    std::vector<std::function<void()>> posted;
    TRunWorkers::TAnalysisDone analysisDone;
    TRunWorkers::TSyncDone syncDone;
    TItemNode root;
    bool refuse = false;
    int analysesStarted = 0, syncsStarted = 0, powerOffs = 0, rows = 0, partialRows = 0, failures = 0;
    std::vector<TRunState> states;
    std::vector<TSyncTotals> totals;
};

// Listed by hand: a state missing here is skipped without notice by every test that loops over the
// states, and a new one also needs a way there in Reach.
constexpr TRunState kStates[] = {
    TRunState::Idle,     TRunState::CheckFailed,   TRunState::Analysing,      TRunState::CancellingAnalysis,
    TRunState::Analysed, TRunState::Synchronising, TRunState::CancellingSync, TRunState::Synchronised,
    TRunState::Retired};
// The workers' ends are left out. Sent in a state where no worker was ever started, they would
// call an empty callback.
constexpr TRunInput kOwnerInputs[] = {TRunInput::Analyze,   TRunInput::Sync,           TRunInput::Cancel,
                                      TRunInput::PeriodDue, TRunInput::FoldersChanged, TRunInput::Retire};

TEST(RunController, EveryTransitionOfTheTableLeadsWhereItSays) {
    // Walks the table itself, so a new row is tested without further code, provided Reach can get
    // to its starting state.
    for (const TRunTransition& t : kRunTransitions) {
        SCOPED_TRACE(testing::Message()
                     << "from " << static_cast<int>(t.From) << " on " << static_cast<int>(t.Input));
        TFakeOwner owner;
        owner.Reach(t.From);
        // Separates a failure to reach the starting state from a wrong transition. Being an
        // assertion, it ends the whole test.
        ASSERT_EQ(owner.run->State(), t.From);
        owner.Send(t.Input);
        EXPECT_EQ(owner.run->State(), t.To);
    }
}

TEST(RunController, AnOwnerInputTheTableDoesNotListChangesNothing) {
    for (TRunState from : kStates)
        for (TRunInput input : kOwnerInputs) {
            if (FindRunTransition(from, input))
                continue;
            SCOPED_TRACE(testing::Message()
                         << "from " << static_cast<int>(from) << " on " << static_cast<int>(input));
            TFakeOwner owner;
            owner.Reach(from);
            // Taken after Reach, because getting there starts workers too: at Synchronising both
            // counts are already 1.
            const int analyses = owner.analysesStarted, syncs = owner.syncsStarted;
            owner.Send(input);
            EXPECT_EQ(owner.run->State(), from);
            EXPECT_EQ(owner.analysesStarted, analyses);
            EXPECT_EQ(owner.syncsStarted, syncs);
        }
}

TEST(RunController, EveryStateTakesCancelAndRetire) {
    for (TRunState from : kStates) {
        // Retired is the one exception, so the table need not list either input for it.
        if (from == TRunState::Retired)
            continue;
        EXPECT_TRUE(FindRunTransition(from, TRunInput::Cancel)) << static_cast<int>(from);
        EXPECT_TRUE(FindRunTransition(from, TRunInput::Retire)) << static_cast<int>(from);
    }
}

TEST(RunController, CancelStopsTheWorkerAndNothingAutomaticFollows) {
    struct Case {
        TRunState busy;
        TRunInput end;
    };
    for (const Case c : {Case{TRunState::Analysing, TRunInput::AnalysisStopped},
                         Case{TRunState::Synchronising, TRunInput::SyncStopped}}) {
        TFakeOwner owner([](TSyncTask& job) {
            // Everything that could follow by itself is switched on: the sync after an analysis
            // and both power-offs. Whatever slipped past the cancel would show in the counts.
            job.StartSync = 1;
            job.LogoffAnalyze = 1;
            job.LogoffSync = 1;
        });
        owner.Reach(c.busy);
        owner.run->Cancel();
        // The shared flag is how a worker learns that it should stop. The fake worker does not
        // watch it, so the run stays busy until the test sends the end.
        EXPECT_TRUE(owner.job->Cancelled.load());
        EXPECT_TRUE(owner.run->IsBusy()); // until the worker's end comes
        owner.Send(c.end);
        EXPECT_FALSE(owner.run->IsBusy());
        // Holds in the second case too, although the analysis before the sync ended in full with
        // LogoffAnalyze set: the power-off waits for the sync, and that sync was cancelled.
        EXPECT_EQ(owner.powerOffs, 0);
    }
    // A cancelled analysis shows its partial rows and is never followed by the StartSync sync.
    TFakeOwner owner([](TSyncTask& job) { job.StartSync = 1; });
    owner.run->Analyze();
    owner.run->Cancel();
    owner.EndAnalysis(TAnalysisEnd::Cancelled);
    EXPECT_EQ(owner.partialRows, 1);
    EXPECT_EQ(owner.syncsStarted, 0);
    EXPECT_EQ(owner.run->State(), TRunState::Analysed);
}

TEST(RunController, ACancelledSynchronisationReportsItsCountsSoFarAsCancelled) {
    TFakeOwner owner;
    owner.Reach(TRunState::Synchronising);
    owner.run->Cancel();
    // The numbers given to the worker's end, 2 copied, 1 error and 2 rows, must arrive unchanged;
    // being cancelled does not clear them.
    owner.EndSync(true, 1);
    ASSERT_EQ(owner.totals.size(), 1u);
    EXPECT_TRUE(owner.totals[0].Cancelled);
    EXPECT_EQ(owner.totals[0].Copied, 2);
    EXPECT_EQ(owner.totals[0].Errors, 1);
    EXPECT_EQ(owner.totals[0].RowsDone, 2);

    TFakeOwner done;
    done.Reach(TRunState::Synchronised);
    ASSERT_EQ(done.totals.size(), 1u);
    EXPECT_FALSE(done.totals[0].Cancelled);
}

TEST(RunController, AnUnreadableFolderCountsAsAnErrorOfTheSynchronisation) {
    TFakeOwner owner;
    owner.run->Analyze();
    // Two folders that could not be read are remembered from the analysis and added to the one
    // error of the sync itself: 2 + 1 = 3.
    owner.EndAnalysis(TAnalysisEnd::Completed, 2);
    owner.run->Sync();
    owner.EndSync(false, 1);
    ASSERT_EQ(owner.totals.size(), 1u);
    EXPECT_EQ(owner.totals[0].Errors, 3);
}

TEST(RunController, StartAnalyzeAndStartSyncAnalyseAtBindingAndSynchroniseOnce) {
    TFakeOwner owner([](TSyncTask& job) {
        job.StartAnalyze = 1;
        job.StartSync = 1;
    });
    // No Analyze call was made: binding the job in the owner's constructor started it.
    EXPECT_EQ(owner.run->State(), TRunState::Analysing);
    owner.EndAnalysis(TAnalysisEnd::Completed);
    EXPECT_EQ(owner.run->State(), TRunState::Synchronising);
    owner.EndSync(false);
    // The second analysis is the user's own. StartSync has been used up by then, so the sync count
    // stays at 1 and the run rests at Analysed.
    owner.run->Analyze();
    owner.EndAnalysis(TAnalysisEnd::Completed);
    EXPECT_EQ(owner.syncsStarted, 1);
    EXPECT_EQ(owner.run->State(), TRunState::Analysed);
}

TEST(RunController, ARefusedCheckStartsNoWorkerAndWaitsForCancel) {
    TFakeOwner owner;
    owner.Reach(TRunState::CheckFailed);
    EXPECT_EQ(owner.analysesStarted, 0);
    // The run enters Analysing before it checks the job, so a refusal reports two states, not one.
    // No worker is started between them.
    EXPECT_EQ(owner.states, (std::vector<TRunState>{TRunState::Analysing, TRunState::CheckFailed}));
    EXPECT_FALSE(CommandsOf(TRunState::CheckFailed).Analyze);
    EXPECT_TRUE(CommandsOf(TRunState::CheckFailed).Cancel);
}

TEST(RunController, AnUnreachableFolderLeavesNoRowsAndNoSync) {
    TFakeOwner owner([](TSyncTask& job) { job.StartSync = 1; });
    // Stands for a row from an earlier result. The failed analysis must clear it, so that no rows
    // are shown for folders that could not be reached.
    owner.root.AddChild();
    owner.run->Analyze();
    owner.EndAnalysis(TAnalysisEnd::Unreachable);
    EXPECT_EQ(owner.failures, 1);
    EXPECT_TRUE(owner.root.children.empty());
    EXPECT_EQ(owner.run->State(), TRunState::Idle);
    // The run is back at Idle, where a sync is not accepted, so even an explicit request starts
    // nothing.
    owner.run->Sync();
    EXPECT_EQ(owner.syncsStarted, 0);
}

TEST(RunController, AnalyzeDuringACancelledRunStartsWhenThatRunHasEnded) {
    for (TRunState cancelling : {TRunState::CancellingAnalysis, TRunState::CancellingSync}) {
        TFakeOwner owner;
        owner.Reach(cancelling);
        // Already 1 in both cases, since reaching CancellingSync needs an analysis first. The
        // request made now must not raise it until the old worker has ended.
        const int before = owner.analysesStarted;
        owner.run->Analyze();
        EXPECT_EQ(owner.analysesStarted, before);
        owner.Send(cancelling == TRunState::CancellingAnalysis ? TRunInput::AnalysisStopped
                                                               : TRunInput::SyncStopped);
        // The remembered request is carried out by the end itself, with no second Analyze call.
        EXPECT_EQ(owner.analysesStarted, before + 1);
        EXPECT_EQ(owner.run->State(), TRunState::Analysing);
    }
}

TEST(RunController, PowerOffAfterARunAsTheJobAsks) {
    struct Case {
        const char* what;
        std::function<void(TSyncTask&)> set;
        // Both figures are running totals. LogoffAnalyze alone gives 1 and 1: it powers off after
        // the analysis, and the sync started by hand adds nothing.
        int afterAnalysis;
        int afterSync;
    };
    const Case cases[] = {
        {"after an analysis", [](TSyncTask& j) { j.LogoffAnalyze = 1; }, 1, 1},
        {"after a synchronisation", [](TSyncTask& j) { j.LogoffSync = 1; }, 0, 1},
        // Once, and only after the synchronisation that follows the analysis.
        {"after an analysis followed by a sync",
         [](TSyncTask& j) {
             j.LogoffAnalyze = 1;
             j.StartSync = 1;
         },
         0, 1},
        {"never", [](TSyncTask&) {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TFakeOwner owner(c.set);
        owner.run->Analyze();
        owner.EndAnalysis(TAnalysisEnd::Completed);
        EXPECT_EQ(owner.powerOffs, c.afterAnalysis);
        // With StartSync the run is already synchronising here. In the other cases the sync is
        // started by hand, so that EndSync has a callback to call.
        if (owner.run->State() == TRunState::Analysed)
            owner.run->Sync();
        owner.EndSync(false);
        EXPECT_EQ(owner.powerOffs, c.afterSync);
    }
}

TEST(RunController, ThePeriodicAnalysisRunsEveryPMinutes) {
    struct Case {
        int hours, minutes, period;
        std::vector<int> analysedAtMinutes;
    };
    // The period is hours times 60 plus minutes, so 1 hour and 0 minutes make 60. With a period of
    // 5 the ticks at minutes 5, 10 and 15 start an analysis. Hours and minutes both 0 mean no
    // periodic analysis.
    const Case cases[] = {{0, 5, 5, {5, 10, 15}}, {1, 0, 60, {60}}, {0, 1, 1, {1, 2, 3, 4}}, {0, 0, 0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        TFakeOwner owner([&c](TSyncTask& job) {
            job.PeriodAnalyze = 1;
            job.Hours = c.hours;
            job.minutes = c.minutes;
        });
        EXPECT_EQ(owner.run->PeriodMinutes(), c.period);
        std::vector<int> analysed;
        for (int minute = 1; minute <= 60; ++minute) {
            owner.run->PeriodTick();
            if (owner.run->State() == TRunState::Analysing) {
                analysed.push_back(minute);
                // Ended within the same minute, so the next ticks find the run free and the count
                // to the next period is not held up.
                owner.EndAnalysis(TAnalysisEnd::Completed);
            }
            // Stops once as many analyses as expected were seen, so the lists need not run on to
            // minute 60: with a period of 1 the fourth is the last.
            if (analysed.size() == c.analysedAtMinutes.size())
                break;
        }
        EXPECT_EQ(analysed, c.analysedAtMinutes);
    }
    // PeriodAnalyze decides: with it off, the 5 minutes count for nothing and the period is 0.
    TFakeOwner off([](TSyncTask& job) {
        job.PeriodAnalyze = 0;
        job.minutes = 5;
    });
    EXPECT_EQ(off.run->PeriodMinutes(), 0);
}

TEST(RunController, APeriodThatFallsWhileBusyRunsAtTheFirstTickAfterTheRun) {
    TFakeOwner owner([](TSyncTask& job) {
        job.PeriodAnalyze = 1;
        job.minutes = 2;
        job.PeriodSync = 1;
    });
    owner.run->Analyze(); // the user's own analysis
    owner.run->PeriodTick();
    // Tick 2 is when the period of 2 falls due. It starts nothing now but is not lost: the tick
    // after the run starts the analysis, without waiting for tick 4.
    owner.run->PeriodTick(); // due, but busy
    EXPECT_EQ(owner.analysesStarted, 1);
    owner.EndAnalysis(TAnalysisEnd::Completed);
    EXPECT_EQ(owner.run->State(), TRunState::Analysed); // the user's analysis is not followed by a sync
    // The analysis started by this tick belongs to the timer, so PeriodSync lets a sync follow it.
    // It did not for the user's own analysis above.
    owner.run->PeriodTick();
    EXPECT_EQ(owner.analysesStarted, 2);
    owner.EndAnalysis(TAnalysisEnd::Completed);
    EXPECT_EQ(owner.run->State(), TRunState::Synchronising); // PeriodSync
}

TEST(RunController, AnEndFromAnEarlierRunOrAfterRetireIsDropped) {
    TFakeOwner owner;
    owner.run->Analyze();
    // A copy of the callback, kept so that the worker's end can still be delivered after the run
    // was retired.
    auto staleDone = owner.analysisDone;
    owner.run->Retire();
    TAnalysisOutcome outcome;
    // A usable result, so if the late end were accepted the rows would be announced and counted.
    outcome.Roots.Result = std::make_unique<TFileAttri>();
    staleDone(std::move(outcome));
    owner.RunPosted();
    EXPECT_EQ(owner.run->State(), TRunState::Retired);
    EXPECT_EQ(owner.rows, 0);
    EXPECT_TRUE(owner.job->Cancelled.load());
    // After Retire neither a new analysis nor binding the job again has any effect, so the count
    // stays at the one from the start.
    owner.run->Analyze();
    owner.run->BindJob(owner.job);
    EXPECT_EQ(owner.analysesStarted, 1);
}

TEST(RunController, AnalyzeThenSyncSynchronisesOnlyAfterAnAnalysisThatEndedOnItsOwn) {
    TFakeOwner owner;
    owner.run->AnalyzeThenSync();
    owner.EndAnalysis(TAnalysisEnd::Completed);
    EXPECT_EQ(owner.run->State(), TRunState::Synchronising);

    TFakeOwner stopped;
    stopped.run->AnalyzeThenSync();
    // The worker ends as cancelled although Cancel was never called on the controller. The sync
    // asked for must be dropped by the kind of end alone, while the partial result still leads to
    // Analysed.
    stopped.EndAnalysis(TAnalysisEnd::Cancelled); // Ctrl-C sets the stop flag
    EXPECT_EQ(stopped.run->State(), TRunState::Analysed);
    EXPECT_EQ(stopped.syncsStarted, 0);
}

TEST(RunController, TheCommandsOfEachState) {
    EXPECT_TRUE(CommandsOf(TRunState::Analysed).Sync);
    for (TRunState s : kStates) {
        const TRunCommands c = CommandsOf(s);
        // Sync is offered exactly where the table takes it.
        EXPECT_EQ(c.Sync, FindRunTransition(s, TRunInput::Sync).has_value()) << static_cast<int>(s);
        // Cancel is offered exactly where it stops a worker or leaves a refused check.
        const auto cancel = FindRunTransition(s, TRunInput::Cancel);
        // A state where Cancel leads back to itself accepts the input but offers no command.
        // Analysing goes on to CancellingAnalysis, so there it is offered. A missing transition
        // counts as not offered.
        EXPECT_EQ(c.Cancel, cancel && cancel->To != s) << static_cast<int>(s);
    }
}

} // namespace
} // namespace velmora
