// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Exclusive locks on the folders a run writes into, so that two runs never write one tree at once.
#include <atomic>
#include <string>
#include <vector>

#include "base/UResult.h"
#include "engine/UEngineEvents.h"

namespace velmora {

// The roots a job of this direction writes into: RightToLeft the left one, LeftToRight the right
// one, any other value both.
std::vector<std::string> RootsWrittenBy(const std::string& left, const std::string& right,
                                        std::int32_t syncDirection);

// flock on each root folder itself (nothing is created in it), taken in the order of device and
// inode so that two runs over the same roots in opposite directions cannot hold one each. A root
// held by another run is polled, never waited on in the kernel, so that a cancel ends the wait;
// so is a root whose "__FileSync__" holds a live lock file (ULockFile: a run over SFTP, which
// cannot flock it, writing there). Held until Release or the end of the object.
class TRootLocks {
public:
    TRootLocks() = default;
    ~TRootLocks() { Release(); }
    TRootLocks(const TRootLocks&) = delete;
    TRootLocks& operator=(const TRootLocks&) = delete;

    // Locks every root that exists. Tells `events` once per root that it waits for it, and of a
    // root whose file system cannot lock (the run goes on without that lock: a notice, not a
    // failure). Fails with ECANCELED, holding nothing, when `cancelled` turned true while waiting.
    TStatus Acquire(const std::vector<std::string>& roots, const std::atomic<bool>& cancelled,
                    IEngineEvents* events);
    void Release();

    // The handle of the locked folder `root` (as given to Acquire), which the run reaches its
    // files from; -1 when it is not held.
    int HandleOf(const std::string& root) const;

    // How long a wait sleeps between two tries.
    static constexpr int kPollMilliseconds = 100;

private:
    std::vector<int> held_;
    std::vector<std::string> heldRoots_; // the root of each handle in held_
};

} // namespace velmora
