// SPDX-License-Identifier: GPL-3.0-or-later
// The copy of one file row: destination, temporary file, __Save__, the final rename, the failure
// lines.
#include "engine/URowCopy.h"

#include "engine/UKeptNames.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "base/UTrim.h"
#include "engine/UItemData.h"
#include "engine/UPreviousVersion.h"
#include "engine/USyncTempName.h"
#include "engine/UWinFileCopy.h"
#include "platform/UDosTime.h"
#include "platform/UFileAttributes.h"

namespace velmora {
namespace {

constexpr const char* kAppeared =
    "already exists and is not overwritten: it appeared after the analysis, or its name differs "
    "only in letter case";
constexpr const char* kFolderFacesFile = "is a folder facing a file of the same name: nothing copied";
constexpr const char* kChanged = "changed since the analysis: it is left as it is";
constexpr const char* kSourceChanged = "is not the file the analysis saw: nothing copied";
constexpr const char* kFileOnTheWay = "has a file where its folder should be: nothing copied";
constexpr const char* kOutside = "lies outside its side's folder: nothing copied";
constexpr const char* kSave = "__Save__";

// Modes of copies carry neither setuid, setgid nor sticky: owners are not carried over, and a
// copy made by root must not become a way into root.
constexpr mode_t kCopiedFileBits = 0777;
// Folders keep their sticky bit; setuid and setgid are not carried.
constexpr mode_t kCopiedFolderBits = 01777;
// Folders are made private while the run fills them.
constexpr mode_t kNewFolderMode = 0700;

std::string WithError(const char* what, int err) {
    return std::string(what) + " (" + ErrorText(err) + ")";
}

bool StartsWithFolder(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

std::string NameOf(const std::string& path) {
    return std::string(NamePart(path));
}

// Link counts or hard links themselves are not available: the old file is moved instead.
bool HardLinksUnsupported(int err) {
    return err == EPERM || err == EXDEV || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS;
}

// The row's problem: the user's words for `path`, and the errno value behind them if any.
TError Problem(const std::string& path, std::string words, int err = 0) {
    return TextError(std::move(words), path, err);
}

// The row's problem from a failed call: `what`, then the system's words for `err`.
TError ErrorProblem(const std::string& path, const char* what, int err) {
    return TextError(WithError(what, err), path, err);
}

// A failure to read the source: no words of the copy's own, the row's line says it.
TError ReadingError() {
    return {};
}

// The row's problem when a folder on the way to `path` could not be reached: a link there (at
// the link's path), or `what` with the reason.
TError WalkProblem(const TError& walk, const std::string& path, const char* what) {
    if (walk.Errno == ELOOP)
        return Problem(walk.Path, kLinkNow, ELOOP);
    return ErrorProblem(path, what, walk.Errno);
}

// The same for a folder to be made: a file in its place is told apart as well.
TError FolderProblem(const TError& walk, const std::string& path, const char* what) {
    if (walk.Errno == ENOTDIR)
        return Problem(path, kFileOnTheWay, ENOTDIR);
    return WalkProblem(walk, path, what);
}

} // namespace

struct TRowCopier::TTemp {
    std::string path;     // a named temporary file, or
    int anonymousFd = -1; // an open file without a name yet
    int namedFd = -1;     // the named file, still open: its lock tells other runs it is alive
};

struct TRowCopier::TTarget {
    bool toLeft = false;
    std::string source; // full paths
    std::string destination;
    std::string destinationRelative; // below the destination's root, without a leading "/"
    TFolderRef sourceFolder;         // the folders that hold them
    TFolderRef destinationFolder;
    bool replacing = false;

