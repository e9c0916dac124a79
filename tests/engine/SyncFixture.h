// SPDX-License-Identifier: GPL-3.0-or-later
// Fixtures of the synchronisation tests: rows, recording events, a fault-injecting file system.
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "engine/UEngineEvents.h"
#include "engine/UFileOps.h"
#include "engine/UFileSync.h"
#include "engine/UItemData.h"
#include "jobs/UTSyncTask.h"
#include "tests/common/TempTree.h"

namespace velmora::synctest {

// A fresh temporary folder holding "left" and "right", with a job over them and a result tree
// whose rows are built by hand from the files as they are.
class TSyncTree {
public:
    TSyncTree();

    const std::string& Base() const { return tree_.Root(); }
    std::string Left(const std::string& relative = "") const;
    std::string Right(const std::string& relative = "") const;

    // A file with the given bytes, time and permissions; its folders are made on the way.
    static void Write(const std::string& path, const std::string& bytes, std::time_t mtime,
                      mode_t mode = 0644);
    static std::string Read(const std::string& path);
    static bool Exists(const std::string& path);
    static void MakeFolder(const std::string& path, std::time_t mtime);
    // Names in a folder that are reserved temporary names.
    static std::vector<std::string> TempFilesIn(const std::string& folder);

    // A file row for the item at `relative` ("sub/a.txt") from whatever the two sides hold now:
    // code from the packed times, default action.
    TItemNode& AddFile(TItemNode& parent, const std::string& relative);
    // A folder row for `relative`.
    TItemNode& AddFolder(TItemNode& parent, const std::string& relative);

    TSyncTask job;
    TItemNode root;

private:
    test::TTempTree tree_;
};

// Seconds since the epoch of an even-second time in the test's zone (UTC).
std::time_t At(int year, int month, int day, int hour, int minute, int second);

// Records every event as a line, with the paths and totals it carries.
class TRecorder : public IEngineEvents {
public:
    std::vector<std::string> lines;
    std::function<void()> onFileResult;
    std::string replaceBase; // written as "<base>" in the lines, so that two trees compare
    // Applies each row's outcome to its row, as a window does on its own thread.
    bool applyToRows = true;

    void ProgressInfo(std::int64_t wParam, std::int64_t lParam) override;
    void FolderUnreachable(int side) override;
    void FileResult(const TFileResult& result) override;
    void RunFailed(const std::string& reason) override;
    void WaitingForRoot(const std::string& root) override;

    std::size_t Count(const std::string& prefix) const;

private:
    std::string Clean(std::string text) const;
};

struct TRunResult {
    std::int32_t copied = 0;
    std::int32_t errors = 0;
    std::int32_t rows = 0;
    bool doneStepRan = false;
    std::string failure; // why the run stopped before its end
};

// Runs one synchronisation of the tree's rows to its end.
TRunResult RunSync(TSyncTree& tree, TRecorder& recorder, TFileSyncOptions options = {});

// The real file system with failures injected where a test asks for them.
class TFaultyFileOps : public TPosixFileOps {
public:
    // Reading a source whose path contains `readPath` fails with `readError` from block
    // `readBlock` on (copy or read alike).
    std::string readPath;
    int readBlock = 0;
    int readError = EIO;
    // Writing a copy fails with `writeError` from block `writeBlock` on.
    int writeBlock = 0;
    int writeError = ENOSPC;
    // Opening a source whose path contains `openPath` fails with `openError`.
    std::string openPath;
    int openError = 0;
    // Creating a temporary file (named or not) whose path contains `createPath` fails with
    // `createError`.
    std::string createPath;
    int createError = 0;
    // Files without a name are refused, as on a file system without them.
    bool noAnonymous = false;
    // Names that differ only in letter case find the same entry, as on a file system that
    // ignores case.
    bool foldCase = false;
    // Links and renames into "__Save__" fail with `saveError`.
    int saveError = 0;
    // Every hard link fails with `linkError` (EPERM: a file system without them).
    int linkError = 0;
    // Renames of a temporary file onto its destination (outside "__Save__") fail with
    // `renameError`; putting an old file back is not one of them.
    int renameError = 0;
    // Making a folder fails with `folderError`.
    int folderError = 0;
    // Looking up an entry whose path contains `lstatPath` fails with `lstatError`.
    std::string lstatPath;
    int lstatError = 0;
    // The kernel copy is refused, so every block goes through read and write.
    bool noKernelCopy = false;
    // Called once, just before the first time of a copy is set: the moment to change a
    // destination under a copy in progress.
    std::function<void()> beforeSetTime;

    // What was asked of the copy: the length of every kernel copy and every read.
    std::vector<std::size_t> copyLengths;
    std::vector<std::size_t> readLengths;

    TResult<int> OpenRead(const TAt& at) override;
    TResult<int> CreateNew(const TAt& at, mode_t mode) override;
    TResult<int> CreateAnonymous(const TAt& folder, mode_t mode) override;
    TStatus Close(int fd) override;
    TResult<std::int64_t> CopyRange(int in, std::int64_t inOffset, int out, std::int64_t outOffset,
                                    std::size_t length) override;
    TResult<std::int64_t> ReadAt(int fd, void* buffer, std::size_t length, std::int64_t offset) override;
    TResult<std::int64_t> WriteAt(int fd, const void* buffer, std::size_t length,
                                  std::int64_t offset) override;
    TStatus HardLink(const TAt& from, const TAt& to) override;
    TStatus MakeFolder(const TAt& at, mode_t mode) override;
    TResult<struct stat> Lstat(const TAt& at) override;
    TStatus LinkAnonymous(int fd, const TAt& at) override;
    TStatus Rename(const TAt& from, const TAt& to, bool noReplace) override;
    TStatus SetTime(int fd, const timespec& mtime) override;

private:
    bool FailsRead(int fd, std::int64_t offset);
    bool FailsWrite(std::int64_t offset) const;
    // The entry of `path`'s folder whose name equals `path`'s ignoring case, or empty.
    std::string CaseTwin(const std::string& path) const;
    std::mutex lock_;
    std::set<int> faultySources_;
};

} // namespace velmora::synctest
