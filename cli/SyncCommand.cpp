#include <ctime>
#include <iostream>

#include "cli/Commands.h"
#include "engine/UFileSync.h"
#include "engine/URootLock.h"
#include "engine/URowBuilder.h"

namespace velmora::cli {

namespace {

struct TSyncOptions {
    std::string Job;
    std::string Left;
    std::string Right;
    bool Backup = false;
    bool KeepPrevious = false;
};

// Today's date as the sync window writes it after a copied file: yyyymmdd.
std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &tm);
    return text;
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The synchronisation's events written as the sync window logs them.
class TSyncConsoleEvents : public TConsoleEvents {
public:
    using TConsoleEvents::TConsoleEvents;
    const TFileSync* sync = nullptr;

    void FileResult(int wParam, int lParam) override {
        if (wParam == kFileResultFailed) {
            out_ << EscapeForText(sync->LastErrorPath()) << " File reading error!! \n";
        } else if (wParam == kFileResultCopied) {
            const bool toRight = lParam == LeftToRight;
            const std::string& source = toRight ? sync->LastCopiedLeftPath() : sync->LastCopiedRightPath();
            const std::string& destination =
                toRight ? sync->LastCopiedRightPath() : sync->LastCopiedLeftPath();
            // Between "Move the file " and " : " the line names the copied file.
            out_ << "Move the file " << EscapeForText(NameOf(source)) << " : " << EscapeForText(source)
                 << " -> " << EscapeForText(destination) << " Succeeded,time: " << Today() << '\n';
        }
    }

    void FileProblem(const std::string& path, const std::string& reason) override {
        out_ << EscapeForText(path) << ' ' << EscapeForText(reason) << '\n';
    }

    void WaitingForRoot(const std::string& root) override {
        out_ << root << " is being synchronised by another run: waiting for it to end\n";
        out_.flush();
    }

    void RootNotLocked(const std::string& root, const std::string& reason) override {
        out_ << root << " cannot be locked (" << reason << "): going on without the lock\n";
    }
};

std::shared_ptr<TSyncTask> ChooseJob(const TGlobalOptions& global, const TSyncOptions& options) {
    if (!options.Job.empty()) {
        auto jobs = LoadJobs(global, std::cerr);
        if (!jobs)
            return nullptr;
        auto job = ResolveJob(*jobs, options.Job);
        if (!job)
            std::cerr << "No job named or numbered " << options.Job << '\n';
        return job;
    }
    auto job = MakeAdHocJob(options.Left, options.Right, options.Backup);
    job->SaveOldFile = options.KeepPrevious ? 1 : 0;
    return job;
}

int RunSync(const TGlobalOptions& global, const TSyncOptions& options) {
    std::shared_ptr<TSyncTask> job = ChooseJob(global, options);
    if (!job)
        return kExitUsage;
    if (!CheckJobFolders(*job, std::cerr))
        return kExitFolders;

    TSyncConsoleEvents events(std::cout, std::cerr);
    TInterruptGuard guard(*job);
    // Locked before the analysis, so that it sees what another run has finished writing.
    TRootLocks locks;
    job->Cancelled.store(false);
    if (!locks.Acquire(RootsWrittenBy(TRowCopier::NormalizeRoot(job->LFolder.FolerAllName),
                                      TRowCopier::NormalizeRoot(job->RFolder.FolerAllName),
                                      job->SyncDirection),
                       job->Cancelled, &events)) {
        std::cout.flush();
        return kExitInterrupted;
    }
    TAnalysisOutcome outcome = RunAnalysis(job, events);
    if (outcome.End == TAnalysisEnd::Unreachable)
        return kExitFolders;
    const TFileAttri& result = *outcome.Roots.Result;
    PrintAnalysisDone(std::cout, result);
    if (outcome.End == TAnalysisEnd::Cancelled || TInterruptGuard::Interrupted()) {
        std::cout.flush();
        return kExitInterrupted;
    }

    TItemNode root;
    ResetTree(root, *job);
    TRowBuildOptions rowOptions;
    rowOptions.View = ViewChanges;
    rowOptions.SyncDirection = job->SyncDirection;
    BuildRows(root, result, rowOptions);
    root.data.LeftChanges = result.LeftChanges;
    root.data.RightChanges = result.RightChanges;

    job->Cancelled.store(false);
    TFileSync sync(root, events, *job, nullptr, {.RootsLocked = true});
    events.sync = &sync;
    sync.Start();
    sync.Wait();
    // A folder the analysis could not read counts as an error of the run.
    const auto errors = sync.ErrorTotal() + static_cast<std::int64_t>(outcome.Unreadable.size());
    std::cout << "Sync Done!\n"
              << "Total numbers of error files : " << errors
              << " ; Total numbers of synched files : " << sync.CopiedTotal() << '\n';
    std::cout.flush();
    if (TInterruptGuard::Interrupted())
        return kExitInterrupted;
    return errors > 0 ? kExitSomeFailed : kExitDone;
}

} // namespace

void AddSyncCommand(CLI::App& app, const TGlobalOptions& options, int& exitStatus) {
    auto o = std::make_shared<TSyncOptions>();
    CLI::App* sync = app.add_subcommand(
        "sync", "Analyse a job (by name or index) or two folders and carry out the default actions of the "
                "Changes view");
    CLI::Option* job = sync->add_option("JOB", o->Job, "a job's name or index in the job list");
    CLI::Option* left = sync->add_option("--left", o->Left, "left folder of an ad hoc job");
    CLI::Option* right = sync->add_option("--right", o->Right, "right folder of an ad hoc job");
    CLI::Option* backup = sync->add_flag("--backup", o->Backup, "one-way ad hoc job, left to right");
    CLI::Option* keep = sync->add_flag("--keep-previous", o->KeepPrevious,
                                       "keep the previous version of every replaced file in __Save__");
    left->needs(right);
    right->needs(left);
    backup->needs(left);
    keep->needs(left);
    job->excludes(left)->excludes(right)->excludes(backup)->excludes(keep);
    sync->callback([&options, &exitStatus, o, job, left] {
        if (job->count() == 0 && left->count() == 0)
            throw CLI::RequiredError("JOB or --left DIR --right DIR");
        exitStatus = RunSync(options, *o);
    });
}

} // namespace velmora::cli
