// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a synchronisation keeps the previous version of a file it replaces, putting such a
// version back, and a result row brought in line with its files after a user's command.
#include <string>

#include "engine/UFileOps.h"
#include "engine/UItemData.h"

namespace velmora {

// root + "/__Save__" + the path below root; EINVAL when the path does not lie below the root.
// The synchronisation saves replaced files there, and the item commands look for them there.
TResult<std::string> PreviousVersionPath(const std::string& root, const std::string& path);

// Puts the saved version in the file's place and the file in the saved version's place, in one
// step where the file system can (RENAME_EXCHANGE); elsewhere through a reserved temporary name
// and moves that never replace an existing file, rolled back on a failure: a failure leaves both
// files where they were.
TStatus SwapWithPreviousVersion(const TAt& path, const TAt& savedPath);
// The same through three moves only (what a file system without the one-step swap gets).
TStatus SwapWithPreviousVersionByMoves(const TAt& path, const TAt& savedPath);
// Puts the saved version back in the file's place: swapped with the file, or, when the file is
// gone, moved there (never over a file that has appeared meanwhile). Refused (EISDIR) unless
// the file is missing, a regular file or a link, and the saved version a regular file or a link:
// a folder is never swapped into "__Save__". A failure changes nothing.
TStatus RestorePreviousVersion(const TAt& path, const TAt& savedPath);

// The restore the item menu runs for `path`, a file below `root`: the root's lock taken as a run
// takes it (EBUSY when a run holds it: nobody waits), both entries reached from the root's
// handle without following a link (ELOOP, the error's path the link's), then
// RestorePreviousVersion.
TStatus RestorePreviousVersionBelow(const std::string& root, const std::string& path);

// Sizes, times and attributes of both sides read from the disk (a side whose file is gone gets
// size and time 0 and an empty path), the code from them, and the action off: what the user just
// did is never undone by the next synchronisation.
void RefreshRowFromFiles(TItemData& row);

} // namespace velmora
