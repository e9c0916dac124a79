// SPDX-License-Identifier: GPL-3.0-or-later
// IEngineEvents: what the analysis and synchronisation workers report to a window or the console.
#pragma once
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "base/UResult.h"

namespace velmora {

struct TItemNode;

// The messages the workers send to their window, with the values the window expects.
constexpr int WM_USER = 1024;
constexpr int WM_PROGRESS_INFO = WM_USER + 12;      // 1036
constexpr int WM_FOLDER_UNREACHABLE = WM_USER + 13; // 1037
constexpr int WM_FILE_RESULT = WM_USER + 14;        // 1038

constexpr int kFileResultFailed = 0; // WM_FILE_RESULT wParam: a file failed to be read
constexpr int kFileResultCopied = 4; // WM_FILE_RESULT wParam: a file was copied (lParam: Direction)

// One synchronised file as WM_FILE_RESULT reports it, with everything its receiver logs, so
// that no receiver reads it back from the worker.
struct TFileResult {
    int wParam = kFileResultFailed; // kFileResultFailed or kFileResultCopied
    int lParam = 0;                 // the row's Direction when copied; 0 when failed
    std::string SourcePath;         // the file read; for a failure, the path its log line names
    std::string DestinationPath;    // where the copy went (or was to go; empty when not known)
    // Why the file failed when the cause is not the reading of its source (a destination that
    // appeared since the analysis, a folder facing a file, a full disk ...): the path concerned
    // and the reason (Message()). None otherwise.
    std::optional<TError> Problem;
    // The run's totals with this file counted.
    std::int32_t CopiedTotal = 0;
    std::int32_t ErrorTotal = 0;
    // The row's outcome as a value, for its owner to apply on its own thread (ApplyFileResult):
    // the row (never touched by the worker) and its planned Direction.
    TItemNode* Row = nullptr;
    std::int32_t Direction = 0;
    // A deletion carried over: the destination side's file went into "__Save__"
    // (DestinationPath), so the row no longer has a file on that side.
    bool MovedToSave = false;
};

// What a worker reports to its window. Every call is synchronous: it returns once the
// receiver has handled it, so the worker may not change what the receiver reads meanwhile.
// The engine never calls a window; the window and the command line each implement this.
class IEngineEvents {
public:
    virtual ~IEngineEvents() = default;

    // wParam != 0: an analysis starts with that many files; wParam 0: lParam rows are done.
    virtual void ProgressInfo(std::int64_t wParam, std::int64_t lParam) = 0;
    // side: 1 left, 2 right.
    virtual void FolderUnreachable(int side) = 0;
    // One synchronised file, copied or failed.
    virtual void FileResult(const TFileResult& result) = 0;
    // The run waits for another run that writes into the folder `root`; sent once per wait.
    virtual void WaitingForRoot(const std::string& /*root*/) {}
    // The file system of `root` cannot lock it: the run goes on without the lock.
    virtual void RootNotLocked(const std::string& /*root*/, const std::string& /*reason*/) {}
    // A folder the analysis could not list or describe (no permission, a path too long ...):
    // its path and the reason. Its content is missing from the result, and the run counts it
    // as an error. Sent from the analysis thread after the scan, once per folder, in path order.
    virtual void FolderUnreadable(const std::string& /*path*/, const std::string& /*reason*/) {}
    // The synchronisation stopped before its end for a cause of its own (out of memory, no thread
    // to be had ...): why, as a line for the log. Sent once from the worker's thread, before the
    // completion step; the files not reported by then were not copied. (An analysis that stops
    // so says why in its outcome: TAnalysisOutcome::Failure.)
    virtual void RunFailed(const std::string& /*reason*/) {}
    // The analysis could not use the record of the last run; `line` says why (RecordNotUsedLine).
    virtual void RecordNotUsed(const std::string& /*line*/) {}
};

// The log line of an exception that ended a run ("analysis", "synchronisation") early.
inline std::string WhyRunStopped(const char* run, std::exception_ptr error) {
    const std::string stopped = std::string("The ") + run + " stopped: ";
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return stopped + "out of memory";
    } catch (const std::exception& e) {
        return stopped + e.what();
    } catch (...) {
        return stopped + "an unknown error";
    }
}

} // namespace velmora
