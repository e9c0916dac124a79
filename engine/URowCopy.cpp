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
bool HardLinksUnsupported(int rc) {
    return rc == -EPERM || rc == -EXDEV || rc == -EOPNOTSUPP || rc == -EMLINK || rc == -ENOSYS;
}

void Fail(TCopyOutcome& out, const std::string& path, std::string problem) {
    out.ProblemPath = path;
    out.Problem = std::move(problem);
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
            int fd = given >= 0 ? ::fcntl(given, F_DUPFD_CLOEXEC, 0) : -1;
            if (fd < 0)
                fd = TFolderWalk::OpenRoot(root);
            return std::make_unique<TFolderWalk>(root, fd < 0 ? -1 : fd, fd < 0 ? -fd : 0);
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
    struct stat source {};
    if (!OpenSource(request, target, source, out) || !OpenDestination(request, target, out))
        return out;

    TTemp temp;
    const bool written = S_ISLNK(source.st_mode) ? WriteTemporaryLink(target, source, temp, out)
                                                 : WriteTemporary(target, request.SourceIdentity, temp, out);
    if (!written)
        return out;

    if (temp.anonymousFd >= 0) {
        const int linked = ops_.LinkAnonymous(temp.anonymousFd, target.Destination());
        ops_.Close(temp.anonymousFd);
        if (linked != 0) {
            Fail(out, target.destination,
                 linked == -EEXIST ? kAppeared : WithError("cannot be written", linked));
            return out;
        }
        out.Copied = true;
        return out;
    }

    // The copy may have taken long: the destination is checked once more, just before it goes.
    auto dropTemp = [this, &temp, &target] {
        ops_.Remove(target.Beside(temp.path));
        if (temp.namedFd >= 0)
            ops_.Close(temp.namedFd);
    };
    if (target.replacing && request.DestinationIdentity.Known()) {
        struct stat now {};
        if (ops_.Lstat(target.Destination(), now) != 0 || !request.DestinationIdentity.Matches(now)) {
            dropTemp();
            Fail(out, target.destination, kChanged);
            return out;
        }
    }
    bool movedAway = false;
    TSaved saved;
    if ((keepPrevious_ || request.KeepPrevious) && target.replacing &&
        !KeepPrevious(target, out, movedAway, saved)) {
        dropTemp();
        return out;
    }
    // What was not there when we looked is never overwritten.
    const int renamed = ops_.Rename(target.Beside(temp.path), target.Destination(), !target.replacing);
    if (renamed != 0) {
        dropTemp();
        if (movedAway)
            ops_.Rename(saved.At(), target.Destination(), true);
        Fail(out, target.destination,
             renamed == -EEXIST ? kAppeared : WithError("cannot be replaced", renamed));
        return out;
    }
    if (temp.namedFd >= 0)
        ops_.Close(temp.namedFd); // written and synced before the rename: nothing is left to fail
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
    TWalkFailure failure;
    const TFolderRef fromFolder = walk.Folder(FolderPart(fromRelative), failure);
    if (!fromFolder)
        return Copy(request);
    const TAt from(fromFolder->Fd(), NameOf(request.MoveFrom), request.MoveFrom);
    struct stat now {};
    if (ops_.Lstat(from, now) != 0 || S_ISDIR(now.st_mode) ||
        (request.MoveFromIdentity.Known() && !request.MoveFromIdentity.Matches(now)))
        return Copy(request); // changed since the analysis: it stays, the new path gets a copy
    std::vector<std::string> created;
    const TFolderRef toFolder = walk.Folder(FolderPart(toRelative), failure, &ops_, kNewFolderMode, &created);
    NoteCreated(created, toLeft);
    if (!toFolder)
        return Copy(request);
    const std::string destination = walk.PathOf(toRelative);
    if (ops_.Rename(from, TAt(toFolder->Fd(), NameOf(destination), destination), true) != 0)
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
        Fail(out, request.SourcePath, kOutside);
        return out;
    }
    const std::string relative = RelativeBelow(request.SourcePath, sourceWalk.Root());
    const std::string destination = walk.PathOf(relative);
    TWalkFailure failure;
    std::vector<std::string> created;
    const TFolderRef folder = walk.Folder(relative, failure, &ops_, kNewFolderMode, &created);
    NoteCreated(created, toLeft);
    if (!folder) {
        if (failure.error == ELOOP)
            Fail(out, failure.path, kLinkNow);
        else if (failure.error == ENOTDIR)
            Fail(out, destination, kFileOnTheWay);
        else
            Fail(out, destination, WithError("cannot be made", failure.error));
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
        Fail(out, path, kOutside);
        return out;
    }
    const std::string relative = RelativeBelow(path, walk.Root());
    TWalkFailure failure;
    const TFolderRef parent = walk.Folder(FolderPart(relative), failure);
    if (!parent) {
        Fail(out, failure.error == ELOOP ? failure.path : path,
             failure.error == ELOOP ? std::string(kLinkNow) : WithError("cannot be reached", failure.error));
        return out;
    }
    const TAt at(parent->Fd(), NameOf(path), path);
    struct stat now {};
    if (ops_.Lstat(at, now) != 0 || !S_ISDIR(now.st_mode)) {
        Fail(out, path, kChanged);
        return out;
    }
    const int rc = ops_.RemoveFolder(at);
    if (rc != 0) {
        Fail(out, path,
             rc == -ENOTEMPTY || rc == -EEXIST ? std::string("is not empty: it is left as it is")
                                               : WithError("cannot be removed", -rc));
        return out;
    }
    out.Copied = true;
    return out;
}

