// SPDX-License-Identifier: GPL-3.0-or-later
// The synchronisation worker: rows in display order, copies scheduled ahead, reports and totals.
#include "engine/UFileSync.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "base/UTrim.h"
#include "engine/UCopyScheduler.h"
#include "engine/UFarRowCopy.h"
#include "engine/UKeptNames.h"
#include "engine/URootLock.h"
#include "engine/URunRecord.h"
#include "engine/UThreeWayCompare.h"
#include "engine/UWinFile.h"
#include "engine/UWorkerThreads.h"

namespace velmora {

namespace {

// The rows below `node` in display order (a folder row before its contents).
void Flatten(TItemNode& node, std::vector<TItemNode*>& rows) {
    for (auto& child : node.children) {
        rows.push_back(child.get());
        if (IsFolderRow(child->data))
            Flatten(*child, rows);
    }
}

// The copies under way at once: as asked, else the machine's choice, or more where a far side
// wants more (its files wait on the link, not on this machine).
unsigned CopiesAtOnce(const TFileSyncOptions& options) {
    unsigned copies = WorkerThreads(options.CopiesAtOnce);
    if (options.CopiesAtOnce == 0)
        for (const auto& far : {options.LeftFar, options.RightFar})
            if (far)
                copies = std::max(copies, far->CopiesAtOnce());
    return copies;
}

} // namespace

TFileSync::TFileSync(TItemNode& rootRow, IEngineEvents& events, TSyncTask& job, TDoneStep done,
                     TFileSyncOptions options)
    : events_(events), job_(job), done_(std::move(done)), plan_(PlanRows(rootRow)),
      copiesAtOnce_(CopiesAtOnce(options)), rootsLocked_(options.RootsLocked),
      leftFar_(std::move(options.LeftFar)), rightFar_(std::move(options.RightFar)),
      leftRoot_(leftFar_ ? leftFar_->Root() : TRowCopier::NormalizeRoot(job.LFolder.FolerAllName)),
      rightRoot_(rightFar_ ? rightFar_->Root() : TRowCopier::NormalizeRoot(job.RFolder.FolerAllName)),
      copier_((leftFar_ || rightFar_) && !(leftFar_ && rightFar_)
                  ? std::unique_ptr<IRowCopier>(std::make_unique<TFarRowCopier>(
                        options.FileOps ? *options.FileOps : RealFileOps(), job.LFolder.FolerAllName,
                        job.RFolder.FolerAllName, leftFar_, rightFar_, IsOn(job.SaveOldFile)))
                  : std::make_unique<TRowCopier>(options.FileOps ? *options.FileOps : RealFileOps(),
                                                 job.LFolder.FolerAllName, job.RFolder.FolerAllName,
                                                 IsOn(job.SaveOldFile))),
      record_(std::move(options.Record)), recordSides_{RecordSideOf(job.LFolder, leftFar_),
                                                       RecordSideOf(job.RFolder, rightFar_)},
      leftFiles_(options.LeftFiles), rightFiles_(options.RightFiles),
      allowMassDeletion_(options.AllowMassDeletion), thread_([this] { Body(); }) {}

TFileSync::~TFileSync() {
    Wait();
}

void TFileSync::Wait() {
    std::lock_guard lock(waitLock_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

std::vector<TFileSync::TPlannedRow> TFileSync::PlanRows(TItemNode& root) {
    std::vector<TItemNode*> rows;
    Flatten(root, rows);
    std::vector<TPlannedRow> plan;
    for (TItemNode* node : rows) {
        if (IsFolderRow(node->data))
            continue;
        TPlannedRow& planned = plan.emplace_back();
        planned.Row = node;
        const TItemData& row = node->data;
        if (row.Direction != RightToLeft && row.Direction != LeftToRight)
            continue;
        planned.Copy = true;
        TCopyRequest& request = planned.Request;
        request.Direction = row.Direction;
        const bool toLeft = row.Direction == RightToLeft;
        request.SourcePath = toLeft ? row.RightPath : row.LeftPath;
        request.DestinationPath = toLeft ? row.LeftPath : row.RightPath;
        request.SourceTime = toLeft ? row.RightTime : row.LeftTime;
        request.SourceAttr = toLeft ? row.RightAttr : row.LeftAttr;
        request.DestinationIdentity = toLeft ? row.LeftIdentity : row.RightIdentity;
        request.SourceIdentity = toLeft ? row.RightIdentity : row.LeftIdentity;
        // A deletion carried over, as the row's direction says: the side the file is gone from
        // wins, and the other side's copy goes into its own "__Save__" (also where the user chose
        // it on a row that deletions off would have copied back).
        request.Delete = IsDeletionRow(row);
        request.KeepPrevious = (row.Choice & ChoiceSaveReplaced) != 0 || row.Code == Conflict;
        request.Folder = (row.Choice & ChoiceEmptyFolder) != 0;
        // "Keep both" needs a loser to keep: a conflict with both sides there.
        request.KeepBoth = row.Code == Conflict && (row.Choice & ChoiceKeepBoth) != 0 &&
                           !row.LeftPath.empty() && !row.RightPath.empty();
        planned.SourceInode = toLeft ? row.RightInode : row.LeftInode;
        if ((row.Choice & ChoiceMoveTarget) && !row.MoveFrom.empty() && request.DestinationPath.empty()) {
            request.MoveFrom = row.MoveFrom;
            request.MoveFromIdentity = row.MoveFromIdentity;
        }
    }
    // The deletion of a move's vanished path is the rename of the row where it appeared, when that
    // row is carried over as the move.
    std::vector<std::string> moved;
    for (const TPlannedRow& planned : plan)
        if (planned.Copy && !planned.Request.MoveFrom.empty())
            moved.push_back(planned.Request.MoveFrom);
    std::sort(moved.begin(), moved.end());
    for (TPlannedRow& planned : plan)
        if (planned.Copy && planned.Request.Delete && (planned.Row->data.Choice & ChoiceMoveSource) &&
            std::binary_search(moved.begin(), moved.end(), planned.Request.DestinationPath))
            planned.Copy = false;
    return plan;
}

void TFileSync::Body() {
    copiedTotal_ = 0;
    errorTotal_ = 0;
    rowCounter_ = 0;
    emptied_.clear();
    runTime_ = LocalCalendarTime(std::time(nullptr));
    try {
        TRootLocks locks;
        const std::string& left = leftRoot_;
        const std::string& right = rightRoot_;
        // A far side's folder is locked there, by its own lock; only this machine's are locked here.
        std::vector<std::string> roots = RootsWrittenBy(left, right, job_.SyncDirection);
        roots.erase(std::remove_if(roots.begin(), roots.end(),
                                   [&](const std::string& root) {
                                       return (leftFar_ && root == left) || (rightFar_ && root == right);
                                   }),
                    roots.end());
        bool locked = false;
        if (leftFar_ && rightFar_) {
            failureReason_ = "synchronising two folders that are both on other machines is not supported";
            events_.RunFailed(failureReason_);
        } else {
            locked = rootsLocked_ || locks.Acquire(roots, job_.Cancelled, &events_);
            locked = locked && LockFarSides();
        }
        if (locked && !RefusedMassDeletion()) {
            // Each root is opened once, the locked folder itself where this run holds its lock:
            // every file of the run is reached from these handles.
            copier_->OpenRoots(locks.HandleOf(left), locks.HandleOf(right));
            if (record_)
                (void)record_->SetRunTime(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
            SyncRows();
            if (!job_.Cancelled.load())
                RemoveEmptiedFolders();
        }
        copier_->FinishFolders();
        if (record_)
            (void)record_->Commit();
    } catch (...) {
        // Out of memory or threads: the run ends here, says why, and the completion step runs.
        failureReason_ = WhyRunStopped("synchronisation", std::current_exception());
        events_.RunFailed(failureReason_);
    }
    if (done_)
        done_(*this);
}

// Copy threads take the planned file rows in display order and run ahead of the row being
// reported; rows are reported strictly in display order, each once its copy is over, so the
// events are those of a one-at-a-time run. A cancel stops new copies from starting; those already
// started finish and are reported, as the one row in hand would be. One copy at a time runs
// strictly one row at a time.
void TFileSync::SyncRows() {
    auto decide = [this](std::size_t ordinal) {
        TCopyScheduler::TTake take;
        if (job_.Cancelled.load()) {
            take.What = TCopyScheduler::TTake::Stop;
            return take;
        }
        const TPlannedRow& planned = plan_[ordinal];
        if (!planned.Copy)
            return take;
        take.What = TCopyScheduler::TTake::Copy;
        take.Request = planned.Request;
        return take;
    };
    const std::size_t window = copiesAtOnce_ == 1 ? 1 : 16 * std::size_t{copiesAtOnce_};
    TCopyScheduler copies(plan_.size(), copiesAtOnce_, window, decide,
                          [this](const TCopyRequest& request) { return CopyRow(request); });

    for (std::size_t ordinal = 0; ordinal < plan_.size(); ++ordinal) {
        const TResult<TCopyScheduler::TCollected> result = copies.Collect(ordinal);
        if (!result)
            break; // cancelled before this row
        if (result->Copied)
            Report(plan_[ordinal], result->Outcome);
    }
}

bool TFileSync::LockFarSides() {
    for (IFarFolder* far : {leftFar_.get(), rightFar_.get()}) {
        if (!far)
            continue;
        bool told = false;
        for (;;) {
            const TStatus locked = far->Lock();
            if (locked)
                break;
            if (locked.Errno() != EWOULDBLOCK && locked.Errno() != EBUSY) {
                failureReason_ = far->Where() + ": the folder cannot be locked for this run (" +
                                 locked.Error().Message() + ")";
                events_.RunFailed(failureReason_);
                return false;
            }
            if (!told) {
                events_.WaitingForRoot(far->Where());
                told = true;
            }
            if (job_.Cancelled.load())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(TRootLocks::kPollMilliseconds));
        }
    }
    return true;
}

bool TFileSync::RefusedMassDeletion() {
    if (allowMassDeletion_)
        return false;
    std::int64_t onLeft = 0, onRight = 0;
    for (const TPlannedRow& planned : plan_) {
        if (!planned.Copy || !planned.Request.Delete || planned.Request.Folder)
            continue;
        (planned.Request.Direction == RightToLeft ? onLeft : onRight) += 1;
    }
    for (const bool right : {false, true}) {
        const std::int64_t deletions = right ? onRight : onLeft;
        if (IsMassDeletion(deletions, right ? rightFiles_ : leftFiles_)) {
            failureReason_ = MassDeletionRefusedLine(deletions, right);
            events_.RunFailed(failureReason_);
            return true;
        }
    }
    return false;
}

TFileSync::TRecordSide TFileSync::RecordSideOf(const TFolderSource& side,
                                               const std::shared_ptr<IFarFolder>& far) {
    TRecordSide s;
    s.Far = far != nullptr || side.DeviceType == 3;
    if (far) {
        s.Prefix = far->Root() + "/";
        s.WholeSeconds = !far->KnowsInodes();
        return s;
    }
    if (!s.Far) {
        s.Prefix = TRowCopier::NormalizeRoot(side.FolerAllName) + "/";
        return s;
    }
    // A far side's rows carry the far folder's path, the address's part from its first "/" after
    // the host ("ssh://user@host:22/srv/data" -> "/srv/data/"), as the far scan named it.
    const std::string address(TrimBlanks(side.FolerAllName));
    const std::size_t scheme = address.find("://");
    const std::size_t slash = address.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    s.Prefix = FolderPrefixOf(slash == std::string::npos ? "/" : address.substr(slash));
    return s;
}

// The row's entry once its copy is in place: the source as the analysis saw it (the copy checked
// that it still was), the destination as it stands, if it is still the copy. Anything else keeps
// the old entry, so that the next run compares with what was last in step. A far side is never
// looked at here: its source is the analysis's, its destination what the copier says it left.
void TFileSync::Remember(const TPlannedRow& row, const std::string& destinationPath,
                         const TCopyOutcome& outcome) {
    const TCopyRequest& request = row.Request;
    const bool toLeft = request.Direction == RightToLeft;
    const TRecordSide& from = recordSides_[toLeft ? 1 : 0];
    const TRecordSide& to = recordSides_[toLeft ? 0 : 1];
    const std::string& root = from.Prefix;
    const std::string& sourcePath = request.SourcePath;
    if (sourcePath.compare(0, root.size(), root) != 0)
        return;
    const TFileIdentity& identity = request.SourceIdentity;
    TSideState source;
    source.Kind = TEntryKind::File;
    source.Size = identity.Size;
    source.MtimeNs = identity.MtimeNs;
    source.Inode = row.SourceInode;
    TSideState destination;
    // A side of whole seconds (SFTP) tells and takes a time to the second only.
    const bool coarse = from.WholeSeconds || to.WholeSeconds;
    const auto sameVersion = [coarse](const TSideState& a, const TSideState& b) {
        return a.Size == b.Size &&
               (coarse ? a.WholeSeconds().MtimeNs == b.WholeSeconds().MtimeNs : a.MtimeNs == b.MtimeNs);
    };
    if (outcome.SourceState && outcome.DestinationState) {
        // The copier knows both sides as it left them (one of them on another machine).
        if (source.Inode == 0)
            source.Inode = outcome.SourceState->Inode;
        if (identity.Known() && !sameVersion(*outcome.SourceState, source))
            return;
        if (!identity.Known())
            source = *outcome.SourceState;
        destination = *outcome.DestinationState;
        destination.Kind = TEntryKind::File;
        destination.CtimeNs = 0;
    } else {
        if (from.Far || to.Far)
            return; // a far side is never looked at here
        struct stat st {};
        if (source.Inode == 0) {
            // Rows of a plan carry no inode: the source's own, while it is still the file copied.
            if (::lstat(sourcePath.c_str(), &st) != 0 || !identity.Matches(st))
                return;
            source.Inode = st.st_ino;
        }
        if (!identity.Known() || ::lstat(destinationPath.c_str(), &st) != 0)
            return;
        destination = TSideState::Of(st);
        destination.Kind = TEntryKind::File; // as the scan sees links
        destination.CtimeNs = 0;             // the scan does not read it either
    }
    if (!sameVersion(destination, source))
        return;
    if (from.WholeSeconds)
        source = source.WholeSeconds();
    if (to.WholeSeconds)
        destination = destination.WholeSeconds();
    TRecordEntry entry{sourcePath.substr(root.size()), toLeft ? destination : source,
                       toLeft ? source : destination};
    (void)record_->Put(entry);
}

// A folder whose entries went into "__Save__" (or were moved away) because it was removed (or
// renamed) on the other side goes too, once empty, and so do the folders above it that the other
// side no longer has: the deletion or rename of a whole folder is carried over in one run. Deepest first, so
// that a folder's emptied subfolders are gone before it is tried.
void TFileSync::NoteEmptied(bool left, const std::string& path) {
    const std::string root = RootOf(left) + "/";
    if (path.compare(0, root.size(), root) == 0)
        emptied_.emplace_back(left, std::string(FolderPart(path.substr(root.size()))));
}

void TFileSync::RemoveEmptiedFolders() {
    std::sort(emptied_.begin(), emptied_.end(), [](const auto& a, const auto& b) {
        const auto depth = [](const std::string& s) { return std::count(s.begin(), s.end(), '/'); };
        return depth(a.second) != depth(b.second) ? depth(a.second) > depth(b.second) : a < b;
    });
    emptied_.erase(std::unique(emptied_.begin(), emptied_.end()), emptied_.end());
    for (const auto& [left, folder] : emptied_)
        for (std::string f = folder; !f.empty() && copier_->RemoveEmptiedFolder(left, f);
             f = std::string(FolderPart(f)))
            if (record_)
                (void)record_->Remove(f);
}

// An empty folder made on the other side: both folders as they stand.
// A far side's folders are known from what the copier says it left, never looked at here.
void TFileSync::RememberFolder(const TCopyRequest& request, const std::string& destinationPath,
                               const TCopyOutcome& outcome) {
    const bool toLeft = request.Direction == RightToLeft;
    const std::string& root = recordSides_[toLeft ? 1 : 0].Prefix;
    if (request.SourcePath.compare(0, root.size(), root) != 0)
        return;
    TSideState source, destination;
    if (outcome.SourceState && outcome.DestinationState) {
        source = *outcome.SourceState;
        destination = *outcome.DestinationState;
        if (source.Kind != TEntryKind::Folder || destination.Kind != TEntryKind::Folder)
            return;
    } else {
        if (recordSides_[0].Far || recordSides_[1].Far)
            return;
        struct stat s {
        }, d{};
        if (::lstat(request.SourcePath.c_str(), &s) != 0 || ::lstat(destinationPath.c_str(), &d) != 0 ||
            !S_ISDIR(s.st_mode) || !S_ISDIR(d.st_mode))
            return;
        source = TSideState::Of(s);
        destination = TSideState::Of(d);
    }
    source.CtimeNs = destination.CtimeNs = 0;
    (void)record_->Put({request.SourcePath.substr(root.size()), toLeft ? destination : source,
                        toLeft ? source : destination});
}

// A deletion or a move carried over: the path (below the left or the right root) is gone from
// both sides now.
void TFileSync::Forget(bool left, const std::string& path) {
    const std::string& root = recordSides_[left ? 0 : 1].Prefix;
    if (path.compare(0, root.size(), root) == 0)
        (void)record_->Remove(path.substr(root.size()));
}

void TFileSync::Report(const TPlannedRow& row, const TCopyOutcome& outcome) {
    const TCopyRequest& request = row.Request;
    TFileResult result;
    result.Row = row.Row;
    result.Direction = request.Direction;
    result.SourcePath = request.SourcePath;
    result.DestinationPath =
        outcome.NewDestinationPath.empty() ? request.DestinationPath : outcome.NewDestinationPath;
    ++rowCounter_;
    if (request.Delete && outcome.Copied) {
        // Reported as the move it is: from its place into "__Save__"; the row shows the side gone.
        ++copiedTotal_;
        if (record_)
            Forget(request.Direction == RightToLeft, request.DestinationPath);
        NoteEmptied(request.Direction == RightToLeft, request.DestinationPath);
        result.wParam = kFileResultCopied;
        result.lParam = request.Direction;
        result.SourcePath = request.DestinationPath;
        result.DestinationPath = outcome.NewDestinationPath;
        result.MovedToSave = true;
        result.CopiedTotal = copiedTotal_;
        result.ErrorTotal = errorTotal_;
        events_.ProgressInfo(0, rowCounter_);
        events_.FileResult(result);
        return;
    }
    if (!outcome.Copied) {
        ++errorTotal_;
        result.wParam = kFileResultFailed;
        if (!outcome.Problem.Text.empty()) // none: the source could not be read
            result.Problem = outcome.Problem;
        result.CopiedTotal = copiedTotal_;
        result.ErrorTotal = errorTotal_;
        events_.FileResult(result);
        events_.ProgressInfo(0, rowCounter_);
        return;
    }
    ++copiedTotal_;
    if (outcome.Renamed) {
        // Reported as the move it is: the other side's file from its old path to the new one.
        result.SourcePath = request.MoveFrom;
        if (record_)
            Forget(request.Direction == RightToLeft, request.MoveFrom);
        NoteEmptied(request.Direction == RightToLeft, request.MoveFrom);
    }
    if (record_ && request.Folder)
        RememberFolder(request, result.DestinationPath, outcome);
    else if (record_)
        Remember(row, result.DestinationPath, outcome);
    result.wParam = kFileResultCopied;
    result.lParam = request.Direction;
    result.CopiedTotal = copiedTotal_;
    result.ErrorTotal = errorTotal_;
    events_.ProgressInfo(0, rowCounter_);
    events_.FileResult(result);
}

void ApplyFileResult(TItemData& row, const TFileResult& result) {
    const bool toLeft = result.Direction == RightToLeft;
    if (result.MovedToSave) {
        (toLeft ? row.LeftPath : row.RightPath).clear();
        row.LeftImage = ImgEmpty;
        row.RightImage = ImgEmpty;
        row.DirectionImage = ImgSame;
        return;
    }
    if (!result.DestinationPath.empty())
        (toLeft ? row.LeftPath : row.RightPath) = result.DestinationPath;
    if (result.wParam != kFileResultCopied)
        return;
    row.LeftImage = ImgEmpty;
    row.RightImage = ImgEmpty;
    row.DirectionImage = ImgSame;
}

} // namespace velmora
