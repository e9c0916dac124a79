// SPDX-License-Identifier: GPL-3.0-or-later
// ISideSource: a side whose scan tree the analysis takes from elsewhere than the local disk.
#pragma once
#include <atomic>
#include <memory>

#include "base/UResult.h"
#include "engine/UFileStructure.h"
#include "engine/UFolderLister.h"
#include "jobs/UTSyncTask.h"

namespace velmora {

// Where a side's scan tree comes from when the side is not a folder of this machine (the far
// machine's helper). The analysis asks it instead of checking and scanning the side's folder;
// the comparison that follows does not know the difference, and the record of the last run keys
// the side by its address (the job's FolerAllName).
class ISideSource {
public:
    virtual ~ISideSource() = default;
    // Whether the side's folder is there to be scanned; false: the side is unreachable.
    virtual bool Reachable() = 0;
    // Scans the side's folder through the job's filter into `root` (a fresh node), as ScanSide
    // does here: root.Name the folder prefix, the children in name order with their Parent set,
    // FileCount of every folder. Folders that could not be read go into `unreadable`. An error
    // (the connection lost) ends the analysis. Runs on a thread of the analysis, while the other
    // side is scanned.
    virtual TStatus Scan(const TSyncTask& job, TFileAttri& root, TUnreadableFolders& unreadable,
                         const std::atomic<bool>& cancelled) = 0;
    // Whether the scan's nodes carry the far files' inodes and nanosecond times (the helper), or
    // only sizes and whole seconds (SFTP): the record of the last run compares on what there is.
    virtual bool KnowsInodes() const { return true; }
};

// The sources of the two sides; a side without one is scanned here, by its folder.
struct TSideSources {
    std::shared_ptr<ISideSource> Left;
    std::shared_ptr<ISideSource> Right;
};

} // namespace velmora