bool TRowCopier::RemoveEmptiedFolder(bool left, const std::string& relative) {
    TWalkFailure failure;
    if (relative.empty() || Walk(!left).Folder(relative, failure) || failure.error != ENOENT)
        return false; // still there on the other side (or not to be told): it stays
    TFolderWalk& walk = Walk(left);
    const TFolderRef parent = walk.Folder(FolderPart(relative), failure);
    if (!parent)
        return false;
    const std::string path = walk.PathOf(relative);
    const TAt at(parent->Fd(), NameOf(path), path);
    struct stat now {};
    return ops_.Lstat(at, now) == 0 && S_ISDIR(now.st_mode) && ops_.RemoveFolder(at) == 0;
}

TCopyOutcome TRowCopier::CopyKeepingBoth(const TCopyRequest& request, const std::tm& when) {
    TCopyOutcome out;
    const bool toLeft = request.Direction == RightToLeft;
    TFolderWalk& loserWalk = Walk(toLeft);
    TFolderWalk& winnerWalk = Walk(!toLeft);
    if (request.DestinationPath.empty() || !StartsWithFolder(request.DestinationPath, loserWalk.Root())) {
        Fail(out, request.DestinationPath, kOutside);
        return out;
    }
    const std::string relative = RelativeBelow(request.DestinationPath, loserWalk.Root());
    TWalkFailure failure;
    const TFolderRef loserFolder = loserWalk.Folder(FolderPart(relative), failure);
    const TFolderRef winnerFolder = winnerWalk.Folder(FolderPart(relative), failure);
    if (!loserFolder || !winnerFolder) {
        Fail(out, failure.error == ELOOP ? failure.path : request.DestinationPath,
             failure.error == ELOOP ? std::string(kLinkNow) : WithError("cannot be reached", failure.error));
        return out;
    }
    // One name for both sides: free in both folders.
    const std::string name =
        ConflictCopyName(std::string(NamePart(relative)), when, [&](const std::string& n) {
            struct stat st {};
            return ops_.Lstat(TAt(loserFolder->Fd(), n, n), st) != -ENOENT ||
                   ops_.Lstat(TAt(winnerFolder->Fd(), n, n), st) != -ENOENT;
        });
    if (name.empty()) {
        Fail(out, request.DestinationPath, "cannot be kept beside the winner: no free name for its copy");
        return out;
    }
    const std::string folder(FolderPart(relative));
    const std::string copyRelative = folder.empty() ? name : folder + "/" + name;
    const std::string besideWinner = winnerWalk.PathOf(copyRelative);
    const std::string besideLoser = loserWalk.PathOf(copyRelative);

    // The loser, as the analysis saw it, beside the winner.
    TCopyRequest keep;
    keep.Direction = toLeft ? LeftToRight : RightToLeft;
    keep.SourcePath = request.DestinationPath;
    keep.DestinationPath = besideWinner;
    keep.SourceIdentity = request.DestinationIdentity;
    keep.MustBeNew = true;
    TCopyOutcome step = Copy(keep);
    if (!step.Copied) {
        out.ProblemPath = step.ProblemPath;
        out.Problem = step.Problem;
        return out;
    }
    (toLeft ? out.RightConflictCopy : out.LeftConflictCopy) = besideWinner;

    TCopyRequest win = request;
    win.KeepBoth = false;
    win.KeepPrevious = true;
    out = Copy(win);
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
    step = Copy(mirror);
    if (!step.Copied) {
        out.Copied = false;
        out.ProblemPath = step.ProblemPath.empty() ? besideLoser : step.ProblemPath;
        out.Problem = step.Problem.empty() ? std::string("cannot be written") : step.Problem;
        return out;
    }
    (toLeft ? out.LeftConflictCopy : out.RightConflictCopy) = besideLoser;
    return out;
}

