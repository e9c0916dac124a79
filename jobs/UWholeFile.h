// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a whole file, and replacing one atomically (temporary file, fsync, rename).
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace velmora {

// Whole-file reading and atomic replacement.

enum class TReadStatus {
    Ok,
    NoFile,    // nothing of that name
    Unreadable // it exists but cannot be read: no permission, not a regular file, too large, an I/O error
};

struct TFileBytes {
    TReadStatus status = TReadStatus::Ok;
    std::string bytes;
    std::string reason; // why it could not be read, for the user (Unreadable only)
};

// Job lists are small; a larger file is refused before any of it is read.
constexpr std::size_t kMaxWholeFileBytes = 64 * 1024 * 1024;

// Reads a regular file of at most `maxBytes`. The open never blocks (a FIFO, a device), and a
// folder, a FIFO or a device is refused without reading from it.
TFileBytes ReadWholeFile(const std::string& path, std::size_t maxBytes = kMaxWholeFileBytes);

// Replaces the file at `path` with `bytes` so that the path names either the old file or the whole
// new one, whatever happens: the bytes go to a temporary file in the same folder, which is flushed
// to disk, given `mode` and renamed over the old file; then the folder is flushed. On failure the
// old file is untouched and no temporary file is left.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode);

// The file that `path` names once every symbolic link on its last component is followed (a link
// may lead to another); the path itself when it is no link. A link to nothing gives the path it
// points at. Nothing when the links loop or cannot be read.
std::optional<std::string> FollowLinks(const std::string& path);

enum class TWritable {
    Yes,      // it may be written, or it does not exist yet
    ReadOnly, // its owner's write bit is off: it is protected, whoever runs the program
    No        // this user may not write it (or it cannot be examined)
};
TWritable CheckWritable(const std::string& path);

} // namespace velmora
