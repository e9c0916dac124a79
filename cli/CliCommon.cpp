// SPDX-License-Identifier: GPL-3.0-or-later
// What the velmora-cli commands share: job list, job choice, folder check, console events, Ctrl-C.
#include "cli/CliCommon.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "base/UTrim.h"
#include "engine/UFolderCheck.h"
#include "engine/ULogLines.h"
#include "engine/URowBuilder.h"
#include "platform/UInstallationPaths.h"
#include "platform/UProgramFolder.h"
#include "platform/URunFiles.h"

namespace velmora::cli {

// Carries a command from its arguments to a finished run. ChooseJob yields a job, either looked up
// through LoadJobs and ResolveJob or built from two folders; TCliRun then runs it, working through
// a queue of posted steps until the run is idle, while the event classes write log lines to the
// streams they were given. A TInterruptGuard around the run turns Ctrl-C into the job's Cancelled
// flag. The escaping functions keep unusual file names readable in text and recoverable in JSON.
std::unique_ptr<TSyncTaskList> LoadJobs(const TGlobalOptions& options, std::ostream& err,
                                        bool wholeListOnly) {
    // The job list of this installation, wherever velmora-cli itself lies.
    auto jobs = std::make_unique<TSyncTaskList>(ThisInstallation().JobListFolder);
    const std::string path = options.TaskList.empty() ? jobs->TaskListPath() : options.TaskList;
    const TResult<TJobListRead> result = jobs->LoadTaskList(path);
    if (!result && result.Errno() == ENOENT) {
        err << "No job list: " << EscapeForText(path) << '\n';
        return nullptr;
    }
    if (!result) {
        err << EscapeForText(LoadProblemText(path, result)) << '\n';
        return nullptr;
    }
    // A list read only in part is reported but still used, unless the caller insists on the whole
    // list.
    if (result->StoppedEarly()) {
        err << EscapeForText(LoadProblemText(path, result)) << '\n';
        if (wholeListOnly)
            return nullptr;
    }
    return jobs;
}

// Names are tried before numbers, so a job named "3" wins over the job at index 3. Among equal
// names the first one not deleted is taken. Blanks around either name do not count.
std::shared_ptr<TSyncTask> ResolveJob(const TSyncTaskList& jobs, const std::string& which) {
    const std::string_view wanted = TrimBlanks(which);
    for (int i = 0; i < jobs.Count(); ++i) {
        auto job = jobs.GetSyncTask(i);
        if (job && !IsDeleted(*job) && TrimBlanks(job->SyncName) == wanted)
            return job;
    }
    int index = -1;
    const auto [end, ec] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), index);
    // The whole text must be a number: "3x" or an empty text finds nothing here.
    if (ec != std::errc() || end != wanted.data() + wanted.size())
        return nullptr;
    auto job = jobs.GetSyncTask(index);
    // The index counts deleted jobs too, so an index that points at one gives null, not the next
    // job.
    return job && !IsDeleted(*job) ? job : nullptr;
}

std::shared_ptr<TSyncTask> MakeAdHocJob(const std::string& left, const std::string& right, bool backup) {
    auto job = std::make_shared<TSyncTask>();
    job->LFolder.DeviceType = 1;
    job->LFolder.FolerAllName = left;
    job->RFolder.DeviceType = 1;
    job->RFolder.FolerAllName = right;
    job->SyncDirection = backup ? 2 : 0;
    return job;
}

void AddJobOptions(CLI::App& command, TJobChoice& choice) {
    CLI::Option* job = command.add_option("JOB", choice.Job, "a job's name or index in the job list");
    CLI::Option* left = command.add_option("--left", choice.Left, "left folder of an ad hoc job");
    CLI::Option* right = command.add_option("--right", choice.Right, "right folder of an ad hoc job");
    CLI::Option* backup = command.add_flag("--backup", choice.Backup, "one-way ad hoc job, left to right");
    // Either folder without the other is a parse error, and JOB cannot be mixed with the ad hoc
    // options.
    left->needs(right);
    right->needs(left);
    backup->needs(left);
    job->excludes(left)->excludes(right)->excludes(backup);
}

