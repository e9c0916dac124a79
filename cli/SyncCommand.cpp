// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-cli sync: analyse, then carry out the Changes view's default actions.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <ctime>
#include <iostream>
#include <map>

#include "cli/Commands.h"
#include "cli/PlanCommand.h"
#include "cli/SshSides.h"
#include "engine/ULogLines.h"
#include "engine/URootLock.h"
#include "engine/URowCopy.h"

namespace velmora::cli {

namespace {

struct TSyncOptions {
    TJobChoice Choice;
    bool KeepPrevious = false; // ad hoc jobs; a job of the list follows its own SaveOldFile
    std::string Plan;          // a plan file saved by analyze --save-plan: run it instead
    // Ad hoc jobs; a job of the list follows its own IsDeleteFile and Conflicts.
    bool PropagateDeletions = false;
    int Conflicts = 0; // the index of "Automatically resolve conflicts"
    bool AllowMassDelete = false;
    TSshChoice Ssh; // how the sides over SSH are reached
};

int RunSync(const TGlobalOptions& global, const TSyncOptions& options) {
    std::shared_ptr<TSyncTask> job = ChooseJob(global, options.Choice, std::cerr);
    if (!job)
        return kExitUsage;
    if (options.Choice.Job.empty())
        job->SaveOldFile = options.KeepPrevious ? 1 : 0;
    if (options.Choice.Job.empty()) {
        job->IsDeleteFile = options.PropagateDeletions ? 1 : 0;
        job->Conflicts = options.Conflicts;
    }
    // A side over SSH: connected, its helper started, its folder opened there.
    TSideSources sources;
    TFarSides far;
    if (MarkSshSides(*job)) {
        if (job->LFolder.DeviceType == 3 && job->RFolder.DeviceType == 3) {
            std::cerr << "synchronising two folders that are both on other machines is not supported\n";
            return kExitUsage;
        }
        if (!OpenSshSides(*job, options.Ssh, sources, std::cerr, &far))
            return kExitFolders;
    }
    if (!CheckJobFolders(*job, std::cerr))
        return kExitFolders;

    TSyncConsoleEvents events(std::cout, std::cerr);
    TInterruptGuard guard(*job);
    // Locked before the analysis, so that it sees what another run has finished writing. A far
    // folder is locked there, by its helper.
    TRootLocks locks;
    job->Cancelled.store(false);
    const auto localRoot = [](const TFolderSource& side) {
        return side.DeviceType == 3 ? std::string() : TRowCopier::NormalizeRoot(side.FolerAllName);
    };
    std::vector<std::string> roots =
        RootsWrittenBy(localRoot(job->LFolder), localRoot(job->RFolder), job->SyncDirection);
    roots.erase(std::remove(roots.begin(), roots.end(), std::string()), roots.end());
    if (!locks.Acquire(roots, job->Cancelled, &events)) {
        std::cout.flush();
        return kExitInterrupted;
    }
    if (!LockFarSides(far, job->Cancelled, events, std::cerr)) {
        std::cout.flush();
        return job->Cancelled.load() ? kExitInterrupted : kExitSomeFailed;
    }
    TCliRun run(job, events, ViewChanges, true, &std::cout, std::cerr, options.AllowMassDelete, sources,
                far.Left, far.Right);
    run.Analyze(true);
    std::cout.flush();
    const TAnalysisOutcome& outcome = run.Analysis();
    if (run.Refused() || outcome.End == TAnalysisEnd::Unreachable)
        return kExitFolders;
    if (outcome.End == TAnalysisEnd::Failed)
        return kExitSomeFailed;
    const TSyncTotals* totals = run.Totals();
    if (totals == nullptr || TInterruptGuard::Interrupted())
        return kExitInterrupted; // stopped before or during the synchronisation
    return totals->Errors > 0 || !totals->Ended ? kExitSomeFailed : kExitDone;
}

} // namespace

void AddSyncCommand(CLI::App& app, const TGlobalOptions& options, int& exitStatus) {
    auto o = std::make_shared<TSyncOptions>();
    CLI::App* sync = app.add_subcommand(
        "sync", "Analyse a job (by name or index) or two folders and carry out the default actions of the "
                "Changes view");
    AddJobOptions(*sync, o->Choice);
    AddSshOptions(*sync, o->Ssh);
    CLI::Option* keep = sync->add_flag("--keep-previous", o->KeepPrevious,
                                       "keep the previous version of every replaced file in __Save__");
    keep->needs(sync->get_option("--left"));
    sync->get_option("JOB")->excludes(keep);
    CLI::Option* deletions = sync->add_flag(
        "--propagate-deletions", o->PropagateDeletions,
        "a file deleted on one side since the last run is moved into __Save__ on the other side");
    deletions->needs(sync->get_option("--left"));
    sync->get_option("JOB")->excludes(deletions);
    CLI::Option* conflicts =
        sync->add_option("--conflicts", o->Conflicts,
                         "what a file changed on both sides since the last run becomes: skip (the default), "
                         "newer, left, right (that side's version wins) or keep-both")
            ->transform(CLI::CheckedTransformer(std::map<std::string, int>{
                {"skip", 0}, {"newer", 1}, {"left", 2}, {"right", 3}, {"keep-both", 4}}))
            ->type_name("CHOICE");
    conflicts->needs(sync->get_option("--left"));
    sync->get_option("JOB")->excludes(conflicts);
    sync->add_flag(
        "--allow-mass-delete", o->AllowMassDelete,
        "carry out deletions of more than half of a side's files or more than 1,000 (else refused, "
        "exit status 1)");
    sync->add_option(
            "--plan", o->Plan,
            "carry out the plan FILE that analyze --save-plan wrote (its actions as saved or edited), "
            "without a new analysis; no JOB or --left/--right with it")
        ->type_name("FILE");
    sync->callback([&options, &exitStatus, o, sync] {
        if (sync->count("--plan") != 0) {
            exitStatus = RunPlannedSync(options, *sync, o->Plan, o->Ssh);
            return;
        }
        CheckJobChoice(*sync);
        exitStatus = RunSync(options, *o);
    });
}

} // namespace velmora::cli
