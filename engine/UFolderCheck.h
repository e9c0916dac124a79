// SPDX-License-Identifier: GPL-3.0-or-later
// The check of a job's two folder paths before an analysis, and the log lines of its failures.
#pragma once
#include <string>

#include "base/UResult.h"
#include "jobs/UTSyncTask.h"

namespace velmora {

// Result of the folder check made before an analysis starts.
enum TFolderCheck : int {
    FoldersOk = 0,
    FoldersSame = 1,     // "Left and right folders are the same"
    FoldersNested = 2,   // "Cannot Analyze nested folders."
    FoldersEmpty = 3,    // "Folders is empty."
    SideNotLocal = 4,    // a side whose DeviceType is not 1 (a local folder)
    DirectionUnknown = 5 // a SyncDirection other than 0, 1 and 2
};

// Checks the two folder paths of a job as text: an empty path (after trimming blanks), then
// the same text, then one path inside the other.
TFolderCheck CheckFolders(const std::string& left, const std::string& right);

// Checks two existing folders by what they are on disk, through the paths as the scan trims
// them: FoldersSame when both are one folder, FoldersNested when one lies inside the other
// (found from the device and inode of each real ancestor, so links along either path do not
// hide it), otherwise FoldersOk (also when either cannot be opened: reachability tells).
TFolderCheck CheckRealFolders(const std::string& left, const std::string& right);

// The check made before a job is analysed or synchronised: the text check of its two paths,
// then both sides local folders, then a known direction, then the folders on disk. A job that
// fails it is not run at all; the error's text is the log line.
TStatus CheckJob(const TSyncTask& job);

// The log line of a failed check; empty for FoldersOk. CheckJob's message names the side or
// the value for SideNotLocal and DirectionUnknown.
const char* FolderCheckMessage(TFolderCheck result);

// The log line of an unreachable side (1 left, otherwise right).
const char* UnreachableMessage(int side);

} // namespace velmora
