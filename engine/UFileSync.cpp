#include "engine/UFileSync.h"

#include <algorithm>
#include <deque>
#include <future>
#include <memory>
#include <utility>

#include "engine/UCopyPool.h"

namespace velmora {

namespace {

unsigned ChooseCopiesAtOnce(unsigned asked) {
    if (asked > 0)
        return asked;
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

// The rows below `node` in display order (a folder row before its contents).
void Flatten(TItemNode& node, std::vector<TItemNode*>& rows) {
    for (auto& child : node.children) {
        rows.push_back(child.get());
        if (child->data.Kind == 1)
            Flatten(*child, rows);
    }
}

} // namespace

TFileSync::TFileSync(TItemNode& rootRow, IEngineEvents& events, TSyncTask& job, TDoneStep done,
                     TFileSyncOptions options)
    : root_(rootRow), events_(events), job_(job), done_(std::move(done)),
      rowsLock_(options.RowsLock ? options.RowsLock : &ownRowsLock_),
      copiesAtOnce_(ChooseCopiesAtOnce(options.CopiesAtOnce)),
      copier_(options.FileOps ? *options.FileOps : RealFileOps(), job.LFolder.FolerAllName,
              job.RFolder.FolerAllName, IsOn(job.SaveOldFile)) {}

TFileSync::~TFileSync() {
    Wait();
}

void TFileSync::Start() {
    std::lock_guard lock(waitLock_);
    if (started_)
        return;
    started_ = true;
    thread_ = std::jthread([this] { Body(); });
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
        SyncRows(root_);
    } catch (...) {
        // Out of memory or threads: the run ends here, and the completion step still runs.
    }
    if (done_)
        done_(*this);
}

// Copies start in display order, up to CopiesAtOnce ahead of the row being reported; rows are
// reported strictly in display order, each once its copy is over. A cancel stops new copies from
// starting; those already started finish and are reported, as the one row in hand would be.
void TFileSync::SyncRows(TItemNode& node) {
    std::vector<TItemNode*> rows;
    {
        auto lock = LockRows();
        Flatten(node, rows);
    }
    struct TStarted {
        std::size_t index;
        TCopyRequest request;
        std::future<TCopyOutcome> outcome;
    };
    std::deque<TStarted> started;
    std::size_t nextToStart = 0;
    std::size_t stopAt = rows.size(); // the first row left unstarted because of a cancel
    TCopyPool pool(copiesAtOnce_);

    auto startCopies = [&] {
        while (started.size() < copiesAtOnce_ && nextToStart < stopAt) {
            const std::size_t i = nextToStart;
            TCopyRequest request;
            {
                auto lock = LockRows();
                const TItemData& row = rows[i]->data;
                if (row.Kind == 1) {
                    ++nextToStart;
                    continue;
                }
                if (job_.Cancelled.load()) {
                    stopAt = i;
                    break;
                }
                ++nextToStart;
                if (row.Direction != RightToLeft && row.Direction != LeftToRight)
                    continue;
                request.Direction = row.Direction;
                const bool toLeft = row.Direction == RightToLeft;
                request.SourcePath = toLeft ? row.RightPath : row.LeftPath;
                request.DestinationPath = toLeft ? row.LeftPath : row.RightPath;
                request.SourceTime = toLeft ? row.RightTime : row.LeftTime;
                request.SourceAttr = toLeft ? row.RightAttr : row.LeftAttr;
            }
            auto task = std::make_shared<std::packaged_task<TCopyOutcome()>>(
                [this, request] { return CopyRow(request); });
            started.push_back({i, request, task->get_future()});
            pool.Post([task] { (*task)(); });
        }
    };

    for (std::size_t i = 0; i < rows.size(); ++i) {
        startCopies();
        events_.ScrollOneLine();
        bool folder;
        {
            auto lock = LockRows();
            folder = rows[i]->data.Kind == 1;
        }
        if (folder)
            continue;
        if (i >= stopAt)
            break;
        if (started.empty() || started.front().index != i)
            continue; // nothing to do for this row
        TStarted head = std::move(started.front());
        started.pop_front();
        Report(*rows[i], head.request, head.outcome.get());
    }
}

void TFileSync::Report(TItemNode& row, const TCopyRequest& request, const TCopyOutcome& outcome) {
    const bool toLeft = request.Direction == RightToLeft;
    if (!outcome.Copied) {
        if (!outcome.NewDestinationPath.empty()) {
            auto lock = LockRows();
            (toLeft ? row.data.LeftPath : row.data.RightPath) = outcome.NewDestinationPath;
        }
        ++errorTotal_;
        lastErrorPath_ = request.SourcePath;
        if (!outcome.Problem.empty())
            events_.FileProblem(outcome.ProblemPath, outcome.Problem);
        events_.FileResult(kFileResultFailed, 0);
        ++rowCounter_;
        events_.ProgressInfo(0, rowCounter_);
        return;
    }
    ++rowCounter_;
    ++copiedTotal_;
    {
        auto lock = LockRows();
        if (!outcome.NewDestinationPath.empty())
            (toLeft ? row.data.LeftPath : row.data.RightPath) = outcome.NewDestinationPath;
        lastCopiedLeft_ = row.data.LeftPath;
        lastCopiedRight_ = row.data.RightPath;
    }
    events_.ProgressInfo(0, rowCounter_);
    events_.FileResult(kFileResultCopied, request.Direction);
    {
        auto lock = LockRows();
        row.data.LeftImage = ImgEmpty;
        row.data.RightImage = ImgEmpty;
        row.data.DirectionImage = ImgSame;
    }
    events_.RepaintTree();
}

} // namespace velmora
