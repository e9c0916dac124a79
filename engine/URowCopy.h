// SPDX-License-Identifier: GPL-3.0-or-later
// TRowCopier: the copy of one file row, through a temporary name, keeping the previous version on
// request.
#pragma once
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/UResult.h"
#include "engine/UFarFolder.h"
#include "engine/UFileIdentity.h"
#include "engine/UFileOps.h"
#include "engine/UFolderWalk.h"
#include "engine/URecordEntry.h"
#include "platform/UDosTime.h"

namespace velmora {

// What the copy of one file row needs, taken from the row so that the copy runs without it.
struct TCopyRequest {
    std::int32_t Direction = 0; // 1 right to left, 2 left to right
    std::string SourcePath;
    std::string DestinationPath; // empty for a one-sided row: made from the source path
    // As the row shows them; the copy takes the permissions and the time of the file it opens.
    PackedTime SourceTime = -1;
    std::uint32_t SourceAttr = 0xFFFFFFFFu;
    // The source as the analysis saw it: the copy goes ahead only while the file it opens is still
    // that file. Not known: no check.
    TFileIdentity SourceIdentity;
    // The destination as the analysis saw it: a replace goes ahead only while it is still that
    // file. Not known: no check.
    TFileIdentity DestinationIdentity;
    // The version replaced goes into "__Save__" even when the run does not keep previous versions
    // (a conflict's loser).
    bool KeepPrevious = false;
    // A deletion carried over: DestinationPath goes into its root's "__Save__" (MoveToSave).
    bool Delete = false;
    // The row is an empty folder (ChoiceEmptyFolder): made (MakeFolder) or removed (RemoveEmptyFolder).
    bool Folder = false;
    // DestinationPath is a new name: an entry there is never replaced.
    bool MustBeNew = false;
    // A move on the source's side carried over: the destination side's file at MoveFrom (as the
    // analysis saw it: MoveFromIdentity) is renamed to the destination instead of a copy (Move).
    std::string MoveFrom;
    TFileIdentity MoveFromIdentity;
    // "Keep both": the destination's version (a conflict's loser) is also copied beside the
    // winner on both sides under its ConflictCopyName (CopyKeepingBoth).
    bool KeepBoth = false;
};

struct TCopyOutcome {
    bool Copied = false;
    // Set when the destination path was made for a one-sided row; the row shows it from then on.
    std::string NewDestinationPath;
    // Set when the destination was made by renaming MoveFrom (no copy).
    bool Renamed = false;
    // "Keep both": where the loser's copies went, on the left and on the right ("" where none was made).
    std::string LeftConflictCopy;
    std::string RightConflictCopy;
    // Why the copy failed when the cause lies elsewhere than in reading the source: the path
    // concerned and the user's words for it (Text). Empty when it succeeded or the source could
    // not be read (the row's own line says so).
    TError Problem;
    // Both sides as the copy left them, where it knows them without looking again (a side on
    // another machine): the record of the last run takes them instead of looking at the paths.
    std::optional<TSideState> SourceState;
    std::optional<TSideState> DestinationState;
};

// The copy of the rows of one run between its two sides (TFileSync's CopyRow); safe from several
// threads at once. TRowCopier for two folders of this machine, TFarRowCopier (engine/UFarRowCopy.h)
// when one side is on another machine.
class IRowCopier {
public:
    virtual ~IRowCopier() = default;
    virtual void OpenRoots(int leftFd = -1, int rightFd = -1) = 0;
    virtual TCopyOutcome Copy(const TCopyRequest& request) = 0;
    virtual TCopyOutcome Move(const TCopyRequest& request) = 0;
    virtual TCopyOutcome MakeFolder(const TCopyRequest& request) = 0;
    virtual TCopyOutcome RemoveEmptyFolder(bool left, const std::string& path) = 0;
    virtual bool RemoveEmptiedFolder(bool left, const std::string& relative) = 0;
    virtual TCopyOutcome CopyKeepingBoth(const TCopyRequest& request, const std::tm& when) = 0;
    virtual TCopyOutcome MoveToSave(bool left, const std::string& path, const TFileIdentity& expected) = 0;
    virtual void FinishFolders() = 0;
};

// The copies of "Keep both" once the name of the loser's copy is chosen (free on both sides): the
// loser as the analysis saw it copied to `besideWinner`, then replaced by the winner (kept in
// "__Save__" first), then that copy copied to `besideLoser` on its own side. Nothing of the loser
// is replaced unless its first copy is in place.
TCopyOutcome KeepBothCopies(IRowCopier& copier, const TCopyRequest& request, const std::string& besideWinner,
                            const std::string& besideLoser);

// Copies single files for one run: into a temporary file beside the destination, renamed over
// it at the end with the source's permissions and time (to the nanosecond) already set (a new file is written
// without a name where the file system allows, and named at the end); the old destination is kept in
// "__Save__" first when asked. Any failure leaves the old destination as it was, and so does a
// destination changed since the analysis. A named temporary file is locked while it is written,
// and the first copy into a folder removes the temporary files there whose lock is free: those of
// killed runs. Folders are made private and get their source's permissions in FinishFolders.
// Every entry is reached from its root's handle, opened once, folder by folder without following
// a link (TFolderWalk); a folder on the way that is a link fails the row, and nothing is read or
// written beneath it. Safe to use from several threads at once.
class TRowCopier : public IRowCopier {
public:
    TRowCopier(IFileOps& ops, std::string leftRoot, std::string rightRoot, bool keepPrevious);

