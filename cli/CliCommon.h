// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

// Declarations only: the parser and JSON headers are heavy, and only the files that use them
// include them.
#include <nlohmann/json_fwd.hpp>

#include "engine/UEngineEvents.h"
#include "engine/UFileAnalyze.h"
#include "engine/UItemData.h"
#include "engine/URunController.h"
#include "jobs/USyncTaskList.h"
#include "jobs/UTSyncTask.h"

namespace CLI {
class App;
} // namespace CLI

// What the velmora-cli commands share: exit statuses, the job list, job resolution, the ad hoc
// job, the folder check, console events and Ctrl-C.
namespace velmora::cli {

constexpr int kExitDone = 0;
constexpr int kExitSomeFailed = 1; // a folder could not be read, a run stopped early, or (sync) a file failed
constexpr int kExitUsage = 2;
constexpr int kExitFolders = 3; // folder check failed or a folder unreachable
constexpr int kExitInterrupted = 130;

// Options given before the command.
struct TGlobalOptions {
    std::string TaskList; // empty: "tasklist.qf" of this installation
};

// Reads the job list. A missing or unreadable list is an error (message on err, saying where it
// looked, null returned). A list that stopped early gives the jobs read before the fault, with
// the message on err; with wholeListOnly it is an error too.
std::unique_ptr<TSyncTaskList> LoadJobs(const TGlobalOptions& options, std::ostream& err,
                                        bool wholeListOnly = false);

// The job named by `which`: a job whose name (trimmed) equals it, else a job whose index it
// is. Jobs marked deleted are not found. Null when none.
std::shared_ptr<TSyncTask> ResolveJob(const TSyncTaskList& jobs, const std::string& which);

// A job with the defaults of a new job for two local folders; two-way, or one-way left to
// right ("Backup", SyncDirection 2) when backup is set.
std::shared_ptr<TSyncTask> MakeAdHocJob(const std::string& left, const std::string& right, bool backup);

// Which job a command works on: a job of the list (JOB, a name or an index), or an ad hoc
// job of two folders (--left DIR --right DIR [--backup]).
struct TJobChoice {
    std::string Job;
    std::string Left;
    std::string Right;
    bool Backup = false;
};

// Adds JOB, --left, --right and --backup to a command; the command's callback must call
// CheckJobChoice first.
void AddJobOptions(CLI::App& command, TJobChoice& choice);
// Throws CLI::RequiredError when neither JOB nor --left/--right was given.
void CheckJobChoice(const CLI::App& command);

// The chosen job, or null with the reason on err.
std::shared_ptr<TSyncTask> ChooseJob(const TGlobalOptions& options, const TJobChoice& choice,
                                     std::ostream& err);

// The sync window's check of a job before it runs; writes its message on err and returns
// false when it fails.
bool CheckJobFolders(const TSyncTask& job, std::ostream& err);

// A name or path for a text line: every control character (below 0x20, and 0x7F) as \n, \t,
// \r or \xHH, a backslash as \\, a byte that is not part of valid UTF-8 as \xHH, and the
// C1 controls U+0080 to U+009F as \u0080 ... \u009f; so no name can break a line or send
// the terminal a command, and different names stay different.
std::string EscapeForText(std::string_view text);

// Whether text is valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Adds `key` with the path to a JSON object and, when the path is not valid UTF-8 (so JSON
// shows each bad byte as U+FFFD), also `key` + "Bytes": the path's bytes in hexadecimal.
void AddJsonPath(nlohmann::ordered_json& object, const std::string& key, const std::string& path);

// The events of a worker written to the console as the sync window logs them.
class TConsoleEvents : public IEngineEvents {
public:
    TConsoleEvents(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

    void ProgressInfo(std::int64_t wParam, std::int64_t lParam) override;
    void FolderUnreachable(int side) override;
    void FileResult(const TFileResult& result) override;
    void RunFailed(const std::string& reason) override;
    // "<path> cannot be read: <reason>" on the log stream.
    void FolderUnreadable(const std::string& path, const std::string& reason) override;
    // Why the record of the last run is not used, on the error stream.
    void RecordNotUsed(const std::string& line) override;

    int UnreachableSide() const { return unreachableSide_; }

protected:
    std::ostream& out_;
    std::ostream& err_;

private:
    int unreachableSide_ = 0;
};

// A synchronisation's events written as the sync window logs them (sync and sync --plan).
class TSyncConsoleEvents : public TConsoleEvents {
public:
    using TConsoleEvents::TConsoleEvents;
    void FileResult(const TFileResult& result) override;
    void WaitingForRoot(const std::string& root) override;
    void RootNotLocked(const std::string& root, const std::string& reason) override;
};

// While alive, Ctrl-C sets the job's Cancelled flag (once; a second Ctrl-C ends the program).
class TInterruptGuard {
public:
    explicit TInterruptGuard(TSyncTask& job);
    ~TInterruptGuard();
    TInterruptGuard(const TInterruptGuard&) = delete;
    TInterruptGuard& operator=(const TInterruptGuard&) = delete;

    static bool Interrupted();
};

// The run controller driven from the command line: the workers' ends come back through a
// queue that the calling thread runs, so each command runs to its end in one call.
class TCliRun final : public IRunObserver {
public:
    // view: the rows built (ViewChanges or ViewAll). rootsLocked: the caller holds the locks of
    // the roots a synchronisation writes. doneLines: where the lines of a completed analysis
    // go (null: nowhere). The pair's record of the last run is kept in this installation's run
    // files folder; allowMassDeletion: a synchronisation may carry over a mass deletion.
    // sources: the sides scanned elsewhere (over SSH).
    // leftFar/rightFar: the sides on other machines as the synchronisation writes them.
    TCliRun(const std::shared_ptr<TSyncTask>& job, IEngineEvents& events, int view, bool rootsLocked,
            std::ostream* doneLines, std::ostream& err, bool allowMassDeletion = false,
            TSideSources sources = {}, std::shared_ptr<IFarFolder> leftFar = nullptr,
            std::shared_ptr<IFarFolder> rightFar = nullptr);

    // Analyses (and synchronises after an analysis that ended on its own) and returns at the end.
    void Analyze(bool thenSync);

    bool Refused() const { return refused_; }
    const TAnalysisOutcome& Analysis() const { return run_.LastAnalysis(); }
    // The synchronisation's totals; null when none ran.
    const TSyncTotals* Totals() const { return synchronised_ ? &run_.LastTotals() : nullptr; }
    const TItemNode& Rows() { return run_.RootRow(); }

    void CheckRefused(const TError& why) override;
    void ReplaceRows(const std::function<void(TItemNode&)>& build) override { build(run_.RootRow()); }
    void RowsReady(const TAnalysisOutcome& analysis, bool partial) override;
    void AnalysisFailed(const TAnalysisOutcome& analysis) override;
    void SyncEnded(const TSyncTotals& totals) override;

private:
    std::ostream* doneLines_;
    std::ostream& err_;
    TRunQueue queue_;
    TRunController run_;
    bool refused_ = false;
    bool synchronised_ = false;
};

// The row's names from below the root row joined by "/".
std::string RowPath(const TItemNode& node);

} // namespace velmora::cli
