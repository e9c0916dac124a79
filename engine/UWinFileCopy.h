// SPDX-License-Identifier: GPL-3.0-or-later
// TWinFile: the copy of one file's bytes block by block; ForceFolders makes the folders on the way.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/UFileOps.h"

namespace velmora {

// The unit of copying and of memory per copy.
constexpr std::int64_t kBlockSize = 0x100000; // 1 MiB

// The copy of one file's bytes from an open source to an open destination, block by block.
// The kernel copies each block (copy_file_range, which shares blocks where the file system can);
// where it cannot, the block goes through one buffer of at most one block. A sparse source is
// copied by its data ranges only, so that its holes stay holes in the copy. A failure's error
// names the side it belongs to by its path: `sourcePath` for reading the source,
// `destinationPath` for writing the destination (both outlive the copy; neither is copied unless
// it fails).
class TWinFile {
public:
    TWinFile(IFileOps& ops, int sourceFd, int destinationFd, std::int64_t size, bool sparse,
             std::string_view sourcePath, std::string_view destinationPath);

    std::int64_t BlockNumber = 0; // the block in hand, from 1
    std::int64_t BlockCount = 0;  // size / 1 MiB rounded up; 0 for an empty file
    std::int64_t BlockLength = 0; // bytes in the block in hand

    // Copies every block in order and stops at the first failure.
    TStatus CopyAll();

    // The fallback path: a range of the block in hand into the buffer, and from the buffer to
    // the destination.
    TStatus ReadBlock();
    TStatus WriteBlock();

private:
    // How the kernel's copy of the range in hand went, short of a failure of a known side.
    enum class TKernelCopy {
        Done,
        Unsupported, // not here: every block goes through the buffer from now on
        EitherSide,  // an error of either side: the buffer's copy of the range tells which
    };
    TStatus CopyRange();
    TResult<TKernelCopy> CopyRangeInKernel();
    TError SourceError(int err) const { return SystemError(err, std::string(sourcePath_)); }
    TError DestinationError(int err) const { return SystemError(err, std::string(destinationPath_)); }
    // The next range of data in the block in hand from `from`; false when none is left.
    bool NextDataRange(std::int64_t from, std::int64_t blockEnd);
    std::int64_t Offset() const { return (BlockNumber - 1) * kBlockSize; }

    IFileOps& ops_;
    int source_;
    int destination_;
    std::int64_t size_;
    bool sparse_;
    std::string_view sourcePath_;
    std::string_view destinationPath_;
    std::int64_t dataStart_ = 0; // the next range of data known, [dataStart_, dataEnd_)
    std::int64_t dataEnd_ = -1;
    std::int64_t rangeStart_ = 0; // the range of the block in hand being copied
    std::int64_t rangeLength_ = 0;
    bool kernelCopy_ = true;
    bool firstRange_ = true;
    std::unique_ptr<char[]> buffer_;
};

// Creates, outermost first, the folders of `relative` (which begins with "/") below `root`:
// for "/sub/deep/x.txt" the folders root/sub and root/sub/deep. A folder that already exists is
// fine. New folders get `mode` and are added to `created` when given. Fails with the first folder
// that could not be made (ENOTDIR: a file in its place).
TStatus ForceFolders(IFileOps& ops, std::string_view relative, std::string_view root, mode_t mode = 0777,
                     std::vector<std::string>* created = nullptr);

} // namespace velmora
