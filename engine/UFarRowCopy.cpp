// SPDX-License-Identifier: GPL-3.0-or-later
// The copy of one row between a folder here and a folder on another machine: both directions,
// moves, folders, "__Save__", "keep both", permissions at the end.
#include "engine/UFarRowCopy.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

#include "engine/UItemData.h"
#include "engine/UKeptNames.h"
#include "engine/USyncTempName.h"

namespace velmora {
namespace {

// Carries out the rows of a synchronisation when one side is reached through IFarFolder and the
// other through local file calls. Paths are cut down to names relative to their side, the
// destination side then decides between sending and fetching, and Move falls back to a plain copy
// when its rename cannot be done. Copies may run at once: the sets of known, pending and newly
// made folders are shared under foldersLock_, and farMadeNow_ wakes the copies waiting on
// another's folder. New folders start private and are listed in made_, so FinishFolders has to
// come after the copies to give them their final permissions.
constexpr const char* kAppeared =
    "already exists and is not overwritten: it appeared after the analysis, or its name differs "
    "only in letter case";
constexpr const char* kFolderFacesFile = "is a folder facing a file of the same name: nothing copied";
constexpr const char* kChanged = "changed since the analysis: it is left as it is";
constexpr const char* kSourceChanged = "is not the file the analysis saw: nothing copied";
constexpr const char* kFileOnTheWay = "has a file where its folder should be: nothing copied";
constexpr const char* kOutside = "lies outside its side's folder: nothing copied";
constexpr const char* kNotKept =
    "cannot be replaced: its previous version could not be kept in __Save__, the old file stays in place";
constexpr const char* kNotMoved = "could not be moved into __Save__, it stays in place";
constexpr const char* kLinkAcross =
    "is a link, which is not copied between this machine and another one: nothing copied";
constexpr const char* kSave = "__Save__";

// Setuid, setgid and sticky bits are dropped from a copied file: a source of 04755 arrives as
// 0755.
constexpr mode_t kCopiedFileBits = 0777;
// Folders keep the sticky bit but lose setuid and setgid: 01777 stays 01777, 02775 becomes 0775.
constexpr mode_t kCopiedFolderBits = 01777;
// A folder is open to its owner alone while the run fills it; FinishFolders replaces this mode at
// the end.
constexpr mode_t kNewFolderMode = 0700;

TError Problem(const std::string& path, std::string words, int err = 0) {
    return TextError(std::move(words), path, err);
}

// The row's problem from a failure, there or here: `what`, then why.
TError Failure(const std::string& path, const char* what, const TError& error) {
    // An error without words leaves `what` alone rather than followed by empty brackets; the errno
    // is kept either way for callers that test it.
    const std::string why = error.Message();
    return TextError(why.empty() ? std::string(what) : std::string(what) + " (" + why + ")", path,
                     error.Errno);
}

// The same for a folder to be made or reached: a link or a file on the way told apart.
TError FolderFailure(const std::string& path, const char* what, const TError& error) {
    // The error's own path is preferred here because it can name the link itself, which may be a
    // folder above the row's file.
    if (error.Errno == ELOOP)
        return Problem(error.Path.empty() ? path : error.Path, kLinkNow, ELOOP);
    if (error.Errno == ENOTDIR)
        return Problem(path, kFileOnTheWay, ENOTDIR);
    return Failure(path, what, error);
}

// True only for something strictly below `folder`. With "/a" as the folder, "/a/b" passes, "/ab/c"
// fails on the separator test, and "/a" and "/a/" fail on the length test.
bool StartsWithFolder(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// Compares two stated identities field by field, with no tolerance on the time; an identity is
// compared with a local stat through Matches instead.
bool SameIdentity(const TFileIdentity& a, const TFileIdentity& b) {
    return a.Size == b.Size && a.MtimeNs == b.MtimeNs && a.Stamp == b.Stamp;
}

timespec TimespecOf(std::int64_t ns) {
    std::int64_t sec = ns / 1000000000;
    std::int64_t rem = ns % 1000000000;
    // Division truncates towards zero, so a time before 1970 leaves a negative remainder, which a
    // timespec may not hold: -1 ns gives 0 s and -1 ns, turned here into -1 s and 999999999 ns.
    if (rem < 0) {
        rem += 1000000000;
        --sec;
    }
    return timespec{static_cast<std::time_t>(sec), static_cast<long>(rem)};
}

// A side's entry as the record keeps it (the scan reads no change time).
TSideState StateOf(const TFarEntry& e) {
    TSideState s;
    // The folder flag is looked at first, then the link flag; an entry with neither is recorded as
    // a file.
    s.Kind = e.IsFolder ? TEntryKind::Folder : e.IsLink ? TEntryKind::Link : TEntryKind::File;
    s.Size = e.IsFolder ? 0 : e.Identity.Size;
    s.MtimeNs = e.Identity.MtimeNs;
    s.Inode = e.Inode;
    return s;
}

TSideState StateOf(const struct stat& st) {
    TSideState s = TSideState::Of(st);
    s.CtimeNs = 0;
    return s;
}

std::string Join(const std::string& folder, const std::string& name) {
    // An empty folder stands for the side's own folder, so the name must not get a leading "/",
    // which would make it absolute.
    return folder.empty() ? name : folder + "/" + name;
}

} // namespace

// One of the two far folders must be given, since Root() is called on it below; with both given,
// the left one is used. local_ gets the local root for both of its sides, which is why later calls
// can pass it `true` as the side whichever side is really local.
TFarRowCopier::TFarRowCopier(IFileOps& ops, const std::string& leftRoot, const std::string& rightRoot,
                             std::shared_ptr<IFarFolder> leftFar, std::shared_ptr<IFarFolder> rightFar,
                             bool keepPrevious)
    : ops_(ops), far_(leftFar ? leftFar : rightFar), farIsLeft_(leftFar != nullptr),
      keepPrevious_(keepPrevious),
      local_(ops, TRowCopier::NormalizeRoot(leftFar ? rightRoot : leftRoot),
             TRowCopier::NormalizeRoot(leftFar ? rightRoot : leftRoot), keepPrevious) {
    const std::string local = TRowCopier::NormalizeRoot(farIsLeft_ ? rightRoot : leftRoot);
    leftRoot_ = farIsLeft_ ? far_->Root() : local;
    rightRoot_ = farIsLeft_ ? local : far_->Root();
}

void TFarRowCopier::OpenRoots(int leftFd, int rightFd) {
    // Only the first call has an effect, also when several threads arrive together: descriptors
    // given later are ignored.
    std::call_once(opened_, [&] {
        const int given = farIsLeft_ ? rightFd : leftFd;
        const std::string& root = RootOf(!farIsLeft_);
        // The descriptor is duplicated, so the walk has its own and the caller's stays the
        // caller's. With none given, or when the duplication fails, the root is opened by its
        // path.
        const int fd = given >= 0 ? ::fcntl(given, F_DUPFD_CLOEXEC, 0) : -1;
        walk_ = std::make_unique<TFolderWalk>(root, fd >= 0 ? TResult<int>(fd) : TFolderWalk::OpenRoot(root));
        local_.OpenRoots(given, given);
    });
}

// Opens the roots on first use. A caller with descriptors of its own must therefore hand them to
// OpenRoots before anything walks the local side.
TFolderWalk& TFarRowCopier::Walk() {
    OpenRoots();
    return *walk_;
}

std::string TFarRowCopier::PathOf(bool left, const std::string& relative) const {
    return relative.empty() ? RootOf(left) : RootOf(left) + "/" + relative;
}

// The path must lie strictly below its side's folder: the folder itself is refused with EINVAL, as
// is a path of the other side. The check is on the text alone and touches no disk.
TResult<std::string> TFarRowCopier::RelativeOf(bool left, const std::string& path) const {
    if (!StartsWithFolder(path, RootOf(left)))
        return Problem(path, kOutside, EINVAL);
    return RelativeBelow(path, RootOf(left));
}

// Describes one entry of either side in the same form. `identity` and `mode` may be null and are
// left untouched on failure, so a caller has to look at the result before using them.
TResult<TSideState> TFarRowCopier::StateOf(bool left, const std::string& relative, TFileIdentity* identity,
                                           std::uint32_t* mode) {
    if (IsFar(left)) {
        const TResult<TFarEntry> entry = far_->Stat(relative);
        if (!entry)
            return entry.Error();
        if (identity)
            *identity = entry->Identity;
        if (mode)
            *mode = entry->Mode;
        // The namespace is spelled out because the member StateOf hides the free functions of the
        // same name.
        return velmora::StateOf(*entry);
    }
    // The parent is reached through the folder walk and the last name looked up under its
    // descriptor, without following a link there.
    const TResult<TFolderRef> folder = Walk().Folder(FolderPart(relative));
    if (!folder)
        return folder.Error();
    const TResult<struct stat> st =
        ops_.Lstat(TAt((*folder)->Fd(), std::string(NamePart(relative)), PathOf(left, relative)));
    if (!st)
        return st.Error();
    if (identity)
        *identity = TFileIdentity::Of(*st);
    // The special bits are still in here; callers mask them for what they want to copy.
    if (mode)
        *mode = static_cast<std::uint32_t>(st->st_mode & 07777);
    return velmora::StateOf(*st);
}

// Makes `relative` and its missing parents, and notes the new ones for FinishFolders. The side's
// own folder, "", counts as already there. On the far side it returns once the outcome is known,
// unlike MakeFarFolderAhead.
TStatus TFarRowCopier::MakeFolders(bool left, const std::string& relative) {
    if (relative.empty())
        return {};
    if (!IsFar(left)) {
        std::vector<std::string> created;
        const TResult<TFolderRef> folder = Walk().Folder(relative, &ops_, kNewFolderMode, &created);
        // What the walk listed is recorded before its failure is looked at, so folders made before
        // a later step failed still get their final permissions.
        std::lock_guard lock(foldersLock_);
        for (const std::string& made : created)
            made_.push_back({left, made});
        if (!folder)
            return folder.Error();
        return {};
    }
    // The copies of the files of one folder start together: one of them makes the folder and the
    // others wait for it, rather than each asking the far side again.
    {
        std::unique_lock lock(foldersLock_);
        for (;;) {
            // Tested anew after each wake-up, because waking does not mean success: if the maker
            // failed, the folder is still unknown and one of the waiters takes over.
            if (farFolders_.count(relative) != 0)
                return {};
            // Inserting into farMaking_ is the claim, and only one copy gets it. While a request
            // sent ahead is pending no claim is taken, since that request already stands for the
            // making.
            if (farAhead_.count(relative) == 0 && farMaking_.insert(relative).second)
                break;
            farMadeNow_.wait(lock);
        }
    }
    // Gives the claim back on every way out, failures included; without it the copies waiting for
    // this folder would sleep for good.
    struct TDone {
        TFarRowCopier& self;
        const std::string& relative;
        ~TDone() {
            {
                std::lock_guard lock(self.foldersLock_);
                self.farMaking_.erase(relative);
            }
            // All are woken because the condition is shared by waiters for different folders, and
            // each looks for its own.
            self.farMadeNow_.notify_all();
        }
    } done{*this, relative};
    // A far end that tells which folders it made is not asked first.
    if (far_->MakesFoldersAhead()) {
        const TResult<std::uint32_t> ticket = far_->MakeFolderAhead(relative, kNewFolderMode);
        // Sends and collects at once, so this path does wait for the reply. A request that could
        // not be sent passes its error on through `made`.
        const TResult<std::uint32_t> made = ticket ? far_->FolderMadeAhead(*ticket) : ticket;
        if (!made)
            return made.Error();
        std::lock_guard lock(foldersLock_);
        NoteFarFoldersLocked(relative, *made);
        return {};
    }
    // The far folders missing on the way: those this run makes.
    std::uint32_t missing = 0;
    // Climbs from the folder towards the root until something known or existing is met. For
    // "a/b/c" with only "a" there, "a/b/c" and "a/b" are counted and the count is 2.
    for (std::string f = relative; !f.empty(); f = std::string(FolderPart(f))) {
        {
            // The lock is held for the lookup only, not for the Stat below, so other copies are
            // not held up by a round trip.
            std::lock_guard lock(foldersLock_);
            if (farFolders_.count(f) != 0)
                break;
        }
        const TResult<TFarEntry> entry = far_->Stat(f);
        if (entry && entry->IsFolder) {
            std::lock_guard lock(foldersLock_);
            farFolders_.insert(f);
            break;
        }
        // A file or link in the way, or an error other than "not there", ends the count without
        // being reported here.
        if (entry || entry.Errno() != ENOENT)
            break; // the making says what is in the way
        ++missing;
    }
    if (TStatus made = far_->MakeFolder(relative, kNewFolderMode); !made)
        return made;
    // Declared after `done`, so it is released first: the destructor of `done` takes the same
    // mutex and would otherwise block on its own thread.
    std::lock_guard lock(foldersLock_);
    NoteFarFoldersLocked(relative, missing);
    return {};
}

// The caller must hold foldersLock_. `made` counts from the deepest folder up: for "a/b/c" and 2,
// "a/b/c" and "a/b" are noted as made by this run, while "a" is only noted as existing.
void TFarRowCopier::NoteFarFoldersLocked(const std::string& relative, std::uint32_t made) {
    // Several copies may have found the same folder missing and made it at once: it is this run's
    // once, or its times and modes would be set once per copy at the end.
    for (std::string f = relative; !f.empty(); f = std::string(FolderPart(f))) {
        if (made > 0) {
            --made;
            if (farMade_.insert(f).second)
                made_.push_back({farIsLeft_, f});
        }
        // Every folder on the way is known to exist once the deepest one does, so later copies
        // need not ask for any of them.
        farFolders_.insert(f);
    }
}

// Success has three forms. With `ahead` null the folder exists; with `ahead` set and `maker` false
// another copy sent the request; with `maker` true this caller sent it and must call ResolveAhead
// once, or the waiting copies stay asleep.
TStatus TFarRowCopier::MakeFarFolderAhead(const std::string& relative, std::shared_ptr<TFolderAhead>& ahead,
                                          bool& maker) {
    maker = false;
    if (relative.empty())
        return {};
    // Without that ability the folder is made on the spot, and `ahead` stays null since nothing is
    // left to collect.
    if (!far_->MakesFoldersAhead())
        return MakeFolders(farIsLeft_, relative);
    {
        std::unique_lock lock(foldersLock_);
        for (;;) {
            if (farFolders_.count(relative) != 0)
                return {};
            // Sent already: this file's requests go after it.
            if (const auto it = farAhead_.find(relative); it != farAhead_.end()) {
                ahead = it->second;
                return {};
            }
            // Between the claim and its entry in farAhead_ the request is still being sent. Others
            // wait that out, because their own requests must not go before it.
            if (farMaking_.insert(relative).second)
                break;
            farMadeNow_.wait(lock);
        }
    }
    // Sent without the lock; the claim in farMaking_ keeps a second copy from sending the same
    // request meanwhile.
    const TResult<std::uint32_t> ticket = far_->MakeFolderAhead(relative, kNewFolderMode);
    {
        std::lock_guard lock(foldersLock_);
        // The claim is dropped and the pending entry added under one lock. Between two locks a
        // waiter could find the folder in neither set and send its own request.
        farMaking_.erase(relative);
        if (ticket) {
            ahead = std::make_shared<TFolderAhead>();
            ahead->ticket = *ticket;
            maker = true;
            farAhead_[relative] = ahead;
        }
    }
    farMadeNow_.notify_all();
    // After a failed send nothing is pending, so a woken waiter is free to claim the folder and
    // try again.
    if (!ticket)
        return ticket.Error();
    return {};
}

// Collects the outcome of a request sent ahead; for the copy that sent it. The far side is asked
// without the lock, then the result is published to all who share `ahead`.
void TFarRowCopier::ResolveAhead(const std::string& relative, TFolderAhead& ahead) {
    const TResult<std::uint32_t> made = far_->FolderMadeAhead(ahead.ticket);
    {
        std::lock_guard lock(foldersLock_);
        // The flag and the outcome change under the same lock, so a waiter that sees `resolved`
        // also sees the final outcome.
        ahead.resolved = true;
        if (made) {
            NoteFarFoldersLocked(relative, *made);
        } else {
            ahead.outcome = made.Error();
        }
        // Removed after a failure too. The folder is then in no set, so a later copy may try
        // again, while copies already holding `ahead` still read the error from it.
        farAhead_.erase(relative);
    }
    farMadeNow_.notify_all();
}

// Waits until the sending copy has resolved the request. That copy must not come here before its
// own ResolveAhead, or it would wait for itself.
TStatus TFarRowCopier::AheadOutcome(TFolderAhead& ahead) {
    std::unique_lock lock(foldersLock_);
    farMadeNow_.wait(lock, [&] { return ahead.resolved; });
    return ahead.outcome;
}

TCopyOutcome TFarRowCopier::Copy(const TCopyRequest& request) {
    TCopyOutcome out;
    // A row without a direction or a source gives an outcome with neither Copied nor a problem:
    // there was nothing to do.
    if ((request.Direction != RightToLeft && request.Direction != LeftToRight) || request.SourcePath.empty())
        return out;
    const bool toLeft = request.Direction == RightToLeft;
    const TResult<std::string> source = RelativeOf(!toLeft, request.SourcePath);
    if (!source) {
        out.Problem = source.Error();
        return out;
    }
    // No destination path means the file is missing on the other side, so it takes the source's
    // relative path there: with root "/l", "/l/a/b.txt" becomes "a/b.txt" below the other root.
    const bool oneSided = request.DestinationPath.empty();
    const TResult<std::string> destination = oneSided ? source : RelativeOf(toLeft, request.DestinationPath);
    if (!destination) {
        out.Problem = destination.Error();
        return out;
    }
    return IsFar(toLeft) ? Upload(request, *source, *destination, oneSided)
                         : Download(request, *source, *destination, oneSided);
}

// A file of this machine to the far side: a temporary file there, filled chunk by chunk (the
// chunks sent without waiting for each reply), committed with the source's time and permissions
// only while the destination is what the analysis saw.
TCopyOutcome TFarRowCopier::Upload(const TCopyRequest& request, const std::string& sourceRelative,
                                   const std::string& destinationRelative, bool oneSided) {
    TCopyOutcome out;
    const bool toLeft = request.Direction == RightToLeft;
    const std::string& sourcePath = request.SourcePath;
    const std::string destinationPath = PathOf(toLeft, destinationRelative);
    // Set before any work, so a refused copy also tells which path it was meant for.
    if (oneSided)
        out.NewDestinationPath = destinationPath;

    const TResult<TFolderRef> folder = Walk().Folder(FolderPart(sourceRelative));
    if (!folder) { // a link on the way, or else gone since the analysis: a reading error
        if (folder.Errno() == ELOOP)
            out.Problem = Problem(folder.Error().Path, kLinkNow, ELOOP);
        return out;
    }
    const TAt at((*folder)->Fd(), std::string(NamePart(sourceRelative)), sourcePath);
    const TResult<struct stat> st = ops_.Lstat(at);
    // As for a missing folder above, no problem is set when the source cannot be looked at; the
    // caller sees only that nothing was copied.
    if (!st)
        return out;
    if (S_ISDIR(st->st_mode) || S_ISLNK(st->st_mode) || !S_ISREG(st->st_mode)) {
        out.Problem = Problem(sourcePath, S_ISDIR(st->st_mode)   ? kFolderFacesFile
                                          : S_ISLNK(st->st_mode) ? kLinkAcross
                                                                 : "is not a regular file: nothing copied");
        return out;
    }
    // Checked before anything is sent, so a source that has changed leaves no folder or temporary
    // file on the far side.
    if (request.SourceIdentity.Known() && !request.SourceIdentity.Matches(*st)) {
        out.Problem = Problem(sourcePath, kSourceChanged);
        return out;
    }

    // A new file's folder is made ahead where the far side allows: its making goes first and the
    // file's requests after it, without waiting for its reply. Its outcome is taken when the file
    // failed (a folder that could not be made says so), and by the copy that sent it in the end.
    const std::string destinationFolder(FolderPart(destinationRelative));
    // Declared before the guard below, which refers to them: locals are destroyed in reverse
    // order, so they outlive its destructor.
    std::shared_ptr<TFolderAhead> ahead;
    bool maker = false;
    // Makes sure a request this copy sent is resolved exactly once, whether on a failure that asks
    // for its outcome or at the end of Upload.
    struct TResolveAhead {
        TFarRowCopier& self;
        const std::string& folder;
        std::shared_ptr<TFolderAhead>& ahead;
        bool& maker;
        TStatus Outcome() {
            if (!ahead)
                return {};
            if (maker) {
                // Cleared before resolving, so the destructor does not collect the same ticket a
                // second time.
                maker = false;
                self.ResolveAhead(folder, *ahead);
            }
            return self.AheadOutcome(*ahead);
        }
        ~TResolveAhead() {
            if (maker)
                (void)Outcome();
        }
    } folderAhead{*this, destinationFolder, ahead, maker};
    // Puts the blame on the folder when it could not be made, since the file's own error would
    // then be a mere consequence. It may wait for another copy to resolve the folder, so it is
    // called on failures only.
    const auto folderFailure = [&](const TError& failed) {
        if (const TStatus made = folderAhead.Outcome(); !made)
            return FolderFailure(destinationPath, "cannot be written: its folder could not be created",
                                 made.Error());
        return FolderFailure(destinationPath, "cannot be written", failed);
    };
    // A row with both paths already has an entry at its destination, so only a one-sided row may
    // have to make the folder.
    if (oneSided)
        if (TStatus made = MakeFarFolderAhead(destinationFolder, ahead, maker); !made) {
            out.Problem = FolderFailure(destinationPath, "cannot be written: its folder could not be created",
                                        made.Error());
            return out;
        }
    // What is there is known from the analysis: the commit checks it (and refuses anything else),
    // so a file costs no round trip to look first. Only a destination of unknown identity is
    // looked at.
    bool replacing = !oneSided && !request.MustBeNew;
    // The version that may be replaced; both the move into "__Save__" and the commit are tied to
    // it.
    TFileIdentity found = request.DestinationIdentity;
    if (replacing && !found.Known()) {
        const TResult<TFarEntry> existing = far_->Stat(destinationRelative);
        if (existing && existing->IsFolder) {
            out.Problem = Problem(destinationPath, kFolderFacesFile);
            return out;
        }
        if (existing) {
            found = existing->Identity;
        } else if (existing.Errno() == ENOENT) {
            // Gone in the meantime, so the file is sent as a new one and the commit will insist on
            // a free name.
            replacing = false;
        } else {
            out.Problem = FolderFailure(destinationPath, "cannot be reached", existing.Error());
            return out;
        }
    }

    const TResult<int> in = ops_.OpenRead(at);
    if (!in)
        return out;
    // The name may have been given to another file since the Lstat, so the opened file itself is
    // checked. Its size, time and permissions are the ones used from here on.
    const TResult<struct stat> opened = ops_.Fstat(*in);
    if (!opened || !S_ISREG(opened->st_mode) ||
        (request.SourceIdentity.Known() && !request.SourceIdentity.Matches(*opened))) {
        (void)ops_.Close(*in);
        if (request.SourceIdentity.Known())
            out.Problem = Problem(sourcePath, kSourceChanged);
        return out;
    }
    // Private while it fills; the commit sets the permissions taken from the source.
    const TResult<TCreated> created = far_->Create(destinationRelative, 0600);
    if (!created) {
        (void)ops_.Close(*in);
        out.Problem = folderFailure(created.Error());
        return out;
    }
    const std::uint32_t handle = created->Handle;
    std::string buffer; // one buffer for the whole file: no allocation per chunk
    std::uint64_t offset = 0;
    // The size is fixed at opening, so bytes appended during the copy are not sent. An empty file
    // skips the loop and is committed empty.
    const auto size = static_cast<std::uint64_t>(opened->st_size);
    TError failed;
    bool readFailed = false;
    while (offset < size) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, size - offset));
        // A short read has cut the buffer down, so it may have to grow again before the next read.
        if (buffer.size() != want)
            buffer.resize(want);
        const TResult<std::int64_t> n =
            ops_.ReadAt(*in, buffer.data(), buffer.size(), static_cast<std::int64_t>(offset));
        if (!n || *n == 0) { // an error, or the file shrank under the copy
            readFailed = true;
            break;
        }
        // Write sends the whole string, so the buffer must hold just the bytes read: with 1000
        // asked for and 600 read, 600 are sent and the next read starts 600 further on.
        buffer.resize(static_cast<std::size_t>(*n));
        if (TStatus written = far_->Write(handle, offset, buffer); !written) {
            failed = written.Error();
            break;
        }
        offset += static_cast<std::uint64_t>(*n);
    }
    (void)ops_.Close(*in);
    // Both the message and the number are tested, as an error may carry only one of them. A
    // reading failure drops the temporary file but sets no problem, like the earlier reading
    // errors.
    if (readFailed || !failed.Message().empty() || failed.Errno != 0) {
        (void)far_->Abort(handle);
        if (!readFailed) // the create's own failure comes here too when the far end tells it late
            out.Problem = folderFailure(failed);
        return out;
    }

    // The previous version first into the far "__Save__"; the commit then takes the free name.
    std::string saved;
    // Done once all chunks are sent, so the old version stays in place during the long part of the
    // copy.
    if ((keepPrevious_ || request.KeepPrevious) && replacing) {
        const TResult<std::string> moved = far_->MoveToSave(destinationRelative, found);
        if (!moved) {
            (void)far_->Abort(handle);
            out.Problem = moved.Errno() == ESTALE ? Problem(destinationPath, kChanged)
                                                  : Failure(destinationPath, kNotKept, moved.Error());
            return out;
        }
        saved = *moved;
    }
    TCommitRequest commit;
    commit.Handle = handle;
    // The given identity is expected only when an old version is still in place. After the move to
    // "__Save__", as for a new file, the name should be free, and anything found there must not be
    // replaced.
    commit.Expect = replacing && saved.empty() ? TExpect::Identity : TExpect::Absent;
    commit.Destination = found;
    commit.SetTime = true;
    // The time comes from the opened file, as its contents do, not from the earlier look at the
    // name.
    commit.MtimeNs = MtimeNanos(*opened);
    commit.SetMode = true;
    commit.Mode = static_cast<std::uint32_t>(opened->st_mode & kCopiedFileBits);
    const TResult<TFarFile> committed = far_->Commit(commit);
    // No Abort is needed: a refused commit removes the temporary file itself.
    if (!committed) {
        if (!saved.empty()) // the old version back in its place, where nothing took it meanwhile
            (void)far_->Rename(saved, destinationRelative, {});
        // A taken name and a changed destination have their own words. Anything else goes through
        // folderFailure, because a Create or folder sent ahead may report its refusal only now.
        out.Problem = committed.Errno() == EEXIST   ? Problem(destinationPath, kAppeared, EEXIST)
                      : committed.Errno() == ESTALE ? Problem(destinationPath, kChanged)
                                                    : folderFailure(committed.Error());
        return out;
    }
    out.Copied = true;
    out.SourceState = velmora::StateOf(*opened);
    // Filled from the commit's reply, which spares another round trip for a Stat.
    TSideState destination;
    destination.Kind = TEntryKind::File;
    destination.Size = committed->Identity.Size;
    destination.MtimeNs = committed->Identity.MtimeNs;
    destination.Inode = committed->Inode;
    out.DestinationState = destination;
    {
        // The commit proves the folder exists, so later copies need not wait for it. Whether this
        // run made it is noted separately by ResolveAhead, which goes by farMade_ and is not
        // misled by this entry.
        std::lock_guard lock(foldersLock_);
        if (!FolderPart(destinationRelative).empty())
            farFolders_.insert(std::string(FolderPart(destinationRelative)));
    }
    return out;
}