    TAt Source() const { return TAt(sourceFolder->Fd(), NameOf(source), source); }
    TAt Destination() const { return TAt(destinationFolder->Fd(), NameOf(destination), destination); }
    // A name in the destination's folder, by its full path.
    TAt Beside(const std::string& path) const { return TAt(destinationFolder->Fd(), NameOf(path), path); }
};

struct TRowCopier::TSaved {
    TFolderRef folder;
    std::string path;
    bool movedAway = false; // the destination itself was moved there (no second name possible)
    TAt At() const { return TAt(folder->Fd(), NameOf(path), path); }
};

TRowCopier::TRowCopier(IFileOps& ops, std::string leftRoot, std::string rightRoot, bool keepPrevious)
    : ops_(ops), leftRoot_(NormalizeRoot(leftRoot)), rightRoot_(NormalizeRoot(rightRoot)),
      keepPrevious_(keepPrevious) {}

std::string TRowCopier::NormalizeRoot(std::string_view root) {
    root = TrimBlanks(root);
    while (!root.empty() && root.back() == '/')
        root.remove_suffix(1);
    return std::string(root);
}

void TRowCopier::OpenRoots(int leftFd, int rightFd) {
    std::call_once(rootsOpened_, [&] {
        const auto open = [](const std::string& root, int given) {
            const int fd = given >= 0 ? ::fcntl(given, F_DUPFD_CLOEXEC, 0) : -1;
            return std::make_unique<TFolderWalk>(root,
                                                 fd >= 0 ? TResult<int>(fd) : TFolderWalk::OpenRoot(root));
        };
        leftWalk_ = open(leftRoot_, leftFd);
        rightWalk_ = open(rightRoot_, rightFd);
    });
}

TFolderWalk& TRowCopier::Walk(bool left) {
    OpenRoots();
    return left ? *leftWalk_ : *rightWalk_;
}

TCopyOutcome TRowCopier::Copy(const TCopyRequest& request) {
    TCopyOutcome out;
    if ((request.Direction != RightToLeft && request.Direction != LeftToRight) || request.SourcePath.empty())
        return out;
    TTarget target;
    target.toLeft = request.Direction == RightToLeft;
    target.source = request.SourcePath;
    const TResult<struct stat> source = OpenSource(request, target);
    if (!source) {
        out.Problem = source.Error();
        return out;
    }
    TStatus step = OpenDestination(request, target);
    if (request.DestinationPath.empty())
        out.NewDestinationPath = target.destination;
    if (!step) {
        out.Problem = std::move(step).Error();
        return out;
    }

    TTemp temp;
    step = S_ISLNK(source->st_mode) ? WriteTemporaryLink(target, *source, temp)
                                    : WriteTemporary(target, request.SourceIdentity, temp);
    if (!step) {
        out.Problem = std::move(step).Error();
        return out;
    }

    if (temp.anonymousFd >= 0) {
        const TStatus linked = ops_.LinkAnonymous(temp.anonymousFd, target.Destination());
        (void)ops_.Close(temp.anonymousFd);
        if (!linked) {
            out.Problem = linked.Errno() == EEXIST
                              ? Problem(target.destination, kAppeared, EEXIST)
                              : ErrorProblem(target.destination, "cannot be written", linked.Errno());
            return out;
        }
        out.Copied = true;
        return out;
    }

    // The copy may have taken long: the destination is checked once more, just before it goes.
    auto dropTemp = [this, &temp, &target] {
        (void)ops_.Remove(target.Beside(temp.path));
        if (temp.namedFd >= 0)
            (void)ops_.Close(temp.namedFd);
    };
    if (target.replacing && request.DestinationIdentity.Known()) {
        const TResult<struct stat> now = ops_.Lstat(target.Destination());
        if (!now || !request.DestinationIdentity.Matches(*now)) {
            dropTemp();
            out.Problem = Problem(target.destination, kChanged);
            return out;
        }
    }
    TSaved saved;
    if ((keepPrevious_ || request.KeepPrevious) && target.replacing) {
        TResult<TSaved> kept = KeepPrevious(target);
        if (!kept) {
            dropTemp();
            out.Problem = std::move(kept).Error();
            return out;
        }
        saved = std::move(*kept);
    }
    // What was not there when we looked is never overwritten.
    const TStatus renamed = ops_.Rename(target.Beside(temp.path), target.Destination(), !target.replacing);
    if (!renamed) {
        dropTemp();
        if (saved.movedAway)
            (void)ops_.Rename(saved.At(), target.Destination(), true);
        out.Problem = renamed.Errno() == EEXIST
                          ? Problem(target.destination, kAppeared, EEXIST)
                          : ErrorProblem(target.destination, "cannot be replaced", renamed.Errno());
        return out;
    }
    if (temp.namedFd >= 0)
        (void)ops_.Close(temp.namedFd); // written and synced before the rename: nothing is left to fail
    out.Copied = true;
    return out;
}

TCopyOutcome TRowCopier::Move(const TCopyRequest& request) {
    const bool toLeft = request.Direction == RightToLeft;
    TFolderWalk& walk = Walk(toLeft);
    TFolderWalk& sourceWalk = Walk(!toLeft);
    if (request.MoveFrom.empty() || !request.DestinationPath.empty() ||
        !StartsWithFolder(request.MoveFrom, walk.Root()) ||
        !StartsWithFolder(request.SourcePath, sourceWalk.Root()))
        return Copy(request);
    const std::string fromRelative = RelativeBelow(request.MoveFrom, walk.Root());
    const std::string toRelative = RelativeBelow(request.SourcePath, sourceWalk.Root());
    const TResult<TFolderRef> fromFolder = walk.Folder(FolderPart(fromRelative));
    if (!fromFolder)
        return Copy(request);
    const TAt from((*fromFolder)->Fd(), NameOf(request.MoveFrom), request.MoveFrom);
    const TResult<struct stat> now = ops_.Lstat(from);
    if (!now || S_ISDIR(now->st_mode) ||
        (request.MoveFromIdentity.Known() && !request.MoveFromIdentity.Matches(*now)))
        return Copy(request); // changed since the analysis: it stays, the new path gets a copy
    std::vector<std::string> created;
    const TResult<TFolderRef> toFolder = walk.Folder(FolderPart(toRelative), &ops_, kNewFolderMode, &created);
    NoteCreated(created, toLeft);
    if (!toFolder)
        return Copy(request);
    const std::string destination = walk.PathOf(toRelative);
    if (!ops_.Rename(from, TAt((*toFolder)->Fd(), NameOf(destination), destination), true))
        return Copy(request); // the name taken since, or no rename possible here
    TCopyOutcome out;
    out.Copied = true;
    out.Renamed = true;
    out.NewDestinationPath = destination;
    return out;
}

TCopyOutcome TRowCopier::MakeFolder(const TCopyRequest& request) {
    TCopyOutcome out;
    const bool toLeft = request.Direction == RightToLeft;
    TFolderWalk& walk = Walk(toLeft);
    TFolderWalk& sourceWalk = Walk(!toLeft);
    if (!StartsWithFolder(request.SourcePath, sourceWalk.Root())) {
        out.Problem = Problem(request.SourcePath, kOutside);
        return out;
    }
    const std::string relative = RelativeBelow(request.SourcePath, sourceWalk.Root());
    const std::string destination = walk.PathOf(relative);
    std::vector<std::string> created;
    const TResult<TFolderRef> folder = walk.Folder(relative, &ops_, kNewFolderMode, &created);
    NoteCreated(created, toLeft);
    if (!folder) {
        out.Problem = FolderProblem(folder.Error(), destination, "cannot be made");
        return out;
    }
    out.Copied = true;
    out.NewDestinationPath = destination;
    return out;
}

TCopyOutcome TRowCopier::RemoveEmptyFolder(bool left, const std::string& path) {
    TCopyOutcome out;
    TFolderWalk& walk = Walk(left);
    if (!StartsWithFolder(path, walk.Root())) {
        out.Problem = Problem(path, kOutside);
        return out;
    }
    const std::string relative = RelativeBelow(path, walk.Root());
    const TResult<TFolderRef> parent = walk.Folder(FolderPart(relative));
    if (!parent) {
        out.Problem = WalkProblem(parent.Error(), path, "cannot be reached");
        return out;
    }
    const TAt at((*parent)->Fd(), NameOf(path), path);
    const TResult<struct stat> now = ops_.Lstat(at);
    if (!now || !S_ISDIR(now->st_mode)) {
        out.Problem = Problem(path, kChanged);
        return out;
    }
    const TStatus removed = ops_.RemoveFolder(at);
    if (!removed) {
        out.Problem = removed.Errno() == ENOTEMPTY || removed.Errno() == EEXIST
                          ? Problem(path, "is not empty: it is left as it is", removed.Errno())
                          : ErrorProblem(path, "cannot be removed", removed.Errno());
        return out;
    }
    out.Copied = true;
    return out;
}

bool TRowCopier::RemoveEmptiedFolder(bool left, const std::string& relative) {
    if (relative.empty())
        return false;
    if (const TResult<TFolderRef> other = Walk(!left).Folder(relative); other.Errno() != ENOENT)
        return false; // still there on the other side (or not to be told): it stays
    TFolderWalk& walk = Walk(left);
    const TResult<TFolderRef> parent = walk.Folder(FolderPart(relative));
    if (!parent)
        return false;
    const std::string path = walk.PathOf(relative);
    const TAt at((*parent)->Fd(), NameOf(path), path);
    const TResult<struct stat> now = ops_.Lstat(at);
    return now && S_ISDIR(now->st_mode) && ops_.RemoveFolder(at).Ok();
}

TCopyOutcome TRowCopier::CopyKeepingBoth(const TCopyRequest& request, const std::tm& when) {
    TCopyOutcome out;
    const bool toLeft = request.Direction == RightToLeft;
    TFolderWalk& loserWalk = Walk(toLeft);
    TFolderWalk& winnerWalk = Walk(!toLeft);
    if (request.DestinationPath.empty() || !StartsWithFolder(request.DestinationPath, loserWalk.Root())) {
        out.Problem = Problem(request.DestinationPath, kOutside);
        return out;
    }
    const std::string relative = RelativeBelow(request.DestinationPath, loserWalk.Root());
    const TResult<TFolderRef> loserFolder = loserWalk.Folder(FolderPart(relative));
    const TResult<TFolderRef> winnerFolder = winnerWalk.Folder(FolderPart(relative));
    if (!loserFolder || !winnerFolder) {
        out.Problem = WalkProblem(!loserFolder ? loserFolder.Error() : winnerFolder.Error(),
                                  request.DestinationPath, "cannot be reached");
        return out;
    }
    // One name for both sides: free in both folders.
    const TResult<std::string> name =
        ConflictCopyName(std::string(NamePart(relative)), when, [&](const std::string& n) {
            return ops_.Lstat(TAt((*loserFolder)->Fd(), n, n)).Errno() != ENOENT ||
                   ops_.Lstat(TAt((*winnerFolder)->Fd(), n, n)).Errno() != ENOENT;
        });
    if (!name) {
        out.Problem =
            Problem(request.DestinationPath, "cannot be kept beside the winner: no free name for its copy");
        return out;
    }
    const std::string folder(FolderPart(relative));
    const std::string copyRelative = folder.empty() ? *name : folder + "/" + *name;
    const std::string besideWinner = winnerWalk.PathOf(copyRelative);
    const std::string besideLoser = loserWalk.PathOf(copyRelative);

    return KeepBothCopies(*this, request, besideWinner, besideLoser);
}

TCopyOutcome KeepBothCopies(IRowCopier& copier, const TCopyRequest& request, const std::string& besideWinner,
                            const std::string& besideLoser) {
    TCopyOutcome out;
    const bool toLeft = request.Direction == RightToLeft;
    // The loser, as the analysis saw it, beside the winner.
    TCopyRequest keep;
    keep.Direction = toLeft ? LeftToRight : RightToLeft;
    keep.SourcePath = request.DestinationPath;
    keep.DestinationPath = besideWinner;
    keep.SourceIdentity = request.DestinationIdentity;
    keep.MustBeNew = true;
    TCopyOutcome step = copier.Copy(keep);
    if (!step.Copied) {
        out.Problem = std::move(step.Problem);
        return out;
    }
    (toLeft ? out.RightConflictCopy : out.LeftConflictCopy) = besideWinner;

    TCopyRequest win = request;
    win.KeepBoth = false;
    win.KeepPrevious = true;
    out = copier.Copy(win);
    (toLeft ? out.RightConflictCopy : out.LeftConflictCopy) = besideWinner;
    if (!out.Copied)
        return out;

    // The loser's copy on its own side too: from the copy just made, the loser itself being in
    // "__Save__" now. A failure here leaves a copy the next run carries over as a new file.
    TCopyRequest mirror;
    mirror.Direction = request.Direction;
    mirror.SourcePath = besideWinner;
    mirror.DestinationPath = besideLoser;
    mirror.MustBeNew = true;
    step = copier.Copy(mirror);
    if (!step.Copied) {
        out.Copied = false;
        out.Problem =
            step.Problem.Text.empty() ? Problem(besideLoser, "cannot be written") : std::move(step.Problem);
        return out;
    }
    (toLeft ? out.LeftConflictCopy : out.RightConflictCopy) = besideLoser;
    return out;
}

TResult<struct stat> TRowCopier::OpenSource(const TCopyRequest& request, TTarget& target) {
    TFolderWalk& walk = Walk(!target.toLeft);
    if (!StartsWithFolder(target.source, walk.Root()))
        return Problem(target.source, kOutside);
    const std::string relative = RelativeBelow(target.source, walk.Root());
    TResult<TFolderRef> folder = walk.Folder(FolderPart(relative));
    if (!folder) // a link on the way, or else gone since the analysis: a reading error
        return folder.Errno() == ELOOP ? Problem(folder.Error().Path, kLinkNow, ELOOP) : ReadingError();
    target.sourceFolder = std::move(*folder);
    TResult<struct stat> source = ops_.Lstat(target.Source());
    if (!source)
        return ReadingError(); // gone since the analysis
    if (S_ISDIR(source->st_mode))
        return Problem(target.source, kFolderFacesFile);
    if (!S_ISREG(source->st_mode) && !S_ISLNK(source->st_mode))
        return Problem(target.source, "is not a regular file: nothing copied");
    if (request.SourceIdentity.Known() && !request.SourceIdentity.Matches(*source))
        return Problem(target.source, kSourceChanged);
    return source;
}

TStatus TRowCopier::OpenDestination(const TCopyRequest& request, TTarget& target) {
    TFolderWalk& walk = Walk(target.toLeft);
    const bool oneSided = request.DestinationPath.empty();
    if (oneSided) {
        const std::string& sourceRoot = Walk(!target.toLeft).Root();
        target.destinationRelative = RelativeBelow(target.source, sourceRoot);
        target.destination = walk.PathOf(target.destinationRelative);
    } else {
        target.destination = request.DestinationPath;
        if (!StartsWithFolder(target.destination, walk.Root()))
            return Problem(target.destination, kOutside);
        target.destinationRelative = RelativeBelow(target.destination, walk.Root());
    }
    std::vector<std::string> created;
    // A one-sided row makes its folders; a two-sided row's folder is there, or the row fails.
    TResult<TFolderRef> folder = walk.Folder(FolderPart(target.destinationRelative),
                                             oneSided ? &ops_ : nullptr, kNewFolderMode, &created);
    NoteCreated(created, target.toLeft);
    if (!folder)
        return FolderProblem(folder.Error(), target.destination,
                             oneSided ? "cannot be written: its folder could not be created"
                                      : "cannot be reached");
    target.destinationFolder = std::move(*folder);

    const TResult<struct stat> existing = ops_.Lstat(target.Destination());
    if (existing) {
        if (oneSided || request.MustBeNew)
            return Problem(target.destination, kAppeared);
        if (S_ISDIR(existing->st_mode))
            return Problem(target.destination, kFolderFacesFile);
        if (request.DestinationIdentity.Known() && !request.DestinationIdentity.Matches(*existing))
            return Problem(target.destination, kChanged);
        target.replacing = true;
    } else if (existing.Errno() != ENOENT) {
        return ErrorProblem(target.destination, "cannot be reached", existing.Errno());
    }

    const std::string folderPath = walk.PathOf(FolderPart(target.destinationRelative));
    if (target.replacing)
        SweepOnce(target.destinationFolder, folderPath);
    if (keepPrevious_ && !target.replacing) {
        // The folders of the previous version are made on the way even when nothing is replaced,
        // so that "__Save__" mirrors the folders copies go to; a link on the way is left alone.
        std::vector<std::string> saveFolders;
        (void)walk.Folder(FolderPart(std::string(kSave) + "/" + target.destinationRelative), &ops_,
                          kNewFolderMode, &saveFolders);
        NoteCreated(saveFolders, target.toLeft);
    }
    return {};
}

TResult<int> TRowCopier::CreateTemporary(const TTarget& target, TTemp& temp) {
    const std::string folder(FolderPart(target.destination));
    if (!target.replacing) {
        TResult<int> fd = ops_.CreateAnonymous(TAt(target.destinationFolder->Fd(), ".", folder), 0600);
        if (fd) {
            temp.anonymousFd = *fd;
            return fd;
        }
        const int err = fd.Errno();
        if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL && err != ENOSYS)
            return fd;
    }
    TResult<int> fd = MakeUnderTempName(folder, temp.path, [this, &target](const std::string& path) {
        return ops_.CreateNew(target.Beside(path), 0600);
    });
    if (fd)
        (void)ops_.TryLock(*fd); // a file system without locks: a sweep cannot take it either
    return fd;
}

TStatus TRowCopier::WriteTemporary(const TTarget& target, const TFileIdentity& expected, TTemp& temp) {
    const TResult<int> in = ops_.OpenRead(target.Source());
    if (!in)
        return ReadingError();
    const TResult<struct stat> opened = ops_.Fstat(*in);
    if (!opened || !S_ISREG(opened->st_mode) || (expected.Known() && !expected.Matches(*opened))) {
        (void)ops_.Close(*in);
        // Replaced since the analysis: never copied in its place.
        return expected.Known() ? Problem(target.source, kSourceChanged) : ReadingError();
    }
    const TResult<int> outFd = CreateTemporary(target, temp);
    if (!outFd) {
        (void)ops_.Close(*in);
        return ErrorProblem(target.destination, "cannot be written", outFd.Errno());
    }

    // Fewer blocks than bytes: holes, which the copy keeps.
    const bool sparse =
        static_cast<std::int64_t>(opened->st_blocks) * 512 < static_cast<std::int64_t>(opened->st_size);
    TWinFile copy(ops_, *in, *outFd, static_cast<std::int64_t>(opened->st_size), sparse, target.source,
                  target.destination);
    TStatus copied = copy.CopyAll();
    // The permissions and the time of the file read, never those the analysis saw.
    if (copied)
        copied = ops_.SetMode(*outFd, opened->st_mode & kCopiedFileBits);
    if (copied)
        copied = ops_.SetTime(*outFd, opened->st_mtim);
    // The old content is at stake only when a destination is replaced; a new file is still in
    // its source.
    if (copied && target.replacing)
        copied = ops_.Sync(*outFd);
    (void)ops_.Close(*in);
    if (temp.anonymousFd < 0 && copied && target.replacing) {
        temp.namedFd = *outFd; // synced; kept open, and locked, until it has taken its name
    } else if (temp.anonymousFd < 0) {
        TStatus closed = ops_.Close(*outFd);
        if (copied)
            copied = std::move(closed);
    }
    if (!copied) {
        if (temp.anonymousFd >= 0) {
            (void)ops_.Close(temp.anonymousFd); // the unnamed file goes with it
            temp.anonymousFd = -1;
        } else {
            (void)ops_.Remove(target.Beside(temp.path));
        }
        // The copy's errors name their side by its path; every step after it is the destination's.
        if (copied.Error().Path == target.source)
            return ReadingError();
        return ErrorProblem(target.destination, "cannot be written", copied.Errno());
    }
    return {};
}

TStatus TRowCopier::WriteTemporaryLink(const TTarget& target, const struct stat& source, TTemp& temp) {
    const TResult<std::string> linkTarget = ops_.ReadLink(target.Source());
    if (!linkTarget)
        return ReadingError();
    const std::string folder(FolderPart(target.destination));
    TStatus made = MakeUnderTempName(folder, temp.path, [&](const std::string& path) {
        return ops_.MakeLink(*linkTarget, target.Beside(path));
    });
    if (made) {
        made = ops_.SetLinkTime(target.Beside(temp.path), source.st_mtim);
        if (!made)
            (void)ops_.Remove(target.Beside(temp.path));
    }
    if (!made)
        return ErrorProblem(target.destination, "cannot be written", made.Errno());
    return {};
}

TCopyOutcome TRowCopier::MoveToSave(bool left, const std::string& path, const TFileIdentity& expected) {
    constexpr const char* kNotMoved = "could not be moved into __Save__, it stays in place";
    TCopyOutcome out;
    const std::string prefix = (left ? leftRoot_ : rightRoot_) + "/";
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) {
        out.Problem = ErrorProblem(path, kNotMoved, EINVAL);
        return out;
    }
    const std::string relative = path.substr(prefix.size());
    TFolderWalk& walk = Walk(left);
    const TResult<TFolderRef> folder = walk.Folder(FolderPart(relative));
    if (!folder) {
        out.Problem = WalkProblem(folder.Error(), path, kNotMoved);
        return out;
    }
    const TAt at((*folder)->Fd(), NameOf(path), path);
    const TResult<struct stat> now = ops_.Lstat(at);
    if (!now || S_ISDIR(now->st_mode) || (expected.Known() && !expected.Matches(*now))) {
        out.Problem = Problem(path, kChanged);
        return out;
    }
    const std::string savedRelative = std::string(kSave) + "/" + relative;
    std::vector<std::string> created;
    const TResult<TFolderRef> saveFolder =
        walk.Folder(FolderPart(savedRelative), &ops_, kNewFolderMode, &created);
    NoteCreated(created, left);
    if (!saveFolder) {
        out.Problem = WalkProblem(saveFolder.Error(), path, kNotMoved);
        return out;
    }
    const std::string savedPath = walk.PathOf(savedRelative);
    const TFolderRef& save = *saveFolder;
    const auto inSave = [&save](const std::string& p) { return TAt(save->Fd(), NameOf(p), p); };
    if (const TResult<struct stat> old = ops_.Lstat(inSave(savedPath)); old) {
        const TResult<std::string> older =
            OlderSavedName(savedPath, LocalCalendarTime(old->st_mtime),
                           [&](const std::string& p) { return ops_.Lstat(inSave(p)).Errno() != ENOENT; });
        const TStatus moved =
            older ? ops_.Rename(inSave(savedPath), inSave(*older), true) : TStatus(older.Error());
        if (!moved) {
            out.Problem = ErrorProblem(path, kNotMoved, moved.Errno());
            return out;
        }
    }
    if (const TStatus moved = ops_.Rename(at, inSave(savedPath), true); !moved) {
        out.Problem = ErrorProblem(path, kNotMoved, moved.Errno());
        return out;
    }
    out.Copied = true;
    out.NewDestinationPath = savedPath;
    return out;
}

