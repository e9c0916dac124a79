// SPDX-License-Identifier: GPL-3.0-or-later
// TFarRowCopier: the copy of the rows of a run whose one side is a folder on another machine.
#pragma once
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/UFarFolder.h"
#include "engine/URowCopy.h"

namespace velmora {

// The row copier of a pair whose one side is on another machine (IFarFolder) and the other a
// folder here. The local side is reached as TRowCopier reaches it: from its root's handle, folder
// by folder, never through a link; the far side through its folder, which refuses links on the
// way and checks identities there. A file reaches the far side through a temporary file beside
// its destination, committed only while the destination is what the analysis saw, so that a lost
// connection leaves the old version or the new one. The previous version kept goes into the far
// "__Save__" first (MoveToSave), then the commit takes the free name. A link is not copied to nor
// from the far side. Safe to use from several threads at once.
class TFarRowCopier : public IRowCopier {
public:
    // `leftRoot`/`rightRoot`: the local side's folder; the far side's is its folder's Root().
    TFarRowCopier(IFileOps& ops, const std::string& leftRoot, const std::string& rightRoot,
                  std::shared_ptr<IFarFolder> leftFar, std::shared_ptr<IFarFolder> rightFar,
                  bool keepPrevious);

    void OpenRoots(int leftFd = -1, int rightFd = -1) override;
    TCopyOutcome Copy(const TCopyRequest& request) override;
    TCopyOutcome Move(const TCopyRequest& request) override;
    TCopyOutcome MakeFolder(const TCopyRequest& request) override;
    TCopyOutcome RemoveEmptyFolder(bool left, const std::string& path) override;
    bool RemoveEmptiedFolder(bool left, const std::string& relative) override;
    TCopyOutcome CopyKeepingBoth(const TCopyRequest& request, const std::tm& when) override;
    TCopyOutcome MoveToSave(bool left, const std::string& path, const TFileIdentity& expected) override;
    void FinishFolders() override;

    // The bytes each read or write of a file carries across.
    static constexpr std::uint32_t kChunkBytes = 1u << 20;

private:
    struct TLocalFile; // an open local file and its stat
    bool IsFar(bool left) const { return left == farIsLeft_; }
    const std::string& RootOf(bool left) const { return left ? leftRoot_ : rightRoot_; }
    std::string PathOf(bool left, const std::string& relative) const;
    // `path` below the side's root, or an error naming it (outside).
    TResult<std::string> RelativeOf(bool left, const std::string& path) const;
    TFolderWalk& Walk();
    // The entry at `relative` on a side, a final link not followed; ENOENT when none.
    TResult<TSideState> StateOf(bool left, const std::string& relative, TFileIdentity* identity = nullptr,
                                std::uint32_t* mode = nullptr);
    // Makes the folder `relative` and those on its way on a side, noting those made.
    TStatus MakeFolders(bool left, const std::string& relative);
    // Notes the far folders on the way to `relative` as there, and the last `made` of them as
    // this run's; under foldersLock_.
    void NoteFarFoldersLocked(const std::string& relative, std::uint32_t made);
    // A far folder whose making was sent ahead of the files into it; its outcome not yet taken.
    struct TFolderAhead {
        std::uint32_t ticket = 0;
        bool resolved = false;
        TStatus outcome;
    };
    // For a file into the far folder `relative`: the folder there, or its making sent ahead
    // (`ahead`, and `maker` for the copy that sent it, which must ResolveAhead it).
    TStatus MakeFarFolderAhead(const std::string& relative, std::shared_ptr<TFolderAhead>& ahead,
                               bool& maker);
    void ResolveAhead(const std::string& relative, TFolderAhead& ahead);
    // The outcome of a making sent ahead, once its maker took it.
    TStatus AheadOutcome(TFolderAhead& ahead);
    TCopyOutcome Upload(const TCopyRequest& request, const std::string& sourceRelative,
                        const std::string& destinationRelative, bool oneSided);
    TCopyOutcome Download(const TCopyRequest& request, const std::string& sourceRelative,
                          const std::string& destinationRelative, bool oneSided);

    IFileOps& ops_;
    std::string leftRoot_;
    std::string rightRoot_;
    std::shared_ptr<IFarFolder> far_;
    bool farIsLeft_;
    bool keepPrevious_;
    // The local side's own moves into "__Save__", removals and folders, as for a local pair.
    TRowCopier local_;
    std::once_flag opened_;
    std::unique_ptr<TFolderWalk> walk_;
    std::mutex foldersLock_;
    std::set<std::string> farFolders_; // far folders known to be there
    std::set<std::string> farMade_;    // far folders this run made, each told once
    std::set<std::string> farMaking_;  // far folders a copy is making now: the others wait for it
    std::map<std::string, std::shared_ptr<TFolderAhead>> farAhead_; // made ahead, outcome not yet taken
    std::condition_variable farMadeNow_;
    struct TMadeFolder {
        bool left;
        std::string relative;
    };
    std::vector<TMadeFolder> made_; // folders this run made, for their permissions at the end
};

} // namespace velmora
