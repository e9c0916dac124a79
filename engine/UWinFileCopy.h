// TWinFile: the copy of one file's bytes block by block; ForceFolders makes the folders on the way.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/UFileOps.h"

namespace velmora {

// The unit of copying and of memory per copy.
constexpr std::int64_t kBlockSize = 0x100000; // 1 MiB

// Where a copy failed: reading the source or writing the destination.
enum class TFailSide { None, Source, Destination };

struct TCopyFailure {
    TFailSide side = TFailSide::None;
    int error = 0; // errno value
    explicit operator bool() const { return side != TFailSide::None; }
};

// The copy of one file's bytes from an open source to an open destination, block by block.
// The kernel copies each block (copy_file_range, which shares blocks where the file system can);
// where it cannot, the block goes through one buffer of at most one block.
class TWinFile {
public:
    TWinFile(IFileOps& ops, int sourceFd, int destinationFd, std::int64_t size);

    std::int64_t BlockNumber = 0; // the block in hand, from 1
    std::int64_t BlockCount = 0;  // size / 1 MiB rounded up; 0 for an empty file
    std::int64_t BlockLength = 0; // bytes in the block in hand

    // Copies every block in order and stops at the first failure.
    TCopyFailure CopyAll();

    // The fallback path: one block into the buffer, and from the buffer to the destination.
    TCopyFailure ReadBlock();
    TCopyFailure WriteBlock();

private:
    TCopyFailure CopyBlockInKernel(bool& unsupported);
    std::int64_t Offset() const { return (BlockNumber - 1) * kBlockSize; }

    IFileOps& ops_;
    int source_;
    int destination_;
    std::int64_t size_;
    bool kernelCopy_ = true;
    std::unique_ptr<char[]> buffer_;
};

// Creates, outermost first, the folders of `relative` (which begins with "/") below `root`:
// for "/sub/deep/x.txt" the folders root/sub and root/sub/deep. A folder that already exists is
// fine. Returns 0, or -errno of the first folder that could not be made.
int ForceFolders(IFileOps& ops, std::string_view relative, std::string_view root);

// Size in bytes of the file at `path` (the entry itself, links not followed), or -1 when none.
std::int64_t FileSize64(IFileOps& ops, const std::string& path);

} // namespace velmora