    // Opens the two roots, once: a handle given (the root's lock, >= 0) is duplicated, any other
    // root opened by its path. Without this call, the first copy opens them.
    void OpenRoots(int leftFd = -1, int rightFd = -1) override;

    TCopyOutcome Copy(const TCopyRequest& request) override;

    // A move carried over: MoveFrom renamed to the destination path (made from the source path, its
    // folders made), one rename that never replaces anything. Where MoveFrom is no longer the file
    // the analysis saw, or the rename cannot be done (the name taken, another file system), the
    // source is copied instead (Copy), MoveFrom left as it is.
    TCopyOutcome Move(const TCopyRequest& request) override;

    // An empty folder made on the source's side since the last run: made at the same place on the
    // destination's side (with the folders on the way); one already there is fine, a file there fails.
    TCopyOutcome MakeFolder(const TCopyRequest& request) override;

    // An empty folder removed on the other side since the last run: removed at `path` (below the
    // left or the right root) only while it is empty, never anything else.
    TCopyOutcome RemoveEmptyFolder(bool left, const std::string& path) override;

    // A folder below a side's root (`relative`) that the run's deletions may have left empty:
    // removed, while empty, when the other side has nothing at its place (removed there too).
    // False when it stays.
    bool RemoveEmptiedFolder(bool left, const std::string& relative) override;

    // A conflict settled with "Keep both": the loser (the destination) is first copied beside the
    // winner under its ConflictCopyName (a name free on both sides, from `when`), then replaced by
    // the winner (kept in "__Save__" first), then that copy is copied beside it on its own side.
    // Nothing of the loser is replaced unless its first copy is in place; the row has failed when
    // any step did, with the loser kept wherever the steps got to.
    TCopyOutcome CopyKeepingBoth(const TCopyRequest& request, const std::tm& when) override;

    // A deletion carried over: moves the file at `path` (below the left or the right root) into
    // that root's "__Save__" at the same place, one rename, nothing destroyed: a version already
    // saved there first moves to its OlderSavedName. Only while the file is still `expected` (not
    // known: no check); never a folder. NewDestinationPath gives where it went.
    TCopyOutcome MoveToSave(bool left, const std::string& path, const TFileIdentity& expected) override;

    // Gives the folders made by the copies the permissions of the folders they copy (without
    // setuid and setgid), deepest first. Once the copies into them are over: a read-only source
    // folder would otherwise stop its own copy from being filled.
    void FinishFolders() override;

    // A side's folder path as the copy joins it: blanks and control characters trimmed at both
    // ends, no trailing "/" ("/" itself becomes empty).
    static std::string NormalizeRoot(std::string_view root);

private:
    struct TTarget; // what one copy works on
    struct TTemp;   // the copy before it takes the destination's name
    struct TSaved;  // where the previous version goes
    TFolderWalk& Walk(bool left);
    // The steps of a copy. A step that fails gives the row's problem; one without words (an
    // empty TError) is a failure to read the source.
    TResult<struct stat> OpenSource(const TCopyRequest& request, TTarget& target);
    TStatus OpenDestination(const TCopyRequest& request, TTarget& target);
    TStatus WriteTemporary(const TTarget& target, const TFileIdentity& expected, TTemp& temp);
    TStatus WriteTemporaryLink(const TTarget& target, const struct stat& source, TTemp& temp);
    TResult<int> CreateTemporary(const TTarget& target, TTemp& temp);
    TResult<TSaved> KeepPrevious(const TTarget& target);
    // Notes the folders just made below a side's root (relative paths), whose permissions are
    // those of the same folders on the other side (or, for "__Save__" itself, of the side's root).
    void NoteCreated(const std::vector<std::string>& created, bool left);
    void SweepOnce(const TFolderRef& folder, const std::string& path);
    void SweepStaleTemps(int folder, const std::string& path);

    IFileOps& ops_;
    std::string leftRoot_;
    std::string rightRoot_;
    bool keepPrevious_;
    std::once_flag rootsOpened_;
    std::unique_ptr<TFolderWalk> leftWalk_;
    std::unique_ptr<TFolderWalk> rightWalk_;
    std::mutex foldersLock_;
    struct TCreatedFolder {
        bool left;
        std::string relative;
    };
    std::vector<TCreatedFolder> created_; // under foldersLock_
    std::mutex sweepLock_;
    std::unordered_set<std::string> swept_; // under sweepLock_
};

} // namespace velmora