// A file of the far side to this machine: read chunk by chunk while it is the version the far
// side stated, into a temporary file beside the destination, renamed over it as TRowCopier does.
TCopyOutcome TFarRowCopier::Download(const TCopyRequest& request, const std::string& sourceRelative,
                                     const std::string& destinationRelative, bool oneSided) {
    TCopyOutcome out;
    const bool toLeft = request.Direction == RightToLeft;
    const std::string& sourcePath = request.SourcePath;
    const std::string destinationPath = PathOf(toLeft, destinationRelative);
    if (oneSided)
        out.NewDestinationPath = destinationPath;

    // This one answer supplies the identity held to during the read as well as the size, time and
    // permissions given to the copy.
    const TResult<TFarEntry> source = far_->Stat(sourceRelative);
    if (!source) {
        // A source that is gone sets no problem; a link on the way and other failures do.
        if (source.Errno() == ELOOP)
            out.Problem =
                Problem(source.Error().Path.empty() ? sourcePath : source.Error().Path, kLinkNow, ELOOP);
        else if (source.Errno() != ENOENT)
            out.Problem = Failure(sourcePath, "cannot be read", source.Error());
        return out;
    }
    if (source->IsFolder || source->IsLink) {
        out.Problem = Problem(sourcePath, source->IsFolder ? kFolderFacesFile : kLinkAcross);
        return out;
    }
    if (request.SourceIdentity.Known() && !SameIdentity(request.SourceIdentity, source->Identity)) {
        out.Problem = Problem(sourcePath, kSourceChanged);
        return out;
    }

    TFolderWalk& walk = Walk();
    std::vector<std::string> created;
    const TResult<TFolderRef> folder =
        walk.Folder(FolderPart(destinationRelative), oneSided ? &ops_ : nullptr, kNewFolderMode, &created);
    {
        // Recorded even if the walk failed further down, so that folders already made are finished
        // too.
        std::lock_guard lock(foldersLock_);
        for (const std::string& made : created)
            made_.push_back({toLeft, made});
    }
    if (!folder) {
        out.Problem = FolderFailure(destinationPath,
                                    oneSided ? "cannot be written: its folder could not be created"
                                             : "cannot be reached",
                                    folder.Error());
        return out;
    }
    // The folder stays open through this reference, and the destination and its temporary file are
    // both named under its descriptor, so they stay in the same folder even if its path changes
    // meanwhile.
    const TFolderRef& into = *folder;
    const TAt destination(into->Fd(), std::string(NamePart(destinationRelative)), destinationPath);
    bool replacing = false;
    if (const TResult<struct stat> existing = ops_.Lstat(destination); existing) {
        // For a row that expects a free name any entry counts as having appeared, whatever its
        // kind, so this test comes before those on folder and identity.
        if (oneSided || request.MustBeNew)
            out.Problem = Problem(destinationPath, kAppeared, EEXIST);
        else if (S_ISDIR(existing->st_mode))
            out.Problem = Problem(destinationPath, kFolderFacesFile);
        else if (request.DestinationIdentity.Known() && !request.DestinationIdentity.Matches(*existing))
            out.Problem = Problem(destinationPath, kChanged);
        // An empty text is the sign that none of the refusals above applied.
        if (!out.Problem.Text.empty())
            return out;
        replacing = true;
    } else if (existing.Errno() != ENOENT) {
        out.Problem = Failure(destinationPath, "cannot be reached", existing.Error());
        return out;
    }

    const std::string folderPath = PathOf(toLeft, std::string(FolderPart(destinationRelative)));
    std::string tempPath;
    // The temporary name is built as a full path; this turns it back into a name under the open
    // folder.
    const auto beside = [&into](const std::string& path) {
        return TAt(into->Fd(), std::string(NamePart(path)), path);
    };
    const TResult<int> fd = MakeUnderTempName(
        folderPath, tempPath, [&](const std::string& path) { return ops_.CreateNew(beside(path), 0600); });
    if (!fd) {
        out.Problem = Failure(destinationPath, "cannot be written", fd.Error());
        return out;
    }
    (void)ops_.TryLock(*fd); // as the local copier's own: a sweep passes it by
    // Clears away the unfinished file. Each failure from here up to the rename calls it once;
    // after a successful rename there is no temporary name left to remove.
    const auto drop = [&] {
        (void)ops_.Remove(beside(tempPath));
        (void)ops_.Close(*fd);
    };
    const auto size = static_cast<std::uint64_t>(source->Identity.Size);
    // The far side reads ahead; each chunk is written here as it comes, in order.
    TError writeFailed;
    const TStatus read = far_->ReadAll(sourceRelative, size, kChunkBytes, source->Identity,
                                       [&](std::uint64_t offset, const std::string& bytes) -> TStatus {
                                           // A write may take fewer bytes than given: of 100 bytes
                                           // with 60 written, the next call writes the other 40 at
                                           // offset + 60.
                                           for (std::size_t done = 0; done < bytes.size();) {
                                               const TResult<std::int64_t> n =
                                                   ops_.WriteAt(*fd, bytes.data() + done, bytes.size() - done,
                                                                static_cast<std::int64_t>(offset + done));
                                               if (!n) {
                                                   // ReadAll returns the sink's error and its own in
                                                   // the same way; keeping this copy lets the message
                                                   // below name the right side.
                                                   writeFailed = n.Error();
                                                   return n.Error();
                                               }
                                               done += static_cast<std::size_t>(*n);
                                           }
                                           return {};
                                       });
    if (!read) {
        drop();
        // A local write failure is told first and names the destination; a far file that no longer
        // matches its stated version, or is too short, counts as a changed source.
        out.Problem = writeFailed.Errno != 0 || !writeFailed.Text.empty()
                          ? Failure(destinationPath, "cannot be written", writeFailed)
                      : read.Errno() == ESTALE ? Problem(sourcePath, kSourceChanged)
                                               : Failure(sourcePath, "cannot be read", read.Error());
        return out;
    }
    // Permissions and time are set before the rename, so the file appears under its name complete.
    TStatus written = ops_.SetMode(*fd, static_cast<mode_t>(source->Mode & kCopiedFileBits));
    // Set after the last write, which would itself move the modification time.
    if (written)
        written = ops_.SetTime(*fd, TimespecOf(source->Identity.MtimeNs));
    // The new contents are forced to disk before they take the place of an old version; a new file
    // has no older version to lose.
    if (written && replacing)
        written = ops_.Sync(*fd);
    if (!written) {
        drop();
        out.Problem = Failure(destinationPath, "cannot be written", written.Error());
        return out;
    }

    // The copy may have taken long: the destination is checked once more, just before it goes.
    if (replacing && request.DestinationIdentity.Known()) {
        const TResult<struct stat> now = ops_.Lstat(destination);
        // A destination that can no longer be looked at counts as changed too.
        if (!now || !request.DestinationIdentity.Matches(*now)) {
            drop();
            out.Problem = Problem(destinationPath, kChanged);
            return out;
        }
    }
    // The previous version: a second name in "__Save__" first, so that the destination never
    // goes missing; moved there where the file system has no hard links.
    std::optional<TAt> movedAway;
    // Kept outside the block below because movedAway holds this folder's descriptor, and the
    // rename back further down still needs it open.
    TFolderRef saveFolder;
    if ((keepPrevious_ || request.KeepPrevious) && replacing) {
        // The place below the side's folder is kept: "a/b.txt" goes to "__Save__/a/b.txt".
        const std::string savedRelative = std::string(kSave) + "/" + destinationRelative;
        const std::string savedPath = PathOf(toLeft, savedRelative);
        std::vector<std::string> saveFolders;
        const TResult<TFolderRef> save =
            walk.Folder(FolderPart(savedRelative), &ops_, kNewFolderMode, &saveFolders);
        {
            std::lock_guard lock(foldersLock_);
            for (const std::string& made : saveFolders)
                made_.push_back({toLeft, made});
        }
        TStatus kept = save ? TStatus() : TStatus(save.Error());
        if (kept) {
            saveFolder = *save;
            const TAt savedAt(saveFolder->Fd(), std::string(NamePart(savedPath)), savedPath);
            std::string second;
            // The link gets a temporary name first, as a hard link cannot take a name already in
            // use; the rename that follows can replace a version saved earlier.
            kept = MakeUnderTempName(std::string(FolderPart(savedPath)), second, [&](const std::string& p) {
                return ops_.HardLink(destination, TAt(saveFolder->Fd(), std::string(NamePart(p)), p));
            });
            if (kept) {
                const TAt secondAt(saveFolder->Fd(), std::string(NamePart(second)), second);
                kept = ops_.Rename(secondAt, savedAt, false);
                if (!kept)
                    (void)ops_.Remove(secondAt);
            } else if (kept.Errno() == EPERM || kept.Errno() == EXDEV || kept.Errno() == EOPNOTSUPP ||
                       kept.Errno() == EMLINK || kept.Errno() == ENOSYS) {
                // From here until the final rename the destination's name is free, so where the
                // old version went is remembered in case that rename fails.
                kept = ops_.Rename(destination, savedAt, false);
                if (kept)
                    movedAway = savedAt;
            }
        }
        if (!kept) {
            drop();
            out.Problem = Failure(destinationPath, kNotKept, kept.Error());
            return out;
        }
    }
    // A new file insists on a free name and fails with EEXIST if an entry has appeared; a
    // replacement takes over the name.
    if (const TStatus renamed = ops_.Rename(beside(tempPath), destination, !replacing); !renamed) {
        drop();
        // The old version goes back only onto a free name, so an entry that took its place
        // meanwhile is not overwritten.
        if (movedAway)
            (void)ops_.Rename(*movedAway, destination, true);
        out.Problem = renamed.Errno() == EEXIST
                          ? Problem(destinationPath, kAppeared, EEXIST)
                          : Failure(destinationPath, "cannot be replaced", renamed.Error());
        return out;
    }
    (void)ops_.Close(*fd);
    out.Copied = true;
    out.SourceState = velmora::StateOf(*source);
    // Looked at afresh under its final name. If that fails the copy still counts as done, with the
    // destination's state left unfilled.
    if (const TResult<struct stat> now = ops_.Lstat(destination))
        out.DestinationState = velmora::StateOf(*now);
    return out;
}

