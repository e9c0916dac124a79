// SPDX-License-Identifier: GPL-3.0-or-later
// How many threads a worker spreads its work over: the scan threads and the copy threads.
#pragma once
#include <algorithm>
#include <thread>

namespace velmora {

// `asked` when it is set; for 0, one per processor, at most 8 (more only add contention on the
// disk and the locks).
inline unsigned WorkerThreads(unsigned asked) {
    return asked > 0 ? asked : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

} // namespace velmora
