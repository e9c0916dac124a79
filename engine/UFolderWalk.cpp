// SPDX-License-Identifier: GPL-3.0-or-later
// The walk below a root's handle: openat2 where it can, name by name where it cannot, and the
// cache of open folders.
#include "engine/UFolderWalk.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/URowCopy.h"

namespace velmora {

namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Cleared once the kernel or a sandbox has refused openat2: the walk goes name by name from then on.
std::atomic<bool> openat2Works{true};

bool PlainName(std::string_view name) {
    return !name.empty() && name != "." && name != "..";
}

TResult<int> OpenAt2(int base, const std::string& relative) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(kFolderFlags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long rc;
    do {
        rc = ::syscall(SYS_openat2, base, relative.c_str(), &how, sizeof how);
    } while (rc < 0 && (errno == EINTR || errno == EAGAIN));
    if (rc < 0)
        return SystemError(errno);
    return static_cast<int>(rc);
}

// Why the name `name` in `folder` could not be opened as a folder (errno `err`): the errno value
// of a link (ELOOP), of a file (ENOTDIR), or `err`.
int WhyNotFolder(int folder, const std::string& name, int err) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return err;
    if (S_ISLNK(st.st_mode))
        return ELOOP;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    return err;
}

} // namespace

void AllowOpenat2(bool allowed) {
    openat2Works.store(allowed);
}

TFolderHandle::~TFolderHandle() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::string_view FolderPart(std::string_view relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
}