// Repeats a rename on the other side instead of sending the contents: if "a.txt" became "b.txt" on
// the source side, the destination's "a.txt" is renamed to "b.txt". Each obstacle leads to Copy,
// which does the work in full or names the problem.
TCopyOutcome TFarRowCopier::Move(const TCopyRequest& request) {
    const bool toLeft = request.Direction == RightToLeft;
    // With a destination path given, the target name is already in use there, so a rename does not
    // fit.
    if (request.MoveFrom.empty() || !request.DestinationPath.empty())
        return Copy(request);
    const TResult<std::string> from = RelativeOf(toLeft, request.MoveFrom);
    const TResult<std::string> to = RelativeOf(!toLeft, request.SourcePath);
    if (!from || !to)
        return Copy(request);
    if (!MakeFolders(toLeft, std::string(FolderPart(*to))))
        return Copy(request);
    // The far Rename checks the identity and refuses a taken name itself; on the local side both
    // have to be done here.
    if (IsFar(toLeft)) {
        if (!far_->Rename(*from, *to, request.MoveFromIdentity))
            return Copy(request); // changed since the analysis, or the name taken: a copy instead
    } else {
        TFolderWalk& walk = Walk();
        const TResult<TFolderRef> fromFolder = walk.Folder(FolderPart(*from));
        const TResult<TFolderRef> toFolder = walk.Folder(FolderPart(*to));
        if (!fromFolder || !toFolder)
            return Copy(request);
        const TAt fromAt((*fromFolder)->Fd(), std::string(NamePart(*from)), request.MoveFrom);
        const TResult<struct stat> now = ops_.Lstat(fromAt);
        // Only an entry that is still the expected one is renamed; a folder now bearing the name
        // is left alone.
        if (!now || S_ISDIR(now->st_mode) ||
            (request.MoveFromIdentity.Known() && !request.MoveFromIdentity.Matches(*now)))
            return Copy(request);
        if (!ops_.Rename(fromAt, TAt((*toFolder)->Fd(), std::string(NamePart(*to)), PathOf(toLeft, *to)),
                         true))
            return Copy(request);
    }
    TCopyOutcome out;
    out.Copied = true;
    out.Renamed = true;
    out.NewDestinationPath = PathOf(toLeft, *to);
    // Both states are read after the rename; one that cannot be read stays unfilled while the move
    // still counts as done.
    if (TResult<TSideState> s = StateOf(!toLeft, *to))
        out.SourceState = *s;
    if (TResult<TSideState> d = StateOf(toLeft, *to))
        out.DestinationState = *d;
    return out;
}

