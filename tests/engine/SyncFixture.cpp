// SPDX-License-Identifier: GPL-3.0-or-later
// The synchronisation tests' fixtures.
#include "SyncFixture.h"

#include "tests/common/LocalTime.h"
#include "tests/common/TempTree.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "engine/USyncTempName.h"
#include "engine/UWinFileCopy.h"
#include "platform/UDosTime.h"
#include "platform/UFileAttributes.h"

namespace velmora::synctest {

namespace fs = std::filesystem;

namespace {

// Packed times are local: a zone with summer time makes the copies' time conversion count.
const bool kZonePinned = [] {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // The value only gives the initialiser something to store. The work is the side effect: tzset
    // makes the C library take up the new TZ value.
    return true;
}();

// Fills one side of a file row from the entry at `path`; false when there is none.
bool FillSide(const std::string& path, std::int32_t& time, std::uint32_t& attr, std::int64_t& size,
              std::string& rowPath, TFileIdentity& identity) {
    struct stat st {};
    // The entry itself is examined, not what a symbolic link points to, so a dangling link still
    // counts as present. A failure of any kind means "none here" and leaves the outputs untouched,
    // which AddFile relies on for its marks of a missing side.
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    time = PackDosTime(st.st_mtime);
    attr = AttributeWord(fs::path(path).filename().string(), st);
    // What a file system reports as a folder's size varies, so the row gets 0 instead.
    size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    rowPath = path;
    // Taken from the same lstat as the time and size, so that all of them describe one state of
    // the entry.
    identity = TFileIdentity::Of(st);
    return true;
}

} // namespace

std::time_t At(int year, int month, int day, int hour, int minute, int second) {
    return test::LocalTime(year, month, day, hour, minute, second);
}

// The folders and the job's paths are set in the body because Left() and Right() read tree_, which
// is declared after job and root and so is constructed last.
TSyncTree::TSyncTree() : tree_("sync") {
    fs::create_directory(Left());
    fs::create_directory(Right());
    job.SyncName = "job";
    job.LFolder.DeviceType = 1;
    job.LFolder.FolerAllName = Left();
    job.RFolder.DeviceType = 1;
    job.RFolder.FolerAllName = Right();
    root.data.Kind = FolderRow;
    root.data.Name = job.SyncName;
}

std::string TSyncTree::Left(const std::string& relative) const {
    // An empty name gives the side's own folder without a trailing slash: Left() ends in "/left",
    // Left("sub/a.txt") in "/left/sub/a.txt".
    return Base() + "/left" + (relative.empty() ? "" : "/" + relative);
}

std::string TSyncTree::Right(const std::string& relative) const {
    return Base() + "/right" + (relative.empty() ? "" : "/" + relative);
}

// The files themselves are made by the tests' one temporary tree helper.
void TSyncTree::Write(const std::string& path, const std::string& bytes, std::time_t mtime, mode_t mode) {
    test::TTempTree::Write(path, bytes, mtime, mode);
}

std::string TSyncTree::Read(const std::string& path) {
    return test::TTempTree::Read(path);
}

bool TSyncTree::Exists(const std::string& path) {
    return test::TTempTree::Exists(path);
}

void TSyncTree::MakeFolder(const std::string& path, std::time_t mtime) {
    test::TTempTree::MakeFolder(path, mtime);
}

// Searches the subfolders too and returns full paths, in whatever order the directory iterator
// gives them.
std::vector<std::string> TSyncTree::TempFilesIn(const std::string& folder) {
    std::vector<std::string> found;
    // With the error code a folder that cannot be opened, such as a missing one, gives an empty
    // list instead of an exception.
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (IsSyncTempName(entry.path().filename().string()))
            found.push_back(entry.path().string());
    return found;
}

// Looks at the disk once, at the time of the call, so write both sides' files first; later changes
// do not reach the row.
TItemNode& TSyncTree::AddFile(TItemNode& parent, const std::string& relative) {
    TItemNode& node = *parent.AddChild();
    TItemData& row = node.data;
    row.Kind = FileRow;
    row.Name = fs::path(relative).filename().string();
    // These are the marks of a missing side. They must be set before FillSide, which overwrites
    // them only for an entry it finds.
    row.LeftTime = row.RightTime = -1;
    row.LeftAttr = row.RightAttr = 0xFFFFFFFFu;
    const bool left =
        FillSide(Left(relative), row.LeftTime, row.LeftAttr, row.LeftSize, row.LeftPath, row.LeftIdentity);
    const bool right = FillSide(Right(relative), row.RightTime, row.RightAttr, row.RightSize, row.RightPath,
                                row.RightIdentity);
    // Only the packed times are compared: two files of different sizes with the same packed time
    // still get Same. With a time on one side only there is nothing to compare, and the code names
    // that side.
    if (left && right)
        row.Code = row.LeftTime > row.RightTime   ? LeftNewer
                   : row.LeftTime < row.RightTime ? RightNewer
                                                  : Same;
    else
        row.Code = left ? LeftOnly : RightOnly;
    row.IconIndex = ImgDocument;
    // Comes after the code is settled, since the default action follows from it.
    ApplyDefaultAction(row);
    return node;
}

// Nothing is read from the disk here: the row gets the same images whether the folder exists on
// both sides, on one or on neither.
TItemNode& TSyncTree::AddFolder(TItemNode& parent, const std::string& relative) {
    TItemNode& node = *parent.AddChild();
    node.data.Kind = FolderRow;
    node.data.Name = fs::path(relative).filename().string();
    node.data.IconIndex = ImgFolder;
    node.data.LeftImage = ImgFolderLeft;
    node.data.RightImage = ImgFolderRight;
    node.data.DirectionImage = ImgCanMove;
    return node;
}

std::string TRecorder::Clean(std::string text) const {
    // An empty search text is found at every position, so without this return the loop below would
    // insert "<base>" for ever.
    if (replaceBase.empty())
        return text;
    // With "/tmp/x" as the base, "failed /tmp/x/left/a.txt" becomes "failed <base>/left/a.txt".
    // The search resumes where the replacement begins, so the loop ends only for a base that does
    // not occur in "<base>" itself.
    for (auto at = text.find(replaceBase); at != std::string::npos; at = text.find(replaceBase, at))
        text.replace(at, replaceBase.size(), "<base>");
    return text;
}

void TRecorder::ProgressInfo(std::int64_t wParam, std::int64_t lParam) {
    lines.push_back("progress " + std::to_string(wParam) + " " + std::to_string(lParam));
}

void TRecorder::FolderUnreachable(int side) {
    lines.push_back("unreachable " + std::to_string(side));
}

void TRecorder::FileResult(const TFileResult& result) {
    // A problem gets its own line ahead of the result's line, so one event can add two lines.
    if (result.Problem)
        lines.push_back(Clean("problem " + result.Problem->Path + " : " + result.Problem->Message()));
    // Source and destination trade sides with the direction of the copy. Sorting them here puts
    // the left path first in every "copied" line; a "failed" line names the source alone.
    const bool toLeft = result.lParam == RightToLeft;
    const std::string& left = toLeft ? result.DestinationPath : result.SourcePath;
    const std::string& right = toLeft ? result.SourcePath : result.DestinationPath;
    std::string line = result.wParam == kFileResultFailed
                           ? "failed " + result.SourcePath
                           : "copied " + std::to_string(result.lParam) + " " + left + " | " + right;
    line += " copied=" + std::to_string(result.CopiedTotal) + " errors=" + std::to_string(result.ErrorTotal);
    lines.push_back(Clean(line));
    // The row is updated after its line is recorded and before onFileResult runs, so the hook
    // finds both in place.
    if (applyToRows && result.Row != nullptr)
        ApplyFileResult(result.Row->data, result);
    if (onFileResult)
        onFileResult();
}

void TRecorder::RunFailed(const std::string& reason) {
    lines.push_back("run failed: " + reason);
}

void TRecorder::WaitingForRoot(const std::string& root) {
    lines.push_back(Clean("waiting " + root));
}

std::size_t TRecorder::Count(const std::string& prefix) const {
    // Searching backwards from position 0 can only match at the start of a line. "copied"
    // therefore counts "copied 1 ..." but not a "failed ..." line, although that one contains
    // "copied=" further on.
    std::size_t n = 0;
    for (const auto& line : lines)
        n += line.rfind(prefix, 0) == 0;
    return n;
}

TRunResult RunSync(TSyncTree& tree, TRecorder& recorder, TFileSyncOptions options) {
    TRunResult result;
    // Cleared so that a tree whose earlier run was cancelled can be run again.
    tree.job.Cancelled = false;
    // The done step writes to result through a reference, which holds because result is declared
    // before sync and outlives it.
    TFileSync sync(
        tree.root, recorder, tree.job, [&result](TFileSync&) { result.doneStepRan = true; }, options);
    // The totals and the failure reason are read only after the run has ended, so they are final.
    sync.Wait();
    result.copied = sync.CopiedTotal();
    result.errors = sync.ErrorTotal();
    result.rows = sync.RowCounter();
    result.failure = sync.FailureReason();
    return result;
}

TResult<int> TFaultyFileOps::OpenRead(const TAt& at) {
    const std::string& path = at.path;
    // The path must be non-empty to count, because an empty text is found in every path and would
    // make all opens fail.
    if (openError != 0 && !openPath.empty() && path.find(openPath) != std::string::npos)
        return SystemError(openError, path);
    // The file is really opened even when its reading is to fail. CopyRange and ReadAt receive
    // only a descriptor, so the path is matched here and the descriptor remembered for FailsRead.
    TResult<int> fd = TPosixFileOps::OpenRead(at);
    if (fd && !readPath.empty() && path.find(readPath) != std::string::npos) {
        std::lock_guard lock(lock_);
        faultySources_.insert(*fd);
    }
    return fd;
}

TResult<int> TFaultyFileOps::CreateNew(const TAt& at, mode_t mode) {
    // An empty createPath matches every path here, so createError alone makes every creation fail;
    // openPath and readPath have to be set to take effect.
    if (createError != 0 && at.path.find(createPath) != std::string::npos)
        return SystemError(createError, at.path);
    return TPosixFileOps::CreateNew(at, mode);
}

TResult<int> TFaultyFileOps::CreateAnonymous(const TAt& folder, mode_t mode) {
    // This refusal is tested before createError, so with both set the caller sees a file system
    // without unnamed files, and createError can then strike in CreateNew.
    if (noAnonymous)
        return SystemError(EOPNOTSUPP, folder.path);
    // An unnamed file has only its folder to match. The added slash lets a createPath such as
    // "/right/" match the folder ".../right" itself, as it would a named file inside it.
    if (createError != 0 && (folder.path + "/").find(createPath) != std::string::npos)
        return SystemError(createError, folder.path);
    return TPosixFileOps::CreateAnonymous(folder, mode);
}

TStatus TFaultyFileOps::Close(int fd) {
    {
        // The mark is erased before the descriptor is closed. Once closed, its number can be given
        // out again by an open on another thread, and a late erase would remove the new file's
        // mark. The inner block releases the lock before the real close.
        std::lock_guard lock(lock_);
        faultySources_.erase(fd);
    }
    return TPosixFileOps::Close(fd);
}

// Locks lock_ itself, and a std::mutex cannot be locked twice by one thread, so callers must have
// released it.
bool TFaultyFileOps::FailsRead(int fd, std::int64_t offset) {
    std::lock_guard lock(lock_);
    // Blocks count from 1, and 0 turns the fault off: a readBlock of 1 fails from offset 0, a
    // readBlock of 3 from 2 * kBlockSize. A request that starts below the limit passes whole, even
    // if it reaches beyond it.
    return readBlock > 0 && faultySources_.count(fd) != 0 && offset >= (readBlock - 1) * kBlockSize;
}

bool TFaultyFileOps::FailsWrite(std::int64_t offset) const {
    // Blocks are counted as in FailsRead, but no descriptor is asked for, so the fault hits every
    // copy being written.
    return writeBlock > 0 && offset >= (writeBlock - 1) * kBlockSize;
}

TResult<std::int64_t> TFaultyFileOps::CopyRange(int in, std::int64_t inOffset, int out,
                                                std::int64_t outOffset, std::size_t length) {
    {
        // The length is noted before any refusal, so copyLengths also lists attempts that failed.
        // The block must end before FailsRead takes the same lock.
        std::lock_guard lock(lock_);
        copyLengths.push_back(length);
    }
    // Tested ahead of the injected faults: with the kernel copy refused, read and write faults
    // appear in ReadAt and WriteAt instead.
    if (noKernelCopy)
        return SystemError(EXDEV);
    if (FailsRead(in, inOffset))
        return SystemError(readError);
    if (FailsWrite(outOffset))
        return SystemError(writeError);
    return TPosixFileOps::CopyRange(in, inOffset, out, outOffset, length);
}

TResult<std::int64_t> TFaultyFileOps::ReadAt(int fd, void* buffer, std::size_t length, std::int64_t offset) {
    {
        // Noted before the fault is tested, so reads that fail are listed too; the lock is
        // released again for FailsRead.
        std::lock_guard lock(lock_);
        readLengths.push_back(length);
    }
    if (FailsRead(fd, offset))
        return SystemError(readError);
    return TPosixFileOps::ReadAt(fd, buffer, length, offset);
}

TResult<std::int64_t> TFaultyFileOps::WriteAt(int fd, const void* buffer, std::size_t length,
                                              std::int64_t offset) {
    if (FailsWrite(offset))
        return SystemError(writeError);
    return TPosixFileOps::WriteAt(fd, buffer, length, offset);
}

TStatus TFaultyFileOps::HardLink(const TAt& from, const TAt& to) {
    if (linkError != 0)
        return SystemError(linkError, to.path);
    // The slashes on both sides limit this to entries inside a "__Save__" folder. linkError comes
    // first and wins when both are set.
    if (saveError != 0 && to.path.find("/__Save__/") != std::string::npos)
        return SystemError(saveError, to.path);
    return TPosixFileOps::HardLink(from, to);
}

TStatus TFaultyFileOps::MakeFolder(const TAt& at, mode_t mode) {
    if (folderError != 0)
        return SystemError(folderError, at.path);
    return TPosixFileOps::MakeFolder(at, mode);
}

std::string TFaultyFileOps::CaseTwin(const std::string& path) const {
    const fs::path p(path);
    const std::string name = p.filename().string();
    // A parent folder that cannot be opened simply yields no twin.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(p.parent_path(), ec)) {
        const std::string other = entry.path().filename().string();
        // The sizes must be equal before std::equal runs, since it reads as many characters from
        // name as other has. "A.txt" is a twin of "a.TXT", and a name spelt exactly alike counts
        // as well.
        if (other.size() == name.size() &&
            std::equal(other.begin(), other.end(), name.begin(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return entry.path().string();
    }
    return {};
}

TResult<struct stat> TFaultyFileOps::Lstat(const TAt& at) {
    if (lstatError != 0 && !lstatPath.empty() && at.path.find(lstatPath) != std::string::npos)
        return SystemError(lstatError, at.path);
    TResult<struct stat> st = TPosixFileOps::Lstat(at);
    // Only a name that was not found is looked up again, so an exact match wins over a twin and
    // other errors are passed on.
    if (st.Errno() != ENOENT || !foldCase)
        return st;
    const std::string twin = CaseTwin(at.path);
    // The base class is called directly, so the twin's lookup is neither folded nor failed a
    // second time.
    return twin.empty() ? st : TPosixFileOps::Lstat(twin);
}

TStatus TFaultyFileOps::LinkAnonymous(int fd, const TAt& at) {
    // The real file system would accept a name that differs only in case, so the clash has to be
    // reported here.
    if (foldCase && !CaseTwin(at.path).empty())
        return SystemError(EEXIST, at.path);
    return TPosixFileOps::LinkAnonymous(fd, at);
}

TStatus TFaultyFileOps::Rename(const TAt& from, const TAt& to, bool noReplace) {
    if (saveError != 0 && to.path.find("/__Save__/") != std::string::npos)
        return SystemError(saveError, to.path);
    // Both tests are needed: the temporary name singles out a finished copy being put in place,
    // and the "__Save__" test leaves moves into that folder to saveError.
    if (renameError != 0 && to.path.find("/__Save__/") == std::string::npos &&
        IsSyncTempName(fs::path(from.path).filename().string()))
        return SystemError(renameError, to.path);
    // Only a rename that must not replace anything is refused.
    if (foldCase && noReplace && !CaseTwin(to.path).empty())
        return SystemError(EEXIST, to.path);
    return TPosixFileOps::Rename(from, to, noReplace);
}

TStatus TFaultyFileOps::SetTime(int fd, const timespec& mtime) {
    std::function<void()> once;
    {
        std::lock_guard lock(lock_);
        // The swap empties the hook under the lock, so when several copies arrive together just
        // one of them gets it. It runs after the lock is released, so it may itself call these
        // file operations.
        once.swap(beforeSetTime);
    }
    if (once)
        once();
    return TPosixFileOps::SetTime(fd, mtime);
}

} // namespace velmora::synctest