void CheckJobChoice(const CLI::App& command) {
    // Asking for --left is enough, since AddJobOptions makes it require --right.
    if (command.count("JOB") == 0 && command.count("--left") == 0)
        throw CLI::RequiredError("JOB or --left DIR --right DIR");
}

// A null result has already been explained on err, so the caller only has to choose its exit
// status.
std::shared_ptr<TSyncTask> ChooseJob(const TGlobalOptions& options, const TJobChoice& choice,
                                     std::ostream& err) {
    if (choice.Job.empty())
        return MakeAdHocJob(choice.Left, choice.Right, choice.Backup);
    auto jobs = LoadJobs(options, err);
    if (!jobs)
        return nullptr;
    auto job = ResolveJob(*jobs, choice.Job);
    if (!job)
        err << "No job named or numbered " << choice.Job << '\n';
    return job; // shared: it outlives the list
}

bool CheckJobFolders(const TSyncTask& job, std::ostream& err) {
    const TStatus check = CheckJob(job);
    if (check)
        return true;
    err << check.Error().Text << '\n';
    return false;
}

namespace {

// The length of the valid UTF-8 sequence at the start of text, 0 when it does not start with one.
std::size_t Utf8SequenceLength(std::string_view text) {
    // The first byte is read without a size check, so text must not be empty. Both callers loop
    // only while bytes remain.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80)
        return 1;
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF; // the allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0)
            lo = 0xA0; // overlong
        if (b0 == 0xED)
            hi = 0x9F; // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0)
            lo = 0x90; // overlong
        if (b0 == 0xF4)
            hi = 0x8F; // above U+10FFFF
    } else {
        // A continuation byte (80 to BF), the leads C0 and C1, which could only start overlong
        // forms, or anything above F4.
        return 0;
    }
    // The size is tested first, which keeps the reads below inside the text: E2 82 at the end asks
    // for three bytes, has two, and gives 0.
    if (text.size() < n || byte(1) < lo || byte(1) > hi)
        return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return n;
}

// Writes the low eight bits as two digits: 0x1B with the prefix \x gives \x1b.
void AppendHex(std::string& out, const char* prefix, unsigned value) {
    static const char digits[] = "0123456789abcdef";
    out += prefix;
    out += digits[(value >> 4) & 0xF];
    out += digits[value & 0xF];
}

} // namespace

// Keeps a name on one line and free of control characters. Backslashes are doubled, so a name with
// a real backslash followed by n cannot be mistaken for an escaped newline.
std::string EscapeForText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = Utf8SequenceLength(text.substr(i));
        if (n == 0) {
            AppendHex(out, "\\x", c);
        } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            AppendHex(out, "\\u00", static_cast<unsigned char>(text[i + 1]));
        } else if (n > 1) {
            out.append(text.substr(i, n));
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            AppendHex(out, "\\x", c);
        } else {
            out += static_cast<char>(c);
        }
        // An invalid byte is passed alone and the scan starts afresh at the next one: FF 41
        // becomes \xffA.
        i += n == 0 ? 1 : n;
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = Utf8SequenceLength(text.substr(i));
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// A path that is not valid UTF-8 also gets its exact bytes in hex under a second key: for "path"
// and the bytes FF 41, "pathBytes" is "ff41". The first key still holds the raw bytes, so dumping
// the object needs an error handler that does not throw.
void AddJsonPath(nlohmann::ordered_json& object, const std::string& key, const std::string& path) {
    object[key] = path;
    if (IsValidUtf8(path))
        return;
    std::string hex;
    hex.reserve(path.size() * 2);
    for (char c : path)
        AppendHex(hex, "", static_cast<unsigned char>(c));
    object[key + "Bytes"] = hex;
}

