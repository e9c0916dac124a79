// The block copy (in the kernel, or through a buffer) and which side a copy error belongs to.
#include "engine/UWinFileCopy.h"

#include <cerrno>

namespace velmora {

namespace {

bool KernelCopyUnsupported(std::int64_t rc) {
    // Cross-device copies on older kernels, file systems and special files that lack it.
    return rc == -EXDEV || rc == -ENOSYS || rc == -EOPNOTSUPP || rc == -EINVAL || rc == -EBADF;
}

TFailSide SideOfCopyError(std::int64_t rc) {
    switch (-rc) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EROFS:
        return TFailSide::Destination;
    default:
        return TFailSide::Source;
    }
}

} // namespace

TWinFile::TWinFile(IFileOps& ops, int sourceFd, int destinationFd, std::int64_t size)
    : ops_(ops), source_(sourceFd), destination_(destinationFd), size_(size) {
    BlockCount = (size + kBlockSize - 1) / kBlockSize;
}

TCopyFailure TWinFile::CopyAll() {
    for (BlockNumber = 1; BlockNumber <= BlockCount; ++BlockNumber) {
        BlockLength = BlockNumber < BlockCount ? kBlockSize : size_ - (BlockCount - 1) * kBlockSize;
        if (kernelCopy_) {
            bool unsupported = false;
            const TCopyFailure failure = CopyBlockInKernel(unsupported);
            if (!unsupported) {
                if (failure)
                    return failure;
                continue;
            }
            kernelCopy_ = false;
        }
        if (const TCopyFailure failure = ReadBlock())
            return failure;
        if (const TCopyFailure failure = WriteBlock())
            return failure;
    }
    return {};
}

TCopyFailure TWinFile::CopyBlockInKernel(bool& unsupported) {
    std::int64_t done = 0;
    while (done < BlockLength) {
        const std::int64_t rc = ops_.CopyRange(source_, Offset() + done, destination_, Offset() + done,
                                               static_cast<std::size_t>(BlockLength - done));
        if (rc == 0 && done == 0 && BlockNumber == 1) {
            // Some file systems report nothing to copy rather than an error: read it instead.
            unsupported = true;
            return {};
        }
        if (rc < 0 && done == 0 && BlockNumber == 1 && KernelCopyUnsupported(rc)) {
            unsupported = true;
            return {};
        }
        if (rc == 0) // the source ended early: it changed under us
            return {TFailSide::Source, EIO};
        if (rc < 0) {
            if (rc == -EINTR)
                continue;
            return {SideOfCopyError(rc), static_cast<int>(-rc)};
        }
        done += rc;
    }
    return {};
}

TCopyFailure TWinFile::ReadBlock() {
    if (!buffer_)
        buffer_ = std::make_unique<char[]>(static_cast<std::size_t>(kBlockSize));
    std::int64_t done = 0;
    while (done < BlockLength) {
        const std::int64_t rc = ops_.ReadAt(source_, buffer_.get() + done,
                                            static_cast<std::size_t>(BlockLength - done), Offset() + done);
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
    while (done < BlockLength) {
        const std::int64_t rc = ops_.WriteAt(destination_, buffer_.get() + done,
                                             static_cast<std::size_t>(BlockLength - done), Offset() + done);
        if (rc <= 0)
            return {TFailSide::Destination, rc == 0 ? ENOSPC : static_cast<int>(-rc)};
        done += rc;
    }
    return {};
}

int ForceFolders(IFileOps& ops, std::string_view relative, std::string_view root) {
    for (std::size_t slash = relative.find('/', 1); slash != std::string_view::npos;
         slash = relative.find('/', slash + 1)) {
        std::string folder(root);
        folder.append(relative.substr(0, slash));
        const int rc = ops.MakeFolder(folder);
        if (rc == 0)
            continue;
        struct stat st {};
        if (rc == -EEXIST && ops.Lstat(folder, st) == 0 && S_ISDIR(st.st_mode))
            continue;
        return rc == -EEXIST ? -ENOTDIR : rc;
    }
    return 0;
}

std::int64_t FileSize64(IFileOps& ops, const std::string& path) {
    struct stat st {};
    if (ops.Lstat(path, st) != 0)
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

} // namespace velmora