TCopyOutcome TFarRowCopier::MakeFolder(const TCopyRequest& request) {
    TCopyOutcome out;
    const bool toLeft = request.Direction == RightToLeft;
    const TResult<std::string> relative = RelativeOf(!toLeft, request.SourcePath);
    if (!relative) {
        out.Problem = relative.Error();
        return out;
    }
    const std::string destination = PathOf(toLeft, *relative);
    if (TStatus made = MakeFolders(toLeft, *relative); !made) {
        out.Problem = FolderFailure(destination, "cannot be made", made.Error());
        return out;
    }
    // Also reached when the folder was there already: what counts is that it exists now.
    out.Copied = true;
    out.NewDestinationPath = destination;
    if (TResult<TSideState> s = StateOf(!toLeft, *relative))
        out.SourceState = *s;
    if (TResult<TSideState> d = StateOf(toLeft, *relative))
        out.DestinationState = *d;
    return out;
}

TCopyOutcome TFarRowCopier::RemoveEmptyFolder(bool left, const std::string& path) {
    if (!IsFar(left))
        return local_.RemoveEmptyFolder(true, path);
    TCopyOutcome out;
    const TResult<std::string> relative = RelativeOf(left, path);
    if (!relative) {
        out.Problem = relative.Error();
        return out;
    }
    if (const TStatus removed = far_->RemoveEmptyFolder(*relative); !removed) {
        // A folder that is gone or no longer a folder is told as a change since the analysis
        // rather than as a failed removal.
        const int err = removed.Errno();
        out.Problem = err == ENOTEMPTY ? Problem(path, "is not empty: it is left as it is", err)
                      : err == ENOTDIR || err == ENOENT ? Problem(path, kChanged, err)
                                                        : Failure(path, "cannot be removed", removed.Error());
        return out;
    }
    std::lock_guard lock(foldersLock_);
    // Forgotten, so that a later copy into it makes the folder again rather than taking it for
    // existing.
    farFolders_.erase(*relative);
    out.Copied = true;
    return out;
}

