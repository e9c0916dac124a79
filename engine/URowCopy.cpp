// SPDX-License-Identifier: GPL-3.0-or-later
// The copy of one file row: destination, temporary file, __Save__, the final rename, the failure
// lines.
#include "engine/URowCopy.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>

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

// Modes of copies carry neither setuid, setgid nor sticky: owners are not carried over, and a
// copy made by root must not become a way into root.
constexpr mode_t kCopiedFileBits = 0777;
// Folders keep their sticky bit; setuid and setgid are not carried.
constexpr mode_t kCopiedFolderBits = 01777;
// Folders are made private while the run fills them.
constexpr mode_t kNewFolderMode = 0700;

// Times of copies are whole even seconds, as the comparison sees them.
std::time_t EvenSecond(std::time_t t) {
    return t - (((t % 2) + 2) % 2);
}

std::string WithError(const char* what, int err) {
    return std::string(what) + " (" + ErrorText(err) + ")";
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool StartsWithFolder(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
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
    std::string source;
    std::string destination;
    std::string destinationRoot;
    bool replacing = false;
    std::time_t mtime = 0;
    mode_t mode = 0600;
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

TCopyOutcome TRowCopier::Copy(const TCopyRequest& request) {
    TCopyOutcome out;
    if ((request.Direction != RightToLeft && request.Direction != LeftToRight) || request.SourcePath.empty())
        return out;
    const bool toLeft = request.Direction == RightToLeft;
    const std::string& sourceRoot = toLeft ? rightRoot_ : leftRoot_;
    TTarget target;
    target.source = request.SourcePath;
    target.destinationRoot = toLeft ? leftRoot_ : rightRoot_;

    struct stat source {};
    if (ops_.Lstat(target.source, source) != 0)
        return out; // gone since the analysis: a reading error
    if (S_ISDIR(source.st_mode)) {
        Fail(out, target.source, kFolderFacesFile);
        return out;
    }
    if (!S_ISREG(source.st_mode) && !S_ISLNK(source.st_mode)) {
        Fail(out, target.source, "is not a regular file: nothing copied");
        return out;
    }

    const bool oneSided = request.DestinationPath.empty();
    if (oneSided) {
        if (!StartsWithFolder(target.source, sourceRoot)) {
            Fail(out, target.source, "lies outside its side's folder: nothing copied");
            return out;
        }
        const std::string relative = target.source.substr(sourceRoot.size());
        target.destination = target.destinationRoot + relative;
        out.NewDestinationPath = target.destination;
        if (!PrepareFolders(relative, target.destinationRoot, out, target.destination))
            return out;
    } else {
        target.destination = request.DestinationPath;
    }

    struct stat existing {};
    const int found = ops_.Lstat(target.destination, existing);
    if (found == 0) {
        if (oneSided) {
            Fail(out, target.destination, kAppeared);
            return out;
        }
        if (S_ISDIR(existing.st_mode)) {
            Fail(out, target.destination, kFolderFacesFile);
            return out;
        }
        if (request.DestinationIdentity.Known() && !request.DestinationIdentity.Matches(existing)) {
            Fail(out, target.destination, kChanged);
            return out;
        }
        target.replacing = true;
    } else if (found == -ENOTDIR) {
        Fail(out, target.destination, "has a file where its folder should be: nothing copied");
        return out;
    } else if (found != -ENOENT) {
        Fail(out, target.destination, WithError("cannot be reached", found));
        return out;
    }

    // The source's own time, not one converted back from its packed local form: that form
    // clamps, and repeats an hour when the clocks go back.
    target.mtime = EvenSecond(source.st_mtime);
    const int permissions = PermissionsOf(request.SourceAttr);
    target.mode = static_cast<mode_t>(permissions >= 0 ? permissions : source.st_mode) & kCopiedFileBits;

    if (target.replacing)
        SweepOnce(FolderOf(target.destination));
    if (keepPrevious_ && !target.replacing && StartsWithFolder(target.destination, target.destinationRoot)) {
        // The folders of the previous version are made on the way even when nothing is replaced,
        // so that "__Save__" mirrors the folders copies go to.
        std::vector<std::string> created;
        const std::string savePath = *PreviousVersionPath(target.destinationRoot, target.destination);
        ForceFolders(ops_, savePath.substr(target.destinationRoot.size()), target.destinationRoot,
                     kNewFolderMode, &created);
        NoteCreated(created, target.destinationRoot + "/__Save__", sourceRoot);
    }

    TTemp temp;
    const bool written = S_ISLNK(source.st_mode) ? WriteTemporaryLink(target, temp, out)
                                                 : WriteTemporary(target, source, temp, out);
    if (!written)
        return out;

    if (temp.anonymousFd >= 0) {
        const int linked = ops_.LinkAnonymous(temp.anonymousFd, target.destination);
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
    auto dropTemp = [this, &temp] {
        ops_.Remove(temp.path);
        if (temp.namedFd >= 0)
            ops_.Close(temp.namedFd);
    };
    if (target.replacing && request.DestinationIdentity.Known()) {
        struct stat now {};
        if (ops_.Lstat(target.destination, now) != 0 || !request.DestinationIdentity.Matches(now)) {
            dropTemp();
            Fail(out, target.destination, kChanged);
            return out;
        }
    }
    bool movedAway = false;
    std::string savePath;
    if (keepPrevious_ && target.replacing && !KeepPrevious(target, out, movedAway, savePath)) {
        dropTemp();
        return out;
    }
    // What was not there when we looked is never overwritten.
    const int renamed = ops_.Rename(temp.path, target.destination, !target.replacing);
    if (renamed != 0) {
        dropTemp();
        if (movedAway)
            ops_.Rename(savePath, target.destination, true);
        Fail(out, target.destination,
             renamed == -EEXIST ? kAppeared : WithError("cannot be replaced", renamed));
        return out;
    }
    if (temp.namedFd >= 0)
        ops_.Close(temp.namedFd); // written and synced before the rename: nothing is left to fail
    out.Copied = true;
    return out;
}

bool TRowCopier::PrepareFolders(const std::string& relative, const std::string& root, TCopyOutcome& out,
                                const std::string& destination) {
    const std::string folder = FolderOf(destination);
    if (FolderKnown(folder))
        return true;
    std::vector<std::string> created;
    const int rc = ForceFolders(ops_, relative, root, kNewFolderMode, &created);
    NoteCreated(created, root, root == leftRoot_ ? rightRoot_ : leftRoot_);
    if (rc != 0) {
        Fail(out, destination,
             rc == -ENOTDIR ? "has a file where its folder should be: nothing copied"
                            : WithError("cannot be written: its folder could not be created", rc));
        return false;
    }
    RememberFolder(folder);
    return true;
}

int TRowCopier::CreateTemporary(const std::string& folder, bool replacing, TTemp& temp) {
    if (!replacing) {
        const int fd = ops_.CreateAnonymous(folder, 0600);
        if (fd >= 0) {
            temp.anonymousFd = fd;
            return fd;
        }
        if (fd != -EOPNOTSUPP && fd != -EISDIR && fd != -EINVAL && fd != -ENOSYS)
            return fd;
    }
    const int fd = MakeUnderTempName(folder, temp.path,
                                     [this](const std::string& path) { return ops_.CreateNew(path, 0600); });
    if (fd >= 0)
        ops_.TryLock(fd); // a file system without locks: a sweep cannot take it either
    return fd;
}

bool TRowCopier::WriteTemporary(const TTarget& target, const struct stat& source, TTemp& temp,
                                TCopyOutcome& out) {
    const int in = ops_.OpenRead(target.source);
    if (in < 0)
        return false; // a reading error
    struct stat opened {};
    if (ops_.Fstat(in, opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != source.st_ino) {
        ops_.Close(in);
        return false; // replaced since we looked: treat it as unreadable
    }
    const int outFd = CreateTemporary(FolderOf(target.destination), target.replacing, temp);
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
    if (!failure && (rc = ops_.SetMode(outFd, target.mode)) != 0)
        failure = {TFailSide::Destination, -rc};
    if (!failure && (rc = ops_.SetTime(outFd, target.mtime)) != 0)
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
            ops_.Remove(temp.path);
        }
        if (failure.side == TFailSide::Destination)
            Fail(out, target.destination, WithError("cannot be written", failure.error));
        return false;
    }
    return true;
}

bool TRowCopier::WriteTemporaryLink(const TTarget& target, TTemp& temp, TCopyOutcome& out) {
    std::string linkTarget;
    if (ops_.ReadLink(target.source, linkTarget) != 0)
        return false; // a reading error
    const std::string folder = FolderOf(target.destination);
    int rc = MakeUnderTempName(folder, temp.path,
                               [&](const std::string& path) { return ops_.MakeLink(linkTarget, path); });
    if (rc == 0 && (rc = ops_.SetLinkTime(temp.path, target.mtime)) != 0)
        ops_.Remove(temp.path);
    if (rc != 0) {
        Fail(out, target.destination, WithError("cannot be written", rc));
        return false;
    }
    return true;
}

bool TRowCopier::KeepPrevious(const TTarget& target, TCopyOutcome& out, bool& movedAway,
                              std::string& savePath) {
    constexpr const char* kNotKept =
        "cannot be replaced: its previous version could not be kept in __Save__, "
        "the old file stays in place";
    if (!StartsWithFolder(target.destination, target.destinationRoot)) {
        Fail(out, target.destination, kNotKept);
        return false;
    }
    savePath = *PreviousVersionPath(target.destinationRoot, target.destination);
    const std::string relative = savePath.substr(target.destinationRoot.size());
    std::vector<std::string> created;
    int rc = ForceFolders(ops_, relative, target.destinationRoot, kNewFolderMode, &created);
    NoteCreated(created, target.destinationRoot + "/__Save__",
                target.destinationRoot == leftRoot_ ? rightRoot_ : leftRoot_);
    if (rc == 0) {
        SweepOnce(FolderOf(savePath));
        // A second name first, so that the destination never goes missing; the rename then
        // replaces the older saved version in one step.
        std::string saveTemp;
        rc = MakeUnderTempName(FolderOf(savePath), saveTemp, [&](const std::string& path) {
            return ops_.HardLink(target.destination, path);
        });
        if (rc == 0) {
            rc = ops_.Rename(saveTemp, savePath, false);
            if (rc != 0)
                ops_.Remove(saveTemp);
        } else if (HardLinksUnsupported(rc)) {
            rc = ops_.Rename(target.destination, savePath, false);
            movedAway = rc == 0;
        }
    }
    if (rc != 0) {
        Fail(out, target.destination, WithError(kNotKept, rc));
        return false;
    }
    return true;
}

bool TRowCopier::FolderKnown(const std::string& folder) {
    std::lock_guard lock(foldersLock_);
    return folders_.count(folder) != 0;
}

void TRowCopier::RememberFolder(const std::string& folder) {
    std::lock_guard lock(foldersLock_);
    folders_.insert(folder);
}

void TRowCopier::NoteCreated(std::vector<std::string>& created, const std::string& root,
                             const std::string& modelRoot) {
    if (created.empty())
        return;
    std::lock_guard lock(foldersLock_);
    for (std::string& path : created) {
        std::string model = StartsWithFolder(path, root) ? modelRoot + path.substr(root.size())
                            : path == root               ? FolderOf(root) // "__Save__": its side's folder
                                                         : std::string();
        created_.push_back({std::move(path), std::move(model)});
    }
}

void TRowCopier::FinishFolders() {
    std::vector<TCreatedFolder> created;
    {
        std::lock_guard lock(foldersLock_);
        created.swap(created_);
    }
    std::stable_sort(created.begin(), created.end(), [](const TCreatedFolder& a, const TCreatedFolder& b) {
        return a.path.size() > b.path.size(); // a folder below another has the longer path
    });
    for (const TCreatedFolder& folder : created) {
        struct stat model {};
        const bool known =
            !folder.model.empty() && ops_.Lstat(folder.model, model) == 0 && S_ISDIR(model.st_mode);
        ops_.SetFolderMode(folder.path, known ? (model.st_mode & kCopiedFolderBits) : 0755);
    }
}

void TRowCopier::SweepOnce(const std::string& folder) {
    // Held while sweeping, so that no copy of this run writes into the folder before it is swept.
    std::lock_guard lock(sweepLock_);
    if (swept_.insert(folder).second)
        SweepStaleTemps(folder);
}

void TRowCopier::SweepStaleTemps(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (IsSyncTempName(e->d_name))
                names.emplace_back(e->d_name);
        ::closedir(dir);
    }
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        const int fd = ops_.OpenRead(path);
        if (fd < 0)
            continue; // a link, or gone
        struct stat opened {};
        struct stat entry {};
        // A free lock: no copier holds the file, so no run will ever finish it.
        if (ops_.TryLock(fd) == 0 && ops_.Fstat(fd, opened) == 0 && ops_.Lstat(path, entry) == 0 &&
            opened.st_ino == entry.st_ino && opened.st_dev == entry.st_dev)
            ops_.Remove(path);
        ops_.Close(fd);
    }
}

} // namespace velmora
