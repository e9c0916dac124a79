// Reading a whole file, and replacing one atomically (temporary file, fsync, rename).
#pragma once
#include <string>
#include <string_view>
#include <sys/types.h>

namespace velmora {

// Whole-file reading and atomic replacement.

enum class TReadStatus {
    Ok,
    NoFile,    // nothing of that name
    Unreadable // it exists but cannot be read (no permission, a folder, an I/O error)
};

struct TFileBytes {
    TReadStatus status = TReadStatus::Ok;
    std::string bytes;
};

TFileBytes ReadWholeFile(const std::string& path);

// Replaces the file at `path` with `bytes` so that the path names either the old file or the whole
// new one, whatever happens: the bytes go to a temporary file in the same folder, which is flushed
// to disk, given `mode` and renamed over the old file; then the folder is flushed. On failure the
// old file is untouched and no temporary file is left.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes, mode_t mode);

} // namespace velmora
