// SPDX-License-Identifier: GPL-3.0-or-later
// The synchronisation worker: rows in display order, copies scheduled ahead, reports and totals.
#include "engine/UFileSync.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/UCopyScheduler.h"
#include "engine/URootLock.h"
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
    : events_(events), job_(job), done_(std::move(done)), plan_(PlanRows(rootRow)),
      copiesAtOnce_(WorkerThreads(options.CopiesAtOnce)), rootsLocked_(options.RootsLocked),
      copier_(options.FileOps ? *options.FileOps : RealFileOps(), job.LFolder.FolerAllName,
              job.RFolder.FolerAllName, IsOn(job.SaveOldFile)),
      thread_([this] { Body(); }) {}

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
    }
    return plan;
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
        if (locked) {
            // Each root is opened once, the locked folder itself where this run holds its lock:
            // every file of the run is reached from these handles.
            copier_.OpenRoots(locks.HandleOf(left), locks.HandleOf(right));
            SyncRows();
        }
        copier_.FinishFolders();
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
        TCopyScheduler::TResult result;
        if (!copies.Collect(ordinal, result))
            break; // cancelled before this row
        if (result.Copied)
            Report(plan_[ordinal], result.Outcome);
    }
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
    if (!outcome.Copied) {
        ++errorTotal_;
        result.wParam = kFileResultFailed;
        result.ProblemPath = outcome.ProblemPath;
        result.Problem = outcome.Problem;
        result.CopiedTotal = copiedTotal_;
        result.ErrorTotal = errorTotal_;
        events_.FileResult(result);
        events_.ProgressInfo(0, rowCounter_);
        return;
    }
    ++copiedTotal_;
    result.wParam = kFileResultCopied;
    result.lParam = request.Direction;
    result.CopiedTotal = copiedTotal_;
    result.ErrorTotal = errorTotal_;
    events_.ProgressInfo(0, rowCounter_);
    events_.FileResult(result);
}

void ApplyFileResult(TItemData& row, const TFileResult& result) {
    const bool toLeft = result.Direction == RightToLeft;
    if (!result.DestinationPath.empty())
        (toLeft ? row.LeftPath : row.RightPath) = result.DestinationPath;
    if (result.wParam != kFileResultCopied)
        return;
    row.LeftImage = ImgEmpty;
    row.RightImage = ImgEmpty;
    row.DirectionImage = ImgSame;
}

} // namespace velmora
