// The synchronisation worker: rows in display order, copies scheduled ahead, reports and totals.
#include "engine/UFileSync.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <sys/stat.h>
#include <utility>

#include "engine/UCopyScheduler.h"
#include "engine/URootLock.h"
#include "engine/URunRecord.h"
#include "engine/UThreeWayCompare.h"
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

} // namespace

TFileSync::TFileSync(TItemNode& rootRow, IEngineEvents& events, TSyncTask& job, TDoneStep done,
                     TFileSyncOptions options)
    : root_(rootRow), events_(events), job_(job), done_(std::move(done)),
      rowsLock_(options.RowsLock ? options.RowsLock : &ownRowsLock_),
      copiesAtOnce_(WorkerThreads(options.CopiesAtOnce)), rootsLocked_(options.RootsLocked),
      copier_(options.FileOps ? *options.FileOps : RealFileOps(), job.LFolder.FolerAllName,
              job.RFolder.FolerAllName, IsOn(job.SaveOldFile)),
      record_(std::move(options.Record)), leftFiles_(options.LeftFiles), rightFiles_(options.RightFiles),
      allowMassDeletion_(options.AllowMassDeletion), thread_([this] { Body(); }) {}

TFileSync::~TFileSync() {
    Wait();
}

void TFileSync::Wait() {
    std::lock_guard lock(waitLock_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

std::unique_lock<std::mutex> TFileSync::LockRows() {
    return std::unique_lock(*rowsLock_);
}

void TFileSync::Body() {
    copiedTotal_ = 0;
    errorTotal_ = 0;
    rowCounter_ = 0;
    try {
        TRootLocks locks;
        const std::string left = TRowCopier::NormalizeRoot(job_.LFolder.FolerAllName);
        const std::string right = TRowCopier::NormalizeRoot(job_.RFolder.FolerAllName);
        const bool locked = rootsLocked_ || locks.Acquire(RootsWrittenBy(left, right, job_.SyncDirection),
                                                          job_.Cancelled, &events_);
        if (locked && !RefusedMassDeletion()) {
            // Each root is opened once, the locked folder itself where this run holds its lock:
            // every file of the run is reached from these handles.
            copier_.OpenRoots(locks.HandleOf(left), locks.HandleOf(right));
            if (record_)
                record_->SetRunTime(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
            SyncRows(root_);
        }
        copier_.FinishFolders();
        if (record_)
            record_->Commit();
    } catch (...) {
        // Out of memory or threads: the run ends here, says why, and the completion step runs.
        failureReason_ = WhyRunStopped("synchronisation", std::current_exception());
        events_.RunFailed(failureReason_);
    }
    if (done_)
        done_(*this);
}

// Copy threads take the file rows in display order and run ahead of the row being reported;
// rows are reported strictly in display order, each once its copy is over, so the events are
// those of a one-at-a-time run. A cancel stops new copies from starting; those already started
// finish and are reported, as the one row in hand would be. One copy at a time runs strictly one
// row at a time.
void TFileSync::SyncRows(TItemNode& node) {
    std::vector<TItemNode*> rows;
    std::vector<TItemNode*> fileRows;
    std::vector<bool> folder;
    {
        auto lock = LockRows();
        Flatten(node, rows);
        for (TItemNode* row : rows) {
            folder.push_back(IsFolderRow(row->data));
            if (!folder.back())
                fileRows.push_back(row);
        }
    }
    auto decide = [this, &fileRows](std::size_t ordinal) {
        TCopyScheduler::TTake take;
        if (job_.Cancelled.load()) {
            take.What = TCopyScheduler::TTake::Stop;
            return take;
        }
        auto lock = LockRows();
        const TItemData& row = fileRows[ordinal]->data;
        if (row.Direction != RightToLeft && row.Direction != LeftToRight)
            return take;
        take.What = TCopyScheduler::TTake::Copy;
        TCopyRequest& request = take.Request;
        request.Direction = row.Direction;
        const bool toLeft = row.Direction == RightToLeft;
        // A deletion carried over, as the row's direction says: the side the file is gone from
        // wins, and the other side's copy goes into its own "__Save__".
        request.Delete = (row.Code == DeleteOnLeft && toLeft) || (row.Code == DeleteOnRight && !toLeft);
        request.SourcePath = toLeft ? row.RightPath : row.LeftPath;
        request.DestinationPath = toLeft ? row.LeftPath : row.RightPath;
        request.SourceTime = toLeft ? row.RightTime : row.LeftTime;
        request.SourceAttr = toLeft ? row.RightAttr : row.LeftAttr;
        request.DestinationIdentity = toLeft ? row.LeftIdentity : row.RightIdentity;
        request.SourceIdentity = toLeft ? row.RightIdentity : row.LeftIdentity;
        request.KeepPrevious = (row.Choice & ChoiceSaveReplaced) != 0 || row.Code == Conflict;
        return take;
    };
    const std::size_t window = copiesAtOnce_ == 1 ? 1 : 16 * std::size_t{copiesAtOnce_};
    TCopyScheduler copies(fileRows.size(), copiesAtOnce_, window, decide,
                          [this](const TCopyRequest& request) { return CopyRow(request); });

    std::size_t ordinal = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        events_.ScrollOneLine();
        if (folder[i])
            continue;
        TCopyScheduler::TResult result;
        if (!copies.Collect(ordinal++, result))
            break; // cancelled before this row
        if (result.Copied)
            Report(*rows[i], result.Request, result.Outcome);
    }
}

bool TFileSync::RefusedMassDeletion() {
    if (allowMassDeletion_)
        return false;
    std::int64_t onLeft = 0, onRight = 0;
    {
        auto lock = LockRows();
        std::vector<TItemNode*> rows;
        Flatten(root_, rows);
        for (const TItemNode* row : rows) {
            const TItemData& d = row->data;
            onLeft += d.Code == DeleteOnLeft && d.Direction == RightToLeft;
            onRight += d.Code == DeleteOnRight && d.Direction == LeftToRight;
        }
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

// The row's entry once its copy is in place: the source as the analysis saw it (the copy checked
// that it still was), the destination as it stands, if it is still the copy. Anything else keeps
// the old entry, so that the next run compares with what was last in step.
void TFileSync::Remember(const TItemData& row, const TCopyRequest& request) {
    const bool toLeft = request.Direction == RightToLeft;
    const std::string root =
        TRowCopier::NormalizeRoot(toLeft ? job_.RFolder.FolerAllName : job_.LFolder.FolerAllName) + "/";
    const std::string& sourcePath = toLeft ? row.RightPath : row.LeftPath;
    const std::string& destinationPath = toLeft ? row.LeftPath : row.RightPath;
    if (sourcePath.compare(0, root.size(), root) != 0)
        return;
    const TFileIdentity& identity = toLeft ? row.RightIdentity : row.LeftIdentity;
    TSideState source;
    source.Kind = TEntryKind::File;
    source.Size = identity.Size;
    source.MtimeNs = identity.MtimeNs;
    source.Inode = toLeft ? row.RightInode : row.LeftInode;
    struct stat st {};
    if (!identity.Known() || ::lstat(destinationPath.c_str(), &st) != 0)
        return;
    TSideState destination = TSideState::Of(st);
    destination.Kind = TEntryKind::File; // as the scan sees links
    if (destination.Size != source.Size || destination.MtimeNs != source.MtimeNs)
        return;
    destination.CtimeNs = 0; // the scan does not read it either
    TRecordEntry entry{sourcePath.substr(root.size()), toLeft ? destination : source,
                       toLeft ? source : destination};
    record_->Put(entry);
}

void TFileSync::Report(TItemNode& row, const TCopyRequest& request, const TCopyOutcome& outcome) {
    const bool toLeft = request.Direction == RightToLeft;
    if (request.Delete && outcome.Copied) {
        // Reported as the move it is: from its place into "__Save__"; the row shows the side gone.
        ++rowCounter_;
        ++copiedTotal_;
        TFileResult moved;
        moved.wParam = kFileResultCopied;
        moved.lParam = request.Direction;
        moved.SourcePath = request.DestinationPath;
        moved.DestinationPath = outcome.NewDestinationPath;
        {
            auto lock = LockRows();
            if (record_) {
                const std::string root = TRowCopier::NormalizeRoot(toLeft ? job_.LFolder.FolerAllName
                                                                          : job_.RFolder.FolerAllName) +
                                         "/";
                if (request.DestinationPath.compare(0, root.size(), root) == 0)
                    record_->Remove(request.DestinationPath.substr(root.size()));
            }
            (toLeft ? row.data.LeftPath : row.data.RightPath).clear();
            row.data.LeftImage = ImgEmpty;
            row.data.RightImage = ImgEmpty;
            row.data.DirectionImage = ImgSame;
        }
        moved.CopiedTotal = copiedTotal_;
        moved.ErrorTotal = errorTotal_;
        events_.ProgressInfo(0, rowCounter_);
        events_.FileResult(moved);
        events_.RepaintTree();
        return;
    }
    if (!outcome.Copied) {
        if (!outcome.NewDestinationPath.empty()) {
            auto lock = LockRows();
            (toLeft ? row.data.LeftPath : row.data.RightPath) = outcome.NewDestinationPath;
        }
        ++errorTotal_;
        TFileResult failed;
        failed.wParam = kFileResultFailed;
        failed.SourcePath = request.SourcePath;
        failed.DestinationPath =
            outcome.NewDestinationPath.empty() ? request.DestinationPath : outcome.NewDestinationPath;
        failed.ProblemPath = outcome.ProblemPath;
        failed.Problem = outcome.Problem;
        failed.CopiedTotal = copiedTotal_;
        failed.ErrorTotal = errorTotal_;
        events_.FileResult(failed);
        ++rowCounter_;
        events_.ProgressInfo(0, rowCounter_);
        return;
    }
    ++rowCounter_;
    ++copiedTotal_;
    TFileResult copied;
    copied.wParam = kFileResultCopied;
    copied.lParam = request.Direction;
    {
        auto lock = LockRows();
        if (!outcome.NewDestinationPath.empty())
            (toLeft ? row.data.LeftPath : row.data.RightPath) = outcome.NewDestinationPath;
        copied.SourcePath = toLeft ? row.data.RightPath : row.data.LeftPath;
        copied.DestinationPath = toLeft ? row.data.LeftPath : row.data.RightPath;
    }
    if (record_) {
        auto lock = LockRows();
        Remember(row.data, request);
    }
    copied.CopiedTotal = copiedTotal_;
    copied.ErrorTotal = errorTotal_;
    events_.ProgressInfo(0, rowCounter_);
    events_.FileResult(copied);
    {
        auto lock = LockRows();
        row.data.LeftImage = ImgEmpty;
        row.data.RightImage = ImgEmpty;
        row.data.DirectionImage = ImgSame;
    }
    events_.RepaintTree();
}

} // namespace velmora