void TConsoleEvents::ProgressInfo(std::int64_t wParam, std::int64_t) {
    if (wParam != 0)
        out_ << LogAnalyzeStarted(wParam) << '\n';
}

void TConsoleEvents::FolderUnreachable(int side) {
    unreachableSide_ = side;
    err_ << UnreachableMessage(side) << '\n';
}

void TConsoleEvents::FileResult(const TFileResult&) {}

void TConsoleEvents::RunFailed(const std::string& reason) {
    err_ << LogRunFailed(reason) << '\n';
}

void TSyncConsoleEvents::FileResult(const TFileResult& result) {
    // A failure prints its cause first, if one is known, and then the reading error. Results other
    // than failed and copied print nothing.
    if (result.wParam == kFileResultFailed) {
        if (result.Problem)
            out_ << LogFileProblem(EscapeForText(result.Problem->Path),
                                   EscapeForText(result.Problem->Message()))
                 << '\n';
        out_ << LogFileReadingError(EscapeForText(result.SourcePath)) << '\n';
    } else if (result.wParam == kFileResultCopied) {
        out_ << LogFileCopied(EscapeForText(result.SourcePath), EscapeForText(result.DestinationPath),
                              std::time(nullptr))
             << '\n';
    }
}

void TSyncConsoleEvents::WaitingForRoot(const std::string& root) {
    out_ << LogWaitingForRoot(root) << '\n';
    // Flushed at once, so that the line is visible during the wait and not after it.
    out_.flush();
}

void TSyncConsoleEvents::RootNotLocked(const std::string& root, const std::string& reason) {
    out_ << LogRootNotLocked(root, reason) << '\n';
}

void TConsoleEvents::RecordNotUsed(const std::string& line) {
    err_ << line << '\n';
}

void TConsoleEvents::FolderUnreadable(const std::string& path, const std::string& reason) {
    out_ << LogFolderUnreadable(EscapeForText(path), reason) << '\n';
}

namespace {

std::atomic<TSyncTask*> gInterruptedJob{nullptr};
std::atomic<bool> gInterrupted{false};
// There is room for one saved action, so only one TInterruptGuard may exist at a time.
struct sigaction gPreviousAction {};

// Runs in signal context, so it does nothing but load and store atomics. The run has to notice the
// flag by itself.
extern "C" void OnInterrupt(int) {
    gInterrupted.store(true);
    if (TSyncTask* job = gInterruptedJob.load())
        job->Cancelled.store(true);
}

} // namespace

TInterruptGuard::TInterruptGuard(TSyncTask& job) {
    // A signal handler may only touch atomics that are lock-free; on a platform where these are
    // not, the build stops here.
    static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<TSyncTask*>::is_always_lock_free);
    gInterrupted.store(false);
    // Set before the handler is installed, so that the first Ctrl-C already finds the job.
    gInterruptedJob.store(&job);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESETHAND; // a second Ctrl-C ends the program
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &gPreviousAction);
}

TInterruptGuard::~TInterruptGuard() {
    ::sigaction(SIGINT, &gPreviousAction, nullptr);
    // Cleared only after the old action is back, so a Ctrl-C up to that point still reaches the
    // job. gInterrupted stays as it is, for callers that ask after the run.
    gInterruptedJob.store(nullptr);
}

bool TInterruptGuard::Interrupted() {
    return gInterrupted.load();
}

namespace {

// The analysis of a job with sides scanned elsewhere.
class TSourcedAnalysis : public IRunWorker {
public:
    TSourcedAnalysis(std::shared_ptr<TSyncTask> job, IEngineEvents& events, TRunWorkers::TAnalysisDone done,
                     const std::string& runFilesFolder, TSideSources sources)
        : analysis_(std::move(job), events, std::move(done), 0, runFilesFolder, std::move(sources)) {}

private:
    TFileAnalyze analysis_;
};

} // namespace

