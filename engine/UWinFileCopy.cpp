// SPDX-License-Identifier: GPL-3.0-or-later
// The block copy (in the kernel, or through a buffer) and which side a copy error belongs to.
#include "engine/UWinFileCopy.h"

#include <algorithm>
#include <cerrno>

namespace velmora {

namespace {

bool KernelCopyUnsupported(int err) {
    // Cross-device copies on older kernels, file systems and special files that lack it.
    return err == EXDEV || err == ENOSYS || err == EOPNOTSUPP || err == EINVAL || err == EBADF;
}

// The kernel's copy fails for either side; these errors can only be the destination's. For any
// other the range is copied once more through the buffer, whose read and write tell the sides
// apart.
bool DestinationsCopyError(int err) {
    switch (err) {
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

TWinFile::TWinFile(IFileOps& ops, int sourceFd, int destinationFd, std::int64_t size, bool sparse,
                   std::string_view sourcePath, std::string_view destinationPath)
    : ops_(ops), source_(sourceFd), destination_(destinationFd), size_(size), sparse_(sparse),
      sourcePath_(sourcePath), destinationPath_(destinationPath) {
    BlockCount = (size + kBlockSize - 1) / kBlockSize;
}

TStatus TWinFile::CopyAll() {
    for (BlockNumber = 1; BlockNumber <= BlockCount; ++BlockNumber) {
        BlockLength = BlockNumber < BlockCount ? kBlockSize : size_ - (BlockCount - 1) * kBlockSize;
        const std::int64_t blockEnd = Offset() + BlockLength;
        if (!sparse_) {
            rangeStart_ = Offset();
            rangeLength_ = BlockLength;
            if (TStatus copied = CopyRange(); !copied)
                return copied;
            continue;
        }
        for (std::int64_t from = Offset(); from < blockEnd && NextDataRange(from, blockEnd);
             from = rangeStart_ + rangeLength_)
            if (TStatus copied = CopyRange(); !copied)
                return copied;
    }
    if (sparse_) {
        // A trailing hole: the copy gets its length without blocks.
        if (const TStatus cut = ops_.Truncate(destination_, size_); !cut)
            return DestinationError(cut.Errno());
    }
    return {};
}

bool TWinFile::NextDataRange(std::int64_t from, std::int64_t blockEnd) {
    if (from >= dataEnd_) {
        const TResult<std::int64_t> data = ops_.SeekData(source_, from, false);
        if (data.Errno() == ENXIO) {
            dataStart_ = dataEnd_ = size_; // only a hole is left
            return false;
        }
        if (!data) {
            // The file system cannot tell: everything is data.
            dataStart_ = from;
            dataEnd_ = size_;
        } else {
            const TResult<std::int64_t> hole = ops_.SeekData(source_, *data, true);
            dataStart_ = *data;
            dataEnd_ = hole ? *hole : size_;
        }
    }
    rangeStart_ = std::max(from, dataStart_);
    if (rangeStart_ >= blockEnd)
        return false;
    rangeLength_ = std::min(dataEnd_, blockEnd) - rangeStart_;
    return true;
}

TStatus TWinFile::CopyRange() {
    if (kernelCopy_) {
        const TResult<TKernelCopy> kernel = CopyRangeInKernel();
        firstRange_ = false;
        if (!kernel)
            return kernel.Error();
        if (*kernel == TKernelCopy::Done)
            return {};
        if (*kernel == TKernelCopy::Unsupported)
            kernelCopy_ = false;
    }
    if (TStatus read = ReadBlock(); !read)
        return read;
    return WriteBlock();
}

TResult<TWinFile::TKernelCopy> TWinFile::CopyRangeInKernel() {
    std::int64_t done = 0;
    while (done < rangeLength_) {
        const TResult<std::int64_t> rc =
            ops_.CopyRange(source_, rangeStart_ + done, destination_, rangeStart_ + done,
                           static_cast<std::size_t>(rangeLength_ - done));
        if (rc && *rc == 0 && done == 0 && firstRange_) {
            // Some file systems report nothing to copy rather than an error: read it instead.
            return TKernelCopy::Unsupported;
        }
        if (!rc && done == 0 && firstRange_ && KernelCopyUnsupported(rc.Errno()))
            return TKernelCopy::Unsupported;
        if (rc && *rc == 0) // the source ended early: it changed under us
            return SourceError(EIO);
        if (!rc) {
            if (rc.Errno() == EINTR)
                continue;
            if (DestinationsCopyError(rc.Errno()))
                return DestinationError(rc.Errno());
            return TKernelCopy::EitherSide; // see the buffer's copy
        }
        done += *rc;
    }
    return TKernelCopy::Done;
}

TStatus TWinFile::ReadBlock() {
    if (!buffer_)
        buffer_ = std::make_unique<char[]>(static_cast<std::size_t>(kBlockSize));
    std::int64_t done = 0;
    while (done < rangeLength_) {
        const TResult<std::int64_t> rc = ops_.ReadAt(
            source_, buffer_.get() + done, static_cast<std::size_t>(rangeLength_ - done), rangeStart_ + done);
        if (!rc)
            return SourceError(rc.Errno());
        if (*rc == 0)
            return SourceError(EIO);
        done += *rc;
    }
    return {};
}

TStatus TWinFile::WriteBlock() {
    std::int64_t done = 0;
    while (done < rangeLength_) {
        const TResult<std::int64_t> rc =
            ops_.WriteAt(destination_, buffer_.get() + done, static_cast<std::size_t>(rangeLength_ - done),
                         rangeStart_ + done);
        if (!rc)
            return DestinationError(rc.Errno());
        if (*rc == 0)
            return DestinationError(ENOSPC);
        done += *rc;
    }
    return {};
}

TStatus ForceFolders(IFileOps& ops, std::string_view relative, std::string_view root, mode_t mode,
                     std::vector<std::string>* created) {
    for (std::size_t slash = relative.find('/', 1); slash != std::string_view::npos;
         slash = relative.find('/', slash + 1)) {
        std::string folder(root);
        folder.append(relative.substr(0, slash));
        TStatus made = ops.MakeFolder(folder, mode);
        if (made) {
            if (created)
                created->push_back(std::move(folder));
            continue;
        }
        if (made.Errno() != EEXIST)
            return made;
        if (const TResult<struct stat> st = ops.Lstat(folder); st && S_ISDIR(st->st_mode))
            continue;
        return SystemError(ENOTDIR, std::move(folder));
    }
    return {};
}

} // namespace velmora
