// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a whole file, and replacing one atomically (temporary file, fsync, rename).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/UResult.h"

namespace velmora {

// Whole-file reading and atomic replacement.

// Job lists are small; a larger file is refused before any of it is read.
constexpr std::size_t kMaxWholeFileBytes = 64 * 1024 * 1024;

// Reads a regular file of at most `maxBytes`. The open never blocks (a FIFO, a device), and a
// folder, a FIFO or a device is refused without reading from it. The error: ENOENT (and no text)
// when nothing has that name; otherwise the file exists but cannot be read (no permission, not a
// regular file, too large, an I/O error), and the text says why, for the user ("it is a folder").
TResult<std::string> ReadWholeFile(const std::string& path, std::size_t maxBytes = kMaxWholeFileBytes);

// Replaces the file at `path` with `bytes` so that the path names either the old file or the whole
// new one, whatever happens: the bytes go to a temporary file in the same folder, which is flushed
// to disk, given `mode` and renamed over the old file; then the folder is flushed. On failure the
// old file is untouched and no temporary file is left; errno still holds the error's value.
TStatus ReplaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode);

// The file that `path` names once every symbolic link on its last component is followed (a link
// may lead to another); the path itself when it is no link. A link to nothing gives the path it
// points at. The error when the links loop (ELOOP) or cannot be read.
TResult<std::string> FollowLinks(const std::string& path);

enum class TWritable {
    Yes,      // it may be written, or it does not exist yet
    ReadOnly, // its owner's write bit is off: it is protected, whoever runs the program
    No        // this user may not write it (or it cannot be examined)
};
TWritable CheckWritable(const std::string& path);

} // namespace velmora
