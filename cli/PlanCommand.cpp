// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-cli's plan files: saving an analysis as a plan, and a synchronisation that runs one.
#include "cli/PlanCommand.h"

#include <CLI/CLI.hpp>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "base/UTrim.h"
#include "cli/SshSides.h"
#include "engine/UFileSync.h"
#include "engine/ULogLines.h"
#include "engine/UPlanFile.h"
#include "engine/URowCopy.h"
#include "engine/URunRecord.h"
#include "platform/UInstallationPaths.h"
#include "platform/URunFiles.h"

namespace velmora::cli {

namespace {

// A folder given on the command line as an absolute path, so that the plan runs on the same
// folder from anywhere.
std::string AbsoluteFolder(const std::string& folder) {
    if (IsSshFolder(folder))
        return folder; // an address, absolute already
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(std::string(TrimBlanks(folder)), ec);
    return ec ? folder : absolute.string();
}

int Refused(const std::string& file, const std::string& why) {
    std::cerr << "The plan " << EscapeForText(file) << " is refused: " << EscapeForText(why) << '\n';
    return kExitUsage;
}

} // namespace

bool SaveAnalysisPlan(const std::string& file, const TItemNode& root, const TSyncTask& job,
                      const TJobChoice& choice, bool analysisFinished, std::int64_t leftFiles,
                      std::int64_t rightFiles, std::ostream& err) {
    if (!analysisFinished) {
        err << "The plan is not saved: the analysis did not finish\n";
        return false;
    }
    const bool fromJobList = !choice.Job.empty();
    TPlan plan = MakePlan(root, job, fromJobList);
    if (!fromJobList) {
        plan.LeftRoot = AbsoluteFolder(plan.LeftRoot);
        plan.RightRoot = AbsoluteFolder(plan.RightRoot);
    }
    plan.LeftFiles = leftFiles;
    plan.RightFiles = rightFiles;
    const TStatus saved = SavePlan(file, plan);
    if (saved)
        return true;
    err << "Cannot write the plan " << EscapeForText(file) << ": " << saved.Error().Message() << '\n';
    return false;
}

int RunPlannedSync(const TGlobalOptions& options, const CLI::App& sync, const std::string& file,
                   const TSshChoice& ssh) {
    if (sync.count("JOB") != 0 || sync.count("--left") != 0 || sync.count("--right") != 0) {
        std::cerr << "sync --plan takes its job or folders from the plan: give no job, --left or --right "
                     "with it\n";
        return kExitUsage;
    }
    const TResult<TPlan> read = LoadPlan(file);
    if (!read)
        return Refused(file, read.Error().Message());
    const TPlan& plan = *read;

    std::shared_ptr<TSyncTask> job;
    if (plan.FromJobList) {
        auto jobs = LoadJobs(options, std::cerr);
        if (!jobs)
            return kExitUsage;
        job = ResolveJob(*jobs, plan.JobName);
        if (!job)
            return Refused(file, "the job list has no job named " + plan.JobName);
        if (const TStatus fits = PlanFitsJob(plan, *job); !fits)
            return Refused(file, fits.Error().Message());
        // Versions the job keeps today are kept, whatever the plan says.
        if (plan.KeepPrevious)
            job->SaveOldFile = 1;
    } else {
        job = PlanAdHocJob(plan);
    }
    // A side over SSH: connected, its helper started, its folder opened there.
    TSideSources sources;
    TFarSides far;
    if (MarkSshSides(*job)) {
        if (job->LFolder.DeviceType == 3 && job->RFolder.DeviceType == 3) {
            std::cerr << "synchronising two folders that are both on other machines is not supported\n";
            return kExitUsage;
        }
        if (!OpenSshSides(*job, ssh, sources, std::cerr, &far))
            return kExitFolders;
    }
    if (!CheckJobFolders(*job, std::cerr))
        return kExitFolders;

    // The rows as the window's Sync would run them, and the same worker.
    const std::unique_ptr<TItemNode> root = BuildPlanRows(plan, *job);
    TSyncConsoleEvents events(std::cout, std::cerr);
    TInterruptGuard guard(*job);
    job->Cancelled.store(false);
    TFileSyncOptions runOptions;
    // The pair's record follows what the plan does, as after any run; a record that cannot be
    // trusted now is left alone (the next analysis says why).
    if (job->LFolder.DeviceType == 1 && job->RFolder.DeviceType == 1) {
        TRecordOpening opening = OpenPairRecord(RunFilesFolder(ThisInstallation()),
                                                TRowCopier::NormalizeRoot(job->LFolder.FolerAllName),
                                                TRowCopier::NormalizeRoot(job->RFolder.FolerAllName));
        if (opening.Trusted())
            runOptions.Record = std::move(opening.Record);
    }
    // Deletions in the plan are checked against the files the analysis counted.
    runOptions.LeftFiles = plan.LeftFiles;
    runOptions.RightFiles = plan.RightFiles;
    runOptions.AllowMassDeletion = sync.count("--allow-mass-delete") != 0;
    runOptions.LeftFar = far.Left;
    runOptions.RightFar = far.Right;
    TFileSync run(*root, events, *job, nullptr, runOptions);
    run.Wait();
    std::cout << LogSyncDone(run.ErrorTotal(), run.CopiedTotal()) << '\n';
    std::cout.flush();
    if (TInterruptGuard::Interrupted())
        return kExitInterrupted;
    return run.ErrorTotal() > 0 || !run.FailureReason().empty() ? kExitSomeFailed : kExitDone;
}

} // namespace velmora::cli