bool TRowCopier::OpenSource(const TCopyRequest& request, TTarget& target, struct stat& source,
                            TCopyOutcome& out) {
    TFolderWalk& walk = Walk(!target.toLeft);
    if (!StartsWithFolder(target.source, walk.Root())) {
        Fail(out, target.source, kOutside);
        return false;
    }
    const std::string relative = RelativeBelow(target.source, walk.Root());
    TWalkFailure failure;
    target.sourceFolder = walk.Folder(FolderPart(relative), failure);
    if (!target.sourceFolder) {
        if (failure.error == ELOOP)
            Fail(out, failure.path, kLinkNow);
        return false; // otherwise gone since the analysis: a reading error
    }
    if (ops_.Lstat(target.Source(), source) != 0)
        return false; // gone since the analysis: a reading error
    if (S_ISDIR(source.st_mode)) {
        Fail(out, target.source, kFolderFacesFile);
        return false;
    }
    if (!S_ISREG(source.st_mode) && !S_ISLNK(source.st_mode)) {
        Fail(out, target.source, "is not a regular file: nothing copied");
        return false;
    }
    if (request.SourceIdentity.Known() && !request.SourceIdentity.Matches(source)) {
        Fail(out, target.source, kSourceChanged);
        return false;
    }
    return true;
}

