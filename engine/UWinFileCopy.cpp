// SPDX-License-Identifier: GPL-3.0-or-later
// The block copy (in the kernel, or through a buffer) and which side a copy error belongs to.
#include "engine/UWinFileCopy.h"

#include <algorithm>
#include <cerrno>

namespace velmora {

namespace {

bool KernelCopyUnsupported(std::int64_t rc) {
    // Cross-device copies on older kernels, file systems and special files that lack it.
    return rc == -EXDEV || rc == -ENOSYS || rc == -EOPNOTSUPP || rc == -EINVAL || rc == -EBADF;
}

// The kernel's copy fails for either side; these errors can only be the destination's. For any
// other the range is copied once more through the buffer, whose read and write tell the sides
// apart.
bool DestinationsCopyError(std::int64_t rc) {
    switch (-rc) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EROFS:
        return true;
    default:
        return false;
    }
}

} // namespace

TWinFile::TWinFile(IFileOps& ops, int sourceFd, int destinationFd, std::int64_t size, bool sparse)
    : ops_(ops), source_(sourceFd), destination_(destinationFd), size_(size), sparse_(sparse) {
    BlockCount = (size + kBlockSize - 1) / kBlockSize;
}

TCopyFailure TWinFile::CopyAll() {
    for (BlockNumber = 1; BlockNumber <= BlockCount; ++BlockNumber) {
        BlockLength = BlockNumber < BlockCount ? kBlockSize : size_ - (BlockCount - 1) * kBlockSize;
        const std::int64_t blockEnd = Offset() + BlockLength;
        if (!sparse_) {
            rangeStart_ = Offset();
            rangeLength_ = BlockLength;
            if (const TCopyFailure failure = CopyRange())
                return failure;
            continue;
        }
        for (std::int64_t from = Offset(); from < blockEnd && NextDataRange(from, blockEnd);
             from = rangeStart_ + rangeLength_)
            if (const TCopyFailure failure = CopyRange())
                return failure;
    }
    if (sparse_) {
        // A trailing hole: the copy gets its length without blocks.
        if (const int rc = ops_.Truncate(destination_, size_); rc != 0)
            return {TFailSide::Destination, -rc};
    }
    return {};
}

bool TWinFile::NextDataRange(std::int64_t from, std::int64_t blockEnd) {
    if (from >= dataEnd_) {
        const std::int64_t data = ops_.SeekData(source_, from, false);
        if (data == -ENXIO) {
            dataStart_ = dataEnd_ = size_; // only a hole is left
            return false;
        }
        if (data < 0) {
            // The file system cannot tell: everything is data.
            dataStart_ = from;
            dataEnd_ = size_;
        } else {
            const std::int64_t hole = ops_.SeekData(source_, data, true);
            dataStart_ = data;
            dataEnd_ = hole < 0 ? size_ : hole;
        }
    }
    rangeStart_ = std::max(from, dataStart_);
    if (rangeStart_ >= blockEnd)
        return false;
    rangeLength_ = std::min(dataEnd_, blockEnd) - rangeStart_;
    return true;
}

TCopyFailure TWinFile::CopyRange() {
    if (kernelCopy_) {
        bool unsupported = false;
        const TCopyFailure failure = CopyRangeInKernel(unsupported);
        firstRange_ = false;
        if (!unsupported && failure.side != TFailSide::None)
            return failure;
        if (!unsupported && failure.error == 0)
            return {};
        if (unsupported)
            kernelCopy_ = false;
    }
    if (const TCopyFailure failure = ReadBlock())
        return failure;
    return WriteBlock();
}

TCopyFailure TWinFile::CopyRangeInKernel(bool& unsupported) {
    std::int64_t done = 0;
    while (done < rangeLength_) {
        const std::int64_t rc = ops_.CopyRange(source_, rangeStart_ + done, destination_, rangeStart_ + done,
                                               static_cast<std::size_t>(rangeLength_ - done));
        if (rc == 0 && done == 0 && firstRange_) {
            // Some file systems report nothing to copy rather than an error: read it instead.
            unsupported = true;
            return {};
        }
        if (rc < 0 && done == 0 && firstRange_ && KernelCopyUnsupported(rc)) {
            unsupported = true;
            return {};
        }
        if (rc == 0) // the source ended early: it changed under us
            return {TFailSide::Source, EIO};
        if (rc < 0) {
            if (rc == -EINTR)
                continue;
            if (DestinationsCopyError(rc))
                return {TFailSide::Destination, static_cast<int>(-rc)};
            return {TFailSide::None, static_cast<int>(-rc)}; // either side: see the buffer's copy
        }
        done += rc;
    }
    return {};
}

TCopyFailure TWinFile::ReadBlock() {
    if (!buffer_)
        buffer_ = std::make_unique<char[]>(static_cast<std::size_t>(kBlockSize));
    std::int64_t done = 0;
    while (done < rangeLength_) {
        const std::int64_t rc = ops_.ReadAt(
            source_, buffer_.get() + done, static_cast<std::size_t>(rangeLength_ - done), rangeStart_ + done);
        if (rc == 0)
            return {TFailSide::Source, EIO};
        if (rc < 0)
            return {TFailSide::Source, static_cast<int>(-rc)};
        done += rc;
    }
    return {};
}

TCopyFailure TWinFile::WriteBlock() {
    std::int64_t done = 0;
    while (done < rangeLength_) {
        const std::int64_t rc =
            ops_.WriteAt(destination_, buffer_.get() + done, static_cast<std::size_t>(rangeLength_ - done),
                         rangeStart_ + done);
        if (rc <= 0)
            return {TFailSide::Destination, rc == 0 ? ENOSPC : static_cast<int>(-rc)};
        done += rc;
    }
    return {};
}

int ForceFolders(IFileOps& ops, std::string_view relative, std::string_view root, mode_t mode,
                 std::vector<std::string>* created) {
    for (std::size_t slash = relative.find('/', 1); slash != std::string_view::npos;
         slash = relative.find('/', slash + 1)) {
        std::string folder(root);
        folder.append(relative.substr(0, slash));
        const int rc = ops.MakeFolder(folder, mode);
        if (rc == 0) {
            if (created)
                created->push_back(std::move(folder));
            continue;
        }
        struct stat st {};
        if (rc == -EEXIST && ops.Lstat(folder, st) == 0 && S_ISDIR(st.st_mode))
            continue;
        return rc == -EEXIST ? -ENOTDIR : rc;
    }
    return 0;
}

} // namespace velmora
