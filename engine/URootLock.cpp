// SPDX-License-Identifier: GPL-3.0-or-later
// The locks on the folders a run writes into: which roots, in which order, and the wait.
#include "engine/URootLock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "engine/UFileOps.h"
#include "engine/UItemData.h"
#include "engine/ULockFile.h"

namespace velmora {

std::vector<std::string> RootsWrittenBy(const std::string& left, const std::string& right,
                                        std::int32_t syncDirection) {
    if (syncDirection == RightToLeft)
        return {left};
    if (syncDirection == LeftToRight)
        return {right};
    return {left, right};
}

namespace {

struct TOpenRoot {
    std::string path;
    int fd;
    dev_t dev;
    ino_t ino;
};

TStatus TryFlock(int fd) {
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return SystemError(errno);
    return {};
}

} // namespace

TStatus TRootLocks::Acquire(const std::vector<std::string>& roots, const std::atomic<bool>& cancelled,
                            IEngineEvents* events) {
    Release();
    std::vector<TOpenRoot> open;
    for (const std::string& root : roots) {
        const int fd = ::open(root.empty() ? "/" : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0)
            continue; // unreachable: the analysis says so
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            continue;
        }
        open.push_back({root, fd, st.st_dev, st.st_ino});
    }
    std::sort(open.begin(), open.end(), [](const TOpenRoot& a, const TOpenRoot& b) {
        return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino;
    });
    bool stopped = false;
    for (std::size_t i = 0; i < open.size(); ++i) {
        TOpenRoot& root = open[i];
        // One folder given twice is locked once: a second open of it would wait for the first.
        const bool again = i > 0 && open[i - 1].dev == root.dev && open[i - 1].ino == root.ino;
        if (again || stopped) {
            ::close(root.fd);
            continue;
        }
        bool told = false;
        std::optional<TLockHere> here; // looked up once a lock file is there
        TLockWatch watch;
        for (;;) {
            const TStatus locked = TryFlock(root.fd);
            // A run over SFTP, which cannot flock this folder, says so in its "__FileSync__":
            // this run waits while that lock file is live, holding the flock meanwhile.
            if (const std::optional<TLockSight> sight = locked ? ReadLockFileAt(root.fd) : std::nullopt;
                sight && watch.Live(sight, static_cast<std::int64_t>(std::time(nullptr)),
                                    here ? *here : *(here = LockHereNow()))) {
                if (cancelled.load()) {
                    ::close(root.fd); // the flock goes with it
                    stopped = true;
                    break;
                }
                if (!told && events)
                    events->WaitingForRoot(root.path);
                told = true;
                // Polled with the flock released, so that a run that holds the lock file and
                // wants the flock too (a far run reaching this folder through the helper) is
                // never stopped by this one.
                (void)::flock(root.fd, LOCK_UN);
                std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
                continue;
            }
            if (locked) {
                held_.push_back(root.fd);
                heldRoots_.push_back(root.path);
                break;
            }
            if (locked.Errno() != EWOULDBLOCK) {
                if (events)
                    events->RootNotLocked(root.path, ErrorText(locked.Errno()));
                ::close(root.fd);
                break;
            }
            if (cancelled.load()) {
                ::close(root.fd);
                stopped = true;
                break;
            }
            if (!told && events)
                events->WaitingForRoot(root.path);
            told = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
        }
    }
    if (stopped) {
        Release();
        return SystemError(ECANCELED);
    }
    return {};
}

void TRootLocks::Release() {
    for (const int fd : held_)
        ::close(fd); // the lock goes with the descriptor
    held_.clear();
    heldRoots_.clear();
}

int TRootLocks::HandleOf(const std::string& root) const {
    for (std::size_t i = 0; i < held_.size(); ++i)
        if (heldRoots_[i] == root)
            return held_[i];
    return -1;
}

} // namespace velmora