bool TRowCopier::OpenDestination(const TCopyRequest& request, TTarget& target, TCopyOutcome& out) {
    TFolderWalk& walk = Walk(target.toLeft);
    const bool oneSided = request.DestinationPath.empty();
    if (oneSided) {
        const std::string& sourceRoot = Walk(!target.toLeft).Root();
        target.destinationRelative = RelativeBelow(target.source, sourceRoot);
        target.destination = walk.PathOf(target.destinationRelative);
        out.NewDestinationPath = target.destination;
    } else {
        target.destination = request.DestinationPath;
        if (!StartsWithFolder(target.destination, walk.Root())) {
            Fail(out, target.destination, kOutside);
            return false;
        }
        target.destinationRelative = RelativeBelow(target.destination, walk.Root());
    }
    TWalkFailure failure;
    std::vector<std::string> created;
    // A one-sided row makes its folders; a two-sided row's folder is there, or the row fails.
    target.destinationFolder = walk.Folder(FolderPart(target.destinationRelative), failure,
                                           oneSided ? &ops_ : nullptr, kNewFolderMode, &created);
    NoteCreated(created, target.toLeft);
    if (!target.destinationFolder) {
        if (failure.error == ELOOP)
            Fail(out, failure.path, kLinkNow);
        else if (failure.error == ENOTDIR)
            Fail(out, target.destination, kFileOnTheWay);
        else
            Fail(out, target.destination,
                 WithError(oneSided ? "cannot be written: its folder could not be created"
                                    : "cannot be reached",
                           failure.error));
        return false;
    }

    struct stat existing {};
    const int found = ops_.Lstat(target.Destination(), existing);
    if (found == 0) {
        if (oneSided || request.MustBeNew) {
            Fail(out, target.destination, kAppeared);
            return false;
        }
        if (S_ISDIR(existing.st_mode)) {
            Fail(out, target.destination, kFolderFacesFile);
            return false;
        }
        if (request.DestinationIdentity.Known() && !request.DestinationIdentity.Matches(existing)) {
            Fail(out, target.destination, kChanged);
            return false;
        }
        target.replacing = true;
    } else if (found != -ENOENT) {
        Fail(out, target.destination, WithError("cannot be reached", found));
        return false;
    }

    const std::string folderPath = walk.PathOf(FolderPart(target.destinationRelative));
    if (target.replacing)
        SweepOnce(target.destinationFolder, folderPath);
    if (keepPrevious_ && !target.replacing) {
        // The folders of the previous version are made on the way even when nothing is replaced,
        // so that "__Save__" mirrors the folders copies go to; a link on the way is left alone.
        std::vector<std::string> saveFolders;
        walk.Folder(FolderPart(std::string(kSave) + "/" + target.destinationRelative), failure, &ops_,
                    kNewFolderMode, &saveFolders);
        NoteCreated(saveFolders, target.toLeft);
    }
    return true;
}

int TRowCopier::CreateTemporary(const TTarget& target, TTemp& temp) {
    const std::string folder(FolderPart(target.destination));
    if (!target.replacing) {
        const int fd = ops_.CreateAnonymous(TAt(target.destinationFolder->Fd(), ".", folder), 0600);
        if (fd >= 0) {
            temp.anonymousFd = fd;
            return fd;
        }
        if (fd != -EOPNOTSUPP && fd != -EISDIR && fd != -EINVAL && fd != -ENOSYS)
            return fd;
    }
    const int fd = MakeUnderTempName(folder, temp.path, [this, &target](const std::string& path) {
        return ops_.CreateNew(target.Beside(path), 0600);
    });
    if (fd >= 0)
        ops_.TryLock(fd); // a file system without locks: a sweep cannot take it either
    return fd;
}

