// SPDX-License-Identifier: GPL-3.0-or-later
// The folder scan: a side's folder into a tree of TFileAttri, on one thread or spread over several.
#pragma once
#include <cstdint>
#include <string>

#include "engine/UFileOper.h"
#include "engine/UFileStructure.h"
#include "engine/UFolderLister.h"
#include "jobs/UTFolderSource.h"

namespace velmora {

// Names left out of every synchronised tree, file or folder, at every depth.
inline constexpr const char* kTagFolderSync = "__FileSync__";
inline constexpr const char* kTagFolderSave = "__Save__";

// True when the side's folder path, trimmed as the scan trims it, names an existing folder (a
// link to one counts).
bool FolderReachable(const TFolderSource& side);

// The folder prefix of a stored path: blanks and control characters trimmed at both ends,
// then a trailing "/" added when it has none.
std::string FolderPrefixOf(const std::string& path);

// The scans below list every folder they reach; a folder that cannot be read (no permission,
// a path too long ...) stays without children and, when `unreadable` is given, is added to it.

// Scans the side's folder into root (a fresh node) and sets root.FileCount.
void ScanSide(const TFolderSource& side, TFileAttri& root, const TBeenTortured& filter,
              TUnreadableFolders* unreadable = nullptr);

// Scans the folder at path into parent's children, recursively, on the calling thread;
// returns the number of files below parent that passed the filters.
std::int32_t ScanFolder(const std::string& path, TFileAttri& parent, const TBeenTortured& filter,
                        TUnreadableFolders* unreadable = nullptr);

// Scans the two sides at the same time, folders spread over up to `threads` workers; a
// side given as null is left an empty root. Gives the same trees as ScanSide on each side.
void ScanSides(const TFolderSource* left, TFileAttri& leftRoot, const TFolderSource* right,
               TFileAttri& rightRoot, const TBeenTortured& filter, unsigned threads,
               TUnreadableFolders* unreadable = nullptr);

} // namespace velmora