// Answers yes only when the folder was removed, and reports no reason otherwise. The side's own
// folder, "", is refused.
bool TFarRowCopier::RemoveEmptiedFolder(bool left, const std::string& relative) {
    if (relative.empty())
        return false;
    if (StateOf(!left, relative).Errno() != ENOENT)
        return false; // still there on the other side (or not to be told): it stays
    if (IsFar(left)) {
        // The flag is checked first so that a file or link now bearing the name is not taken for
        // the folder.
        if (const TResult<TFarEntry> now = far_->Stat(relative); !now || !now->IsFolder)
            return false;
        if (!far_->RemoveEmptyFolder(relative))
            return false;
        std::lock_guard lock(foldersLock_);
        farFolders_.erase(relative);
        return true;
    }
    const TResult<TFolderRef> parent = Walk().Folder(FolderPart(relative));
    if (!parent)
        return false;
    const TAt at((*parent)->Fd(), std::string(NamePart(relative)), PathOf(left, relative));
    const TResult<struct stat> now = ops_.Lstat(at);
    // False when the entry is not a folder, and equally when the removal is refused.
    return now && S_ISDIR(now->st_mode) && ops_.RemoveFolder(at).Ok();
}

// Finds one name that both sides can use for the losing file, then leaves the copying to
// KeepBothCopies, which is given this copier. A row without a destination has no loser to keep and
// is refused.
TCopyOutcome TFarRowCopier::CopyKeepingBoth(const TCopyRequest& request, const std::tm& when) {
    TCopyOutcome out;
    const bool toLeft = request.Direction == RightToLeft;
    const TResult<std::string> relative =
        request.DestinationPath.empty() ? TResult<std::string>(Problem(request.DestinationPath, kOutside))
                                        : RelativeOf(toLeft, request.DestinationPath);
    if (!relative) {
        out.Problem = Problem(request.DestinationPath, kOutside);
        return out;
    }
    const std::string folder(FolderPart(*relative));
    // One name for both sides: free in both folders.
    const TResult<std::string> name =
        ConflictCopyName(std::string(NamePart(*relative)), when, [&](const std::string& n) {
            // A name counts as free only when both sides answer "not there"; any other error makes
            // it count as taken, so a side that cannot be read does not lead to an overwrite.
            return StateOf(true, Join(folder, n)).Errno() != ENOENT ||
                   StateOf(false, Join(folder, n)).Errno() != ENOENT;
        });
    if (!name) {
        out.Problem =
            Problem(request.DestinationPath, "cannot be kept beside the winner: no free name for its copy");
        return out;
    }
    const std::string copyRelative = Join(folder, *name);
    // The same relative name below each root: this one on the source's side, the next on the
    // destination's.
    const std::string besideWinner = PathOf(!toLeft, copyRelative);
    const std::string besideLoser = PathOf(toLeft, copyRelative);

    return KeepBothCopies(*this, request, besideWinner, besideLoser);
}

