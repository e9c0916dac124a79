#pragma once
#include <atomic>
#include <iosfwd>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <string_view>

#include "engine/UEngineEvents.h"
#include "engine/UFileAnalyze.h"
#include "engine/UItemData.h"
#include "jobs/USyncTaskList.h"
#include "jobs/UTSyncTask.h"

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

// Reads the job list. A missing default list is an empty list; a missing or unreadable list
// named on the command line is an error (message on err, null returned). A list that stopped
// early gives the jobs read before the fault, with a warning on err.
std::unique_ptr<TSyncTaskList> LoadJobs(const TGlobalOptions& options, std::ostream& err);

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

// While alive, Ctrl-C sets the job's Cancelled flag (once; a second Ctrl-C ends the program).
class TInterruptGuard {
public:
    explicit TInterruptGuard(TSyncTask& job);
    ~TInterruptGuard();
    TInterruptGuard(const TInterruptGuard&) = delete;
    TInterruptGuard& operator=(const TInterruptGuard&) = delete;

    static bool Interrupted();
};

// Runs the analysis of the job on its worker and waits for its end, with the pair's record of
// the last run kept in this installation's run files folder.
TAnalysisOutcome RunAnalysis(const std::shared_ptr<TSyncTask>& job, IEngineEvents& events);

// The lines the sync window logs when an analysis has completed.
void PrintAnalysisDone(std::ostream& out, const TFileAttri& result);

// The rows of a view of an analysis result as the sync window builds them: the root row of
// the job holding the rows, with the result root's change counts. Held on the heap: the rows
// point at their parents, so the root never moves.
std::unique_ptr<TItemNode> BuildViewRows(const TSyncTask& job, const TFileAttri& result, int view);

// The row's names from below the root row joined by "/".
std::string RowPath(const TItemNode& node);

} // namespace velmora::cli