bool TRowCopier::WriteTemporary(const TTarget& target, const TFileIdentity& expected, TTemp& temp,
                                TCopyOutcome& out) {
    const int in = ops_.OpenRead(target.Source());
    if (in < 0)
        return false; // a reading error
    struct stat opened {};
    if (ops_.Fstat(in, opened) != 0 || !S_ISREG(opened.st_mode) ||
        (expected.Known() && !expected.Matches(opened))) {
        ops_.Close(in);
        // Replaced since the analysis: never copied in its place.
        if (expected.Known())
            Fail(out, target.source, kSourceChanged);
        return false;
    }
    const int outFd = CreateTemporary(target, temp);
    if (outFd < 0) {
        ops_.Close(in);
        Fail(out, target.destination, WithError("cannot be written", outFd));
        return false;
    }

    // Fewer blocks than bytes: holes, which the copy keeps.
    const bool sparse =
        static_cast<std::int64_t>(opened.st_blocks) * 512 < static_cast<std::int64_t>(opened.st_size);
    TWinFile copy(ops_, in, outFd, static_cast<std::int64_t>(opened.st_size), sparse);
    TCopyFailure failure = copy.CopyAll();
    int rc = 0;
    // The permissions and the time of the file read, never those the analysis saw.
    if (!failure && (rc = ops_.SetMode(outFd, opened.st_mode & kCopiedFileBits)) != 0)
        failure = {TFailSide::Destination, -rc};
    if (!failure && (rc = ops_.SetTime(outFd, opened.st_mtim)) != 0)
        failure = {TFailSide::Destination, -rc};
    // The old content is at stake only when a destination is replaced; a new file is still in
    // its source.
    if (!failure && target.replacing && (rc = ops_.Sync(outFd)) != 0)
        failure = {TFailSide::Destination, -rc};
    ops_.Close(in);
    if (temp.anonymousFd < 0 && !failure && target.replacing) {
        temp.namedFd = outFd; // synced; kept open, and locked, until it has taken its name
    } else if (temp.anonymousFd < 0) {
        const int closed = ops_.Close(outFd);
        if (!failure && closed != 0)
            failure = {TFailSide::Destination, -closed};
    }
    if (failure) {
        if (temp.anonymousFd >= 0) {
            ops_.Close(temp.anonymousFd); // the unnamed file goes with it
            temp.anonymousFd = -1;
        } else {
            ops_.Remove(target.Beside(temp.path));
        }
        if (failure.side == TFailSide::Destination)
            Fail(out, target.destination, WithError("cannot be written", failure.error));
        return false;
    }
    return true;
}

bool TRowCopier::WriteTemporaryLink(const TTarget& target, const struct stat& source, TTemp& temp,
                                    TCopyOutcome& out) {
    std::string linkTarget;
    if (ops_.ReadLink(target.Source(), linkTarget) != 0)
        return false; // a reading error
    const std::string folder(FolderPart(target.destination));
    int rc = MakeUnderTempName(folder, temp.path, [&](const std::string& path) {
        return ops_.MakeLink(linkTarget, target.Beside(path));
    });
    if (rc == 0 && (rc = ops_.SetLinkTime(target.Beside(temp.path), source.st_mtim)) != 0)
        ops_.Remove(target.Beside(temp.path));
    if (rc != 0) {
        Fail(out, target.destination, WithError("cannot be written", rc));
        return false;
    }
    return true;
}

TCopyOutcome TRowCopier::MoveToSave(bool left, const std::string& path, const TFileIdentity& expected) {
    constexpr const char* kNotMoved = "could not be moved into __Save__, it stays in place";
    TCopyOutcome out;
    const std::string prefix = (left ? leftRoot_ : rightRoot_) + "/";
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) {
        Fail(out, path, WithError(kNotMoved, EINVAL));
        return out;
    }
    const std::string relative = path.substr(prefix.size());
    TFolderWalk& walk = Walk(left);
    TWalkFailure failure;
    const TFolderRef folder = walk.Folder(FolderPart(relative), failure);
    if (!folder) {
        if (failure.error == ELOOP)
            Fail(out, failure.path, kLinkNow);
        else
            Fail(out, path, WithError(kNotMoved, failure.error));
        return out;
    }
    const TAt at(folder->Fd(), NameOf(path), path);
    struct stat now {};
    if (ops_.Lstat(at, now) != 0 || S_ISDIR(now.st_mode) || (expected.Known() && !expected.Matches(now))) {
        Fail(out, path, kChanged);
        return out;
    }
    const std::string savedRelative = std::string(kSave) + "/" + relative;
    std::vector<std::string> created;
    const TFolderRef saveFolder =
        walk.Folder(FolderPart(savedRelative), failure, &ops_, kNewFolderMode, &created);
    NoteCreated(created, left);
    if (!saveFolder) {
        if (failure.error == ELOOP)
            Fail(out, failure.path, kLinkNow);
        else
            Fail(out, path, WithError(kNotMoved, failure.error));
        return out;
    }
    const std::string savedPath = walk.PathOf(savedRelative);
    const auto inSave = [&saveFolder](const std::string& p) { return TAt(saveFolder->Fd(), NameOf(p), p); };
    struct stat old {};
    if (ops_.Lstat(inSave(savedPath), old) == 0) {
        const std::string older =
            OlderSavedName(savedPath, LocalCalendarTime(old.st_mtime), [&](const std::string& p) {
                struct stat st {};
                return ops_.Lstat(inSave(p), st) != -ENOENT;
            });
        const int rc = older.empty() ? -EEXIST : ops_.Rename(inSave(savedPath), inSave(older), true);
        if (rc != 0) {
            Fail(out, path, WithError(kNotMoved, -rc));
            return out;
        }
    }
    if (const int rc = ops_.Rename(at, inSave(savedPath), true); rc != 0) {
        Fail(out, path, WithError(kNotMoved, -rc));
        return out;
    }
    out.Copied = true;
    out.NewDestinationPath = savedPath;
    return out;
}

