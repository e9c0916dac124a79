// velmora-cli sync: analyse, then carry out the Changes view's default actions.
#include <ctime>
#include <iostream>

#include "cli/Commands.h"
#include "engine/UFileSync.h"
#include "engine/URowBuilder.h"

namespace velmora::cli {

namespace {

struct TSyncOptions {
    TJobChoice Choice;
    bool KeepPrevious = false; // ad hoc jobs; a job of the list follows its own SaveOldFile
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
    void FileResult(const TFileResult& result) override {
        if (result.wParam == kFileResultFailed) {
            if (!result.Problem.empty())
                out_ << EscapeForText(result.ProblemPath) << ' ' << EscapeForText(result.Problem) << '\n';
            out_ << EscapeForText(result.SourcePath) << " File reading error!! \n";
        } else if (result.wParam == kFileResultCopied) {
            // Between "Move the file " and " : " the line names the copied file.
            out_ << "Move the file " << EscapeForText(NameOf(result.SourcePath)) << " : "
                 << EscapeForText(result.SourcePath) << " -> " << EscapeForText(result.DestinationPath)
                 << " Succeeded,time: " << Today() << '\n';
        }
    }
};

int RunSync(const TGlobalOptions& global, const TSyncOptions& options) {
    std::shared_ptr<TSyncTask> job = ChooseJob(global, options.Choice, std::cerr);
    if (!job)
        return kExitUsage;
    if (options.Choice.Job.empty())
        job->SaveOldFile = options.KeepPrevious ? 1 : 0;
    if (!CheckJobFolders(*job, std::cerr))
        return kExitFolders;

    TSyncConsoleEvents events(std::cout, std::cerr);
    TInterruptGuard guard(*job);
    TAnalysisOutcome outcome = RunAnalysis(job, events);
    if (outcome.End == TAnalysisEnd::Unreachable)
        return kExitFolders;
    if (outcome.End == TAnalysisEnd::Failed)
        return kExitSomeFailed;
    const TFileAttri& result = *outcome.Roots.Result;
    PrintAnalysisDone(std::cout, result);
    if (outcome.End == TAnalysisEnd::Cancelled || TInterruptGuard::Interrupted()) {
        std::cout.flush();
        return kExitInterrupted;
    }

    const std::unique_ptr<TItemNode> root = BuildViewRows(*job, result, ViewChanges);
    job->Cancelled.store(false);
    TFileSync sync(*root, events, *job, nullptr);
    sync.Wait();
    // A folder the analysis could not read counts as an error of the run.
    const auto errors = sync.ErrorTotal() + static_cast<std::int64_t>(outcome.Unreadable.size());
    std::cout << "Sync Done!\n"
              << "Total numbers of error files : " << errors
              << " ; Total numbers of synched files : " << sync.CopiedTotal() << '\n';
    std::cout.flush();
    if (TInterruptGuard::Interrupted())
        return kExitInterrupted;
    return errors > 0 || !sync.FailureReason().empty() ? kExitSomeFailed : kExitDone;
}

} // namespace

void AddSyncCommand(CLI::App& app, const TGlobalOptions& options, int& exitStatus) {
    auto o = std::make_shared<TSyncOptions>();
    CLI::App* sync = app.add_subcommand(
        "sync", "Analyse a job (by name or index) or two folders and carry out the default actions of the "
                "Changes view");
    AddJobOptions(*sync, o->Choice);
    CLI::Option* keep = sync->add_flag("--keep-previous", o->KeepPrevious,
                                       "keep the previous version of every replaced file in __Save__");
    keep->needs(sync->get_option("--left"));
    sync->get_option("JOB")->excludes(keep);
    sync->callback([&options, &exitStatus, o, sync] {
        CheckJobChoice(*sync);
        exitStatus = RunSync(options, *o);
    });
}

} // namespace velmora::cli
