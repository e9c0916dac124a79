#pragma once
#include <cstdint>
#include <string>

namespace velmora {

// The messages the workers send to their window, with the values the window expects.
constexpr int WM_USER = 1024;
constexpr int WM_PROGRESS_INFO = WM_USER + 12;      // 1036
constexpr int WM_FOLDER_UNREACHABLE = WM_USER + 13; // 1037
constexpr int WM_FILE_RESULT = WM_USER + 14;        // 1038

constexpr int kFileResultFailed = 0; // WM_FILE_RESULT wParam: a file failed to be read
constexpr int kFileResultCopied = 4; // WM_FILE_RESULT wParam: a file was copied (lParam: Direction)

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
    // wParam kFileResultFailed or kFileResultCopied; lParam the row's Direction when copied.
    virtual void FileResult(int wParam, int lParam) = 0;
    // Why a synchronised file failed when the cause is not the reading of its source (a
    // destination that appeared since the analysis, a folder facing a file, a full disk ...):
    // the path concerned and the reason. Sent just before that file's FileResult(0); optional.
    virtual void FileProblem(const std::string& /*path*/, const std::string& /*reason*/) {}
    // Requests that the window carries out on its own thread; a console ignores them.
    virtual void ScrollOneLine() {}
    virtual void RepaintTree() {}
    // The run waits for another run that writes into the folder `root`; sent once per wait.
    virtual void WaitingForRoot(const std::string& /*root*/) {}
    // The file system of `root` cannot lock it: the run goes on without the lock.
    virtual void RootNotLocked(const std::string& /*root*/, const std::string& /*reason*/) {}
    // A folder the analysis could not list or describe (no permission, a path too long ...):
    // its path and the reason. Its content is missing from the result, and the run counts it
    // as an error. Sent from the analysis thread after the scan, once per folder, in path order.
    virtual void FolderUnreadable(const std::string& /*path*/, const std::string& /*reason*/) {}
};

} // namespace velmora
