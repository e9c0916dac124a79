// SPDX-License-Identifier: GPL-3.0-or-later
// Row building: a comparison result into the rows of the All or the Changes view.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/UFileStructure.h"
#include "engine/UItemData.h"
#include "jobs/UTSyncTask.h"

namespace velmora {

// The two views of the result tree.
enum TRowView : int { ViewAll = -1, ViewChanges = 0 };

// Fills `root` as the root row of a job's result tree (its children cleared): Kind 1, the
// job's name, the circling arrows and the two outline arrows.
void ResetTree(TItemNode& root, const TSyncTask& job);

struct TRowBuildOptions {
    int View = ViewChanges;
    // Which copies a job keeps: its SyncDirection (0 two-way; 2 left to right; 1 right to left).
    std::int32_t SyncDirection = 0;
    // Polled before every row; null builds everything.
    const std::atomic<bool>* Cancelled = nullptr;
    // The Item column's image of a file row; none gives the document image.
    std::function<std::int32_t(const std::string& name)> FileTypeIcon;
    // Called after each file row added (the window advances its progress bar).
    std::function<void()> FileRowAdded;
};

// Adds under `node` the rows of the children of the result row `result`, in order, for the
// chosen view, each file row with the default action of its code. Returns the number of file
// rows added.
//  - File rows: kept when their code is greater than the view (the Changes view drops code 0).
//  - Folder rows: the All view keeps a folder with files below it, the Changes view one with
//    changes below it; the folder's own code plays no part.
//  - A one-way job keeps only the file rows that copy its way (direction 2: codes 1 and 4,
//    direction 1: codes 2 and 3, and code 0 in the All view) and the folders that keep any.
std::int32_t BuildRows(TItemNode& node, const TFileAttri& result, const TRowBuildOptions& options);

// Turns the rows of the Changes view below `node` (built from `result`) into those of the All view
// by adding, in their places, the rows only the All view keeps. The rows already there stay the
// same rows, with the actions chosen on them. Returns the number of file rows added.
std::int32_t AddAllViewRows(TItemNode& node, const TFileAttri& result, const TRowBuildOptions& options);

} // namespace velmora