TCopyOutcome TFarRowCopier::MoveToSave(bool left, const std::string& path, const TFileIdentity& expected) {
    if (!IsFar(left))
        return local_.MoveToSave(true, path, expected);
    TCopyOutcome out;
    const TResult<std::string> relative = RelativeOf(left, path);
    if (!relative) {
        out.Problem = Failure(path, kNotMoved, TError{EINVAL, path, {}});
        return out;
    }
    const TResult<std::string> saved = far_->MoveToSave(*relative, expected);
    if (!saved) {
        out.Problem =
            saved.Errno() == ESTALE ? Problem(path, kChanged) : Failure(path, kNotMoved, saved.Error());
        return out;
    }
    out.Copied = true;
    // The far side answers with a path below its root; the row needs the full one.
    out.NewDestinationPath = PathOf(left, *saved);
    return out;
}

// Gives the folders made by this run their final permissions. It must follow the copies, since a
// restrictive mode set earlier could stop files from being written into them.
void TFarRowCopier::FinishFolders() {
    local_.FinishFolders();
    std::vector<TMadeFolder> made;
    {
        std::lock_guard lock(foldersLock_);
        // Taking the list away leaves the lock free during the round trips, and a second call
        // handles only folders made since.
        made.swap(made_);
    }
    // Deepest first: a folder's own permissions may shut its subfolders off.
    const auto depth = [](const TMadeFolder& f) {
        // "a" has depth 0 and "a/b/c" has depth 2.
        return std::count(f.relative.begin(), f.relative.end(), '/');
    };
    std::stable_sort(made.begin(), made.end(),
                     [&](const TMadeFolder& a, const TMadeFolder& b) { return depth(a) > depth(b); });
    const std::string savePrefix = std::string(kSave) + "/";
    const auto finish = [&](const TMadeFolder& folder) {
        // "__Save__" takes its side's folder's permissions; any other folder those of the same
        // folder on the other side.
        const bool save = folder.relative == kSave;
        // The "/" in the prefix keeps a folder such as "__Save__2" from being taken for part of
        // "__Save__".
        const bool inSave = folder.relative.compare(0, savePrefix.size(), savePrefix) == 0;
        mode_t mode = 0755; // no folder to take them from
        if (save && !IsFar(folder.left)) {
            if (const TResult<TFolderRef> root = Walk().Folder(""))
                if (const TResult<struct stat> st = ops_.Fstat((*root)->Fd()); st && S_ISDIR(st->st_mode))
                    mode = st->st_mode & kCopiedFolderBits;
        } else if (!save) {
            // A folder inside "__Save__" mirrors the ordinary one: "__Save__/docs" takes the mode
            // of "docs" on the other side, or keeps 0755 if there is no such folder.
            const std::string model = inSave ? folder.relative.substr(savePrefix.size()) : folder.relative;
            std::uint32_t bits = 0;
            if (const TResult<TSideState> st = StateOf(!folder.left, model, nullptr, &bits);
                st && st->Kind == TEntryKind::Folder)
                mode = static_cast<mode_t>(bits & kCopiedFolderBits);
        }
        if (IsFar(folder.left)) {
            TSetMeta meta;
            meta.Path = folder.relative;
            // Only the permissions are sent; SetTime stays false. A refusal is ignored, as the
            // files themselves are already in place.
            meta.SetMode = true;
            meta.Mode = static_cast<std::uint32_t>(mode);
            (void)far_->SetMeta(meta);
        } else if (const TResult<TFolderRef> parent = Walk().Folder(FolderPart(folder.relative))) {
            (void)ops_.SetFolderMode(TAt((*parent)->Fd(), std::string(NamePart(folder.relative)),
                                         PathOf(folder.left, folder.relative)),
                                     mode);
        }
    };
    // The folders of one depth at once: on a far side each costs a round trip, which would
    // otherwise be paid one after the other.
    const unsigned threads = std::max(1u, far_->CopiesAtOnce());
    for (std::size_t level = 0; level < made.size();) {
        std::size_t end = level;
        // The list is sorted by depth, so the folders of one level are the run from `level` up to
        // but not including `end`.
        while (end < made.size() && depth(made[end]) == depth(made[level]))
            ++end;
        // Each increment hands one index to one thread, so no folder is done twice; a thread that
        // draws an index past the end stops.
        std::atomic<std::size_t> next{level};
        const auto work = [&] {
            for (std::size_t i = next++; i < end; i = next++)
                finish(made[i]);
        };
        std::vector<std::thread> helpers;
        // Counting starts at 1 because this thread works too: with 4 threads allowed and 3 folders
        // in the level, 2 helpers are started.
        for (unsigned t = 1; t < threads && t < end - level; ++t)
            helpers.emplace_back(work);
        work();
        // The helpers must end before the next level starts, or a parent could be closed while a
        // subfolder still waits; they also use locals of this loop by reference.
        for (std::thread& h : helpers)
            h.join();
        level = end;
    }
}

} // namespace velmora
