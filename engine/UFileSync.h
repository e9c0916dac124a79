// SPDX-License-Identifier: GPL-3.0-or-later
// TFileSync, the synchronisation worker: copies the planned file rows and reports each in display
// order.
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/UEngineEvents.h"
#include "engine/UFarFolder.h"
#include "engine/UFileOps.h"
#include "engine/UItemData.h"
#include "engine/URowCopy.h"
#include "engine/USyncTempName.h"
#include "jobs/UTSyncTask.h"

namespace velmora {

struct TFileSyncOptions {
    IFileOps* FileOps = nullptr; // the real file system when null
    unsigned CopiesAtOnce = 0;   // files copied at the same time; 0 chooses from the machine
    // The caller holds the locks of the roots the run writes into (see TRootLocks); otherwise
    // the run takes them first, waiting for another run that holds them.
    bool RootsLocked = false;
    // The pair's record of the last run (TAnalysisOutcome::Record): each row copied is written to
    // it once its copy is in place, with the time of the run. Null: none is written.
    std::shared_ptr<class TRunRecord> Record = nullptr;
    // Each side's files as the analysis counted them (its scan roots' FileCount). Deletions carried
    // over that make a mass deletion of a side (IsMassDeletion) stop the run before it does
    // anything, with MassDeletionRefusedLine as its failure, unless allowed (a run the user
    // started and confirmed, `velmora-cli --allow-mass-delete`).
    std::int64_t LeftFiles = 0;
    std::int64_t RightFiles = 0;
    bool AllowMassDeletion = false;
    // A side on another machine: its folder reached through the far end instead of this
    // machine's file system. Null: the side is a folder here.
    std::shared_ptr<IFarFolder> LeftFar = nullptr;
    std::shared_ptr<IFarFolder> RightFar = nullptr;
};

// The synchronisation worker: plans, on the caller's thread at construction, every file row below
// the root row in display order whose Direction is not 0, then copies them, reporting each file through the
// events as a one-at-a-time run would, in the same order and with the same totals, while several files are
// copied at once. Folders it makes get their permissions at the end. It runs on a thread of its own,
// started on construction; the completion step, given at creation, runs on that thread after every
// end (normal, cancelled or failed), and then the run is over. The events carry what the receiver
// needs, so it never reads this object while the run goes on. The worker never reads nor writes
// the rows once planned: each row's outcome travels in its FileResult as a value, which the rows'
// owner applies on its own thread (ApplyFileResult), so the rows need no lock.
class TFileSync {
public:
    using TDoneStep = std::function<void(TFileSync&)>;

    TFileSync(TItemNode& rootRow, IEngineEvents& events, TSyncTask& job, TDoneStep done,
              TFileSyncOptions options = {});
    ~TFileSync(); // waits for the end
    TFileSync(const TFileSync&) = delete;
    TFileSync& operator=(const TFileSync&) = delete;

    // Waits until the run and its completion step are over. Not from the completion step.
    void Wait();

    // The totals, for the completion step and after Wait().
    std::int32_t CopiedTotal() const { return copiedTotal_; }
    std::int32_t ErrorTotal() const { return errorTotal_; }
    std::int32_t RowCounter() const { return rowCounter_; }
    // Why the run stopped before its end (as RunFailed sent it); empty when it did not.
    const std::string& FailureReason() const { return failureReason_; }

private:
    // One file row of the plan, in display order: the row (for the owner) and its copy, if any.
    struct TPlannedRow {
        TItemNode* Row = nullptr;
        bool Copy = false;
        TCopyRequest Request;
        std::uint64_t SourceInode = 0; // for the record of the last run
    };
    static std::vector<TPlannedRow> PlanRows(TItemNode& root);

    void Body();
    void SyncRows();
    TCopyOutcome CopyRow(const TCopyRequest& request) {
        if (request.Folder)
            return request.Delete
                       ? copier_->RemoveEmptyFolder(request.Direction == RightToLeft, request.DestinationPath)
                       : copier_->MakeFolder(request);
        if (request.Delete)
            return copier_->MoveToSave(request.Direction == RightToLeft, request.DestinationPath,
                                       request.DestinationIdentity);
        if (!request.MoveFrom.empty())
            return copier_->Move(request);
        return request.KeepBoth ? copier_->CopyKeepingBoth(request, runTime_) : copier_->Copy(request);
    }
    // How the record of the last run names and compares a side's files.
    struct TRecordSide {
        std::string Prefix;        // of the rows' paths on that side, ending with "/"
        bool Far = false;          // on another machine: nothing of it is looked at here
        bool WholeSeconds = false; // far, knowing no inodes (SFTP): size and whole seconds
    };
    static TRecordSide RecordSideOf(const TFolderSource& side, const std::shared_ptr<IFarFolder>& far);

    // A side's folder as the rows name its entries: the far folder's path there for a far side.
    const std::string& RootOf(bool left) const { return left ? leftRoot_ : rightRoot_; }
    // Takes the far sides' locks, waiting while another run holds one; false when the run stops.
    bool LockFarSides();
    void Report(const TPlannedRow& row, const TCopyOutcome& outcome);
    void Remember(const TPlannedRow& row, const std::string& destinationPath, const TCopyOutcome& outcome);
    void RememberFolder(const TCopyRequest& request, const std::string& destinationPath,
                        const TCopyOutcome& outcome);
    void Forget(bool left, const std::string& path);
    bool RefusedMassDeletion();
    void RemoveEmptiedFolders();
    void NoteEmptied(bool left, const std::string& path); // an entry at `path` went away

    IEngineEvents& events_;
    TSyncTask& job_;
    TDoneStep done_;
    std::vector<TPlannedRow> plan_;
    unsigned copiesAtOnce_;
    bool rootsLocked_;
    std::shared_ptr<IFarFolder> leftFar_;
    std::shared_ptr<IFarFolder> rightFar_;
    std::string leftRoot_;
    std::string rightRoot_;
    std::unique_ptr<IRowCopier> copier_;
    std::shared_ptr<TRunRecord> record_; // used on the sync thread only
    TRecordSide recordSides_[2];         // left, right
    std::int64_t leftFiles_ = 0;
    std::int64_t rightFiles_ = 0;
    bool allowMassDeletion_ = false;
    std::tm runTime_{}; // the local time the run started: the stamp of its conflict copies
    // The folders (left side?, below the root) of files this run moved into "__Save__".
    std::vector<std::pair<bool, std::string>> emptied_;

    std::int32_t copiedTotal_ = 0;
    std::int32_t errorTotal_ = 0;
    std::int32_t rowCounter_ = 0;
    std::string failureReason_;

    std::mutex waitLock_;
    std::jthread thread_; // last: starts once the fields above are set
};

// Applies a synchronised file's outcome to its row (the owner's thread): the destination's path
// as the copy left it, and for a copied file the images of an item with the same content.
void ApplyFileResult(TItemData& row, const TFileResult& result);

} // namespace velmora