TResult<TRowCopier::TSaved> TRowCopier::KeepPrevious(const TTarget& target) {
    constexpr const char* kNotKept =
        "cannot be replaced: its previous version could not be kept in __Save__, "
        "the old file stays in place";
    TFolderWalk& walk = Walk(target.toLeft);
    const std::string relative = std::string(kSave) + "/" + target.destinationRelative;
    TSaved saved;
    saved.path = walk.PathOf(relative);
    std::vector<std::string> created;
    TResult<TFolderRef> folder = walk.Folder(FolderPart(relative), &ops_, kNewFolderMode, &created);
    NoteCreated(created, target.toLeft);
    if (!folder)
        return WalkProblem(folder.Error(), target.destination, kNotKept);
    saved.folder = std::move(*folder);
    const std::string saveFolder(FolderPart(saved.path));
    SweepOnce(saved.folder, saveFolder);
    // A second name first, so that the destination never goes missing; the rename then
    // replaces the older saved version in one step.
    std::string saveTemp;
    TStatus kept = MakeUnderTempName(saveFolder, saveTemp, [&](const std::string& path) {
        return ops_.HardLink(target.Destination(), TAt(saved.folder->Fd(), NameOf(path), path));
    });
    if (kept) {
        const TAt second(saved.folder->Fd(), NameOf(saveTemp), saveTemp);
        kept = ops_.Rename(second, saved.At(), false);
        if (!kept)
            (void)ops_.Remove(second);
    } else if (HardLinksUnsupported(kept.Errno())) {
        kept = ops_.Rename(target.Destination(), saved.At(), false);
        saved.movedAway = kept.Ok();
    }
    if (!kept)
        return ErrorProblem(target.destination, kNotKept, kept.Errno());
    return saved;
}