TCliRun::TCliRun(const std::shared_ptr<TSyncTask>& job, IEngineEvents& events, int view, bool rootsLocked,
                 std::ostream* doneLines, std::ostream& err, bool allowMassDeletion, TSideSources sources,
                 std::shared_ptr<IFarFolder> leftFar, std::shared_ptr<IFarFolder> rightFar)
    : doneLines_(doneLines), err_(err),
      run_(events, *this, [this, view, rootsLocked, allowMassDeletion, sources, leftFar, rightFar] {
          TRunOptions options;
          // The steps captured here use this object's queue, so it must stay in place while the
          // run can still post.
          options.Post = [this](std::function<void()> step) { queue_.Post(std::move(step)); };
          options.View = view;
          options.RootsLocked = rootsLocked;
          options.RunFilesFolder = RunFilesFolder(ThisInstallation());
          options.AllowMassDeletion = allowMassDeletion;
          options.LeftFar = leftFar;
          options.RightFar = rightFar;
          // Without a source for either side, StartAnalysis keeps its default.
          if (sources.Left || sources.Right)
              options.Workers.StartAnalysis =
                  [sources, folder = options.RunFilesFolder](
                      std::shared_ptr<TSyncTask> runJob, IEngineEvents& sink,
                      TRunWorkers::TAnalysisDone done) -> std::unique_ptr<IRunWorker> {
                  // The sources are copied, not moved, so the same starter can serve another
                  // analysis.
                  return std::make_unique<TSourcedAnalysis>(std::move(runJob), sink, std::move(done), folder,
                                                            sources);
              };
          return options;
      }()) {
    // The job is bound here, before Analyze can start anything.
    run_.BindJob(job);
}

void TCliRun::Analyze(bool thenSync) {
    if (thenSync)
        run_.AnalyzeThenSync();
    else
        run_.Analyze();
    // Blocks the caller until the run is idle, which with thenSync includes the synchronisation.
    queue_.RunUntil([this] { return !run_.IsBusy(); });
}

void TCliRun::CheckRefused(const TError& why) {
    // Remembered for the command, which asks Refused() before it looks at the outcome.
    refused_ = true;
    err_ << why.Text << '\n';
}

void TCliRun::AnalysisFailed(const TAnalysisOutcome& analysis) {
    // Only a failure is reported here; an unreachable folder has its own message in
    // FolderUnreachable.
    if (analysis.End == TAnalysisEnd::Failed)
        err_ << LogRunFailed(analysis.Failure.Message()) << '\n';
}

void TCliRun::RowsReady(const TAnalysisOutcome& analysis, bool) {
    // A null doneLines_ means no closing lines, as with JSON output. The result is checked because
    // an analysis may hand over none.
    if (doneLines_ != nullptr && analysis.Roots.Result)
        *doneLines_ << LogAnalysisDone(analysis.Roots.Result->LeftChanges,
                                       analysis.Roots.Result->RightChanges)
                    << '\n';
}

void TCliRun::SyncEnded(const TSyncTotals& totals) {
    // Set for a cancelled synchronisation as well; the totals tell the two apart.
    synchronised_ = true;
    if (doneLines_ != nullptr)
        *doneLines_ << (totals.Cancelled ? LogSyncCancelled(totals.Errors, totals.Copied)
                                         : LogSyncDone(totals.Errors, totals.Copied))
                    << '\n';
}

// Climbs from the node to the root and joins the names in reverse: c under b under a gives a/b/c.
// The root is the node without a parent; its name is left out, and its own path is empty.
std::string RowPath(const TItemNode& node) {
    std::vector<const TItemNode*> chain;
    for (const TItemNode* n = &node; n != nullptr && n->parent != nullptr; n = n->parent)
        chain.push_back(n);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin())
            path += '/';
        path += (*it)->data.Name;
    }
    return path;
}

} // namespace velmora::cli