bool TRowCopier::KeepPrevious(const TTarget& target, TCopyOutcome& out, bool& movedAway, TSaved& saved) {
    constexpr const char* kNotKept =
        "cannot be replaced: its previous version could not be kept in __Save__, "
        "the old file stays in place";
    TFolderWalk& walk = Walk(target.toLeft);
    const std::string relative = std::string(kSave) + "/" + target.destinationRelative;
    saved.path = walk.PathOf(relative);
    TWalkFailure failure;
    std::vector<std::string> created;
    saved.folder = walk.Folder(FolderPart(relative), failure, &ops_, kNewFolderMode, &created);
    NoteCreated(created, target.toLeft);
    if (!saved.folder) {
        if (failure.error == ELOOP)
            Fail(out, failure.path, kLinkNow);
        else
            Fail(out, target.destination, WithError(kNotKept, failure.error));
        return false;
    }
    const std::string saveFolder(FolderPart(saved.path));
    SweepOnce(saved.folder, saveFolder);
    // A second name first, so that the destination never goes missing; the rename then
    // replaces the older saved version in one step.
    std::string saveTemp;
    int rc = MakeUnderTempName(saveFolder, saveTemp, [&](const std::string& path) {
        return ops_.HardLink(target.Destination(), TAt(saved.folder->Fd(), NameOf(path), path));
    });
    if (rc == 0) {
        const TAt second(saved.folder->Fd(), NameOf(saveTemp), saveTemp);
        rc = ops_.Rename(second, saved.At(), false);
        if (rc != 0)
            ops_.Remove(second);
    } else if (HardLinksUnsupported(rc)) {
        rc = ops_.Rename(target.Destination(), saved.At(), false);
        movedAway = rc == 0;
    }
    if (rc != 0) {
        Fail(out, target.destination, WithError(kNotKept, rc));
        return false;
    }
    return true;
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
        TWalkFailure failure;
        struct stat model {};
        const TFolderRef modelFolder = modelWalk.Folder(modelRelative, failure);
        const bool known = modelFolder && ops_.Fstat(modelFolder->Fd(), model) == 0 && S_ISDIR(model.st_mode);
        TFolderWalk& walk = Walk(folder.left);
        const TFolderRef parent = walk.Folder(FolderPart(folder.relative), failure);
        if (parent)
            ops_.SetFolderMode(TAt(parent->Fd(), NameOf(folder.relative), walk.PathOf(folder.relative)),
                               known ? (model.st_mode & kCopiedFolderBits) : 0755);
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
        const int fd = ops_.OpenRead(entry);
        if (fd < 0)
            continue; // a link, or gone
        struct stat opened {};
        struct stat now {};
        // A free lock: no copier holds the file, so no run will ever finish it.
        if (ops_.TryLock(fd) == 0 && ops_.Fstat(fd, opened) == 0 && ops_.Lstat(entry, now) == 0 &&
            opened.st_ino == now.st_ino && opened.st_dev == now.st_dev)
            ops_.Remove(entry);
        ops_.Close(fd);
    }
}

} // namespace velmora