std::string_view NamePart(std::string_view relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

std::string RelativeBelow(const std::string& path, const std::string& root) {
    std::size_t start = root.size();
    while (start < path.size() && path[start] == '/')
        ++start; // a root written with a separator at its end gives rows with two
    return path.substr(start);
}

TResult<int> OpenFolderBeneath(int base, std::string_view relative) {
    if (relative.empty()) {
        const int fd = ::openat(base, ".", kFolderFlags);
        if (fd < 0)
            return SystemError(errno);
        return fd;
    }
    const std::string path(relative);
    if (openat2Works.load(std::memory_order_relaxed)) {
        TResult<int> fd = OpenAt2(base, path);
        const int err = fd.Errno();
        if (err == ENOSYS || err == EPERM || err == EINVAL || err == E2BIG)
            openat2Works.store(false, std::memory_order_relaxed);
        else if (err == EXDEV)
            return SystemError(EINVAL); // a ".." that would leave the base
        else if (err != ELOOP && err != ENOTDIR)
            return fd;
        // A link or a file on the way: name by name, to tell which.
    }
    int current = base;
    std::size_t start = 0;
    for (;;) {
        const auto slash = relative.find('/', start);
        const std::string name(
            relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (!PlainName(name)) {
            if (current != base)
                ::close(current);
            return SystemError(EINVAL);
        }
        const int next = ::openat(current, name.c_str(), kFolderFlags);
        const int why = next >= 0 ? 0 : WhyNotFolder(current, name, errno);
        if (current != base)
            ::close(current);
        if (next < 0)
            return SystemError(why);
        if (slash == std::string_view::npos)
            return next;
        current = next;
        start = slash + 1;
    }
}

TFolderWalk::TFolderWalk(std::string root, TResult<int> rootFd, std::size_t capacity)
    : root_(std::move(root)), rootHandle_(rootFd ? std::make_shared<TFolderHandle>(*rootFd) : nullptr),
      rootError_(rootFd ? TError{} : SystemError(rootFd.Errno(), root_)),
      capacity_(capacity == 0 ? 1 : capacity) {}

TResult<int> TFolderWalk::OpenRoot(const std::string& root) {
    const int fd = ::open(root.empty() ? "/" : root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno; // before the path's copy can change it
        return SystemError(err, root);
    }
    return fd;
}

std::string TFolderWalk::PathOf(std::string_view relative) const {
    std::string path = root_;
    if (!relative.empty()) {
        path += '/';
        path += relative;
    }
    return path;
}

TFolderRef TFolderWalk::Cached(const std::string& relative) {
    std::shared_lock lock(lock_);
    const auto found = folders_.find(relative);
    if (found == folders_.end())
        return nullptr;
    // The clock moves only when a folder is kept: a hit writes its entry only when that changes.
    const std::uint64_t now = clock_.load(std::memory_order_relaxed);
    if (found->second->used.load(std::memory_order_relaxed) != now)
        found->second->used.store(now, std::memory_order_relaxed);
    return found->second->folder;
}

void TFolderWalk::Keep(const std::string& relative, const TFolderRef& folder) {
    std::unique_lock lock(lock_);
    auto kept = std::make_unique<TKept>();
    kept->folder = folder;
    kept->used.store(clock_.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (!folders_.emplace(relative, std::move(kept)).second || folders_.size() <= capacity_)
        return;
    // Full: the folder used least recently goes (its handle stays open while copies hold it).
    auto oldest = folders_.begin();
    for (auto it = folders_.begin(); it != folders_.end(); ++it)
        if (it->second->used.load(std::memory_order_relaxed) <
            oldest->second->used.load(std::memory_order_relaxed))
            oldest = it;
    folders_.erase(oldest);
}

TResult<TFolderRef> TFolderWalk::Folder(std::string_view relative, IFileOps* ops, mode_t mode,
                                        std::vector<std::string>* created) {
    if (!rootHandle_)
        return rootError_;
    if (relative.empty())
        return rootHandle_;
    const std::string wanted(relative);
    if (TFolderRef folder = Cached(wanted))
        return folder;

    // From the deepest folder on the way that is open already.
    TFolderRef base = rootHandle_;
    std::size_t done = 0; // the length of `wanted` that `base` stands for
    for (auto slash = wanted.rfind('/'); slash != std::string::npos && slash > 0;
         slash = wanted.rfind('/', slash - 1)) {
        if (TFolderRef folder = Cached(wanted.substr(0, slash))) {
            base = folder;
            done = slash + 1;
            break;
        }
    }
    const TResult<int> fd = OpenFolderBeneath(base->Fd(), relative.substr(done));
    if (fd) {
        auto folder = std::make_shared<const TFolderHandle>(*fd);
        Keep(wanted, folder);
        return TFolderRef(std::move(folder));
    }
    if (fd.Errno() == EINVAL)
        return SystemError(EINVAL, PathOf(relative));

    // Name by name, to make what is missing and to tell which name stopped the walk.
    while (done < wanted.size()) {
        const auto slash = wanted.find('/', done);
        const std::size_t end = slash == std::string::npos ? wanted.size() : slash;
        const std::string name = wanted.substr(done, end - done);
        const std::string prefix = wanted.substr(0, end);
        if (!PlainName(name))
            return SystemError(EINVAL, PathOf(prefix));
        int next = ::openat(base->Fd(), name.c_str(), kFolderFlags);
        if (next < 0 && errno == ENOENT && ops) {
            TStatus made = ops->MakeFolder(TAt(base->Fd(), name, PathOf(prefix)), mode);
            if (made && created)
                created->push_back(prefix);
            if (!made && made.Errno() != EEXIST)
                return std::move(made).Error();
            next = ::openat(base->Fd(), name.c_str(), kFolderFlags);
        }
        if (next < 0) {
            const int why = WhyNotFolder(base->Fd(), name, errno);
            return SystemError(why, PathOf(prefix));
        }
        base = std::make_shared<const TFolderHandle>(next);
        Keep(prefix, base);
        done = end + 1;
    }
    return base;
}

TResult<TBeneathEntry> OpenEntryBeneath(const std::string& root, const std::string& path, int rootFd) {
    const std::string base = TRowCopier::NormalizeRoot(root);
    if (path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0 || path[base.size()] != '/')
        return SystemError(EINVAL, path);
    const std::string relative = RelativeBelow(path, base);
    const int given = rootFd >= 0 ? ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0) : -1;
    TBeneathEntry entry;
    entry.walk = std::make_unique<TFolderWalk>(
        base, given >= 0 ? TResult<int>(given) : TFolderWalk::OpenRoot(base), 4);
    TResult<TFolderRef> folder = entry.walk->Folder(FolderPart(relative));
    if (!folder)
        return std::move(folder).Error();
    entry.folder = std::move(*folder);
    const std::string name(NamePart(relative));
    if (name.empty() || name == "." || name == "..")
        return SystemError(EINVAL, path);
    entry.at = TAt(entry.folder->Fd(), name, path);
    return entry;
}

} // namespace velmora