void TRowCopier::NoteCreated(const std::vector<std::string>& created, bool left) {
    if (created.empty())
        return;
    std::lock_guard lock(foldersLock_);
    for (const std::string& relative : created)
        created_.push_back({left, relative});
}

void TRowCopier::FinishFolders() {
    std::vector<TCreatedFolder> created;
    {
        std::lock_guard lock(foldersLock_);
        created.swap(created_);
    }
    if (created.empty())
        return;
    std::stable_sort(created.begin(), created.end(), [](const TCreatedFolder& a, const TCreatedFolder& b) {
        return a.relative.size() > b.relative.size(); // a folder below another has the longer path
    });
    const std::string savePrefix = std::string(kSave) + "/";
    for (const TCreatedFolder& folder : created) {
        // "__Save__" takes its side's folder's permissions; any other folder those of the same
        // folder on the other side.
        const bool save = folder.relative == kSave;
        const bool inSave = folder.relative.compare(0, savePrefix.size(), savePrefix) == 0;
        TFolderWalk& modelWalk = Walk(save ? folder.left : !folder.left);
        const std::string modelRelative = save     ? std::string()
                                          : inSave ? folder.relative.substr(savePrefix.size())
                                                   : folder.relative;
        mode_t mode = 0755; // no folder to take them from
        if (const TResult<TFolderRef> model = modelWalk.Folder(modelRelative))
            if (const TResult<struct stat> st = ops_.Fstat((*model)->Fd()); st && S_ISDIR(st->st_mode))
                mode = st->st_mode & kCopiedFolderBits;
        TFolderWalk& walk = Walk(folder.left);
        if (const TResult<TFolderRef> parent = walk.Folder(FolderPart(folder.relative)))
            (void)ops_.SetFolderMode(
                TAt((*parent)->Fd(), NameOf(folder.relative), walk.PathOf(folder.relative)), mode);
    }
}

void TRowCopier::SweepOnce(const TFolderRef& folder, const std::string& path) {
    // Held while sweeping, so that no copy of this run writes into the folder before it is swept.
    std::lock_guard lock(sweepLock_);
    if (swept_.insert(path).second)
        SweepStaleTemps(folder->Fd(), path);
}

void TRowCopier::SweepStaleTemps(int folder, const std::string& path) {
    std::vector<std::string> names;
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing >= 0) {
        if (DIR* dir = ::fdopendir(listing)) {
            while (const dirent* e = ::readdir(dir))
                if (IsSyncTempName(e->d_name))
                    names.emplace_back(e->d_name);
            ::closedir(dir);
        } else {
            ::close(listing);
        }
    }
    for (const std::string& name : names) {
        const TAt entry(folder, name, path + "/" + name);
        const TResult<int> fd = ops_.OpenRead(entry);
        if (!fd)
            continue; // a link, or gone
        // A free lock: no copier holds the file, so no run will ever finish it.
        if (ops_.TryLock(*fd)) {
            const TResult<struct stat> opened = ops_.Fstat(*fd);
            const TResult<struct stat> now = opened ? ops_.Lstat(entry) : TResult<struct stat>(TError{});
            if (opened && now && opened->st_ino == now->st_ino && opened->st_dev == now->st_dev)
                (void)ops_.Remove(entry);
        }
        (void)ops_.Close(*fd);
    }
}

} // namespace velmora
