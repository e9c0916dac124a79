// SPDX-License-Identifier: GPL-3.0-or-later
// TCopyScheduler: copies rows on a few threads in display order while the caller collects in that
// order.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/URowCopy.h"

namespace velmora {

// Copies the file rows of a run on a few threads, taking rows strictly in display order, while
// the caller collects the outcomes in the same order. Copy threads take the next row themselves
// and run at most `window` rows ahead of the one collected, so that a thread seldom waits and
// is seldom woken. A row is started once a thread has taken it; when the decision for the next
// row is to stop (a cancel), no later row is ever taken, and every row taken is still copied.
class TCopyScheduler {
public:
    struct TTake {
        enum { Copy, Skip, Stop } What = Skip;
        TCopyRequest Request;
    };
    // Decides for the row with that ordinal; runs under the scheduler's lock, in ordinal order.
    using TDecide = std::function<TTake(std::size_t ordinal)>;
    using TCopy = std::function<TCopyOutcome(const TCopyRequest&)>;

    // A row's outcome as it is collected.
    struct TCollected {
        bool Copied = false; // false: the row had nothing to do
        TCopyRequest Request;
        TCopyOutcome Outcome;
    };

    TCopyScheduler(std::size_t rows, unsigned threads, std::size_t window, TDecide decide, TCopy copy);
    ~TCopyScheduler(); // stops taking rows, lets the copies in hand finish, joins
    TCopyScheduler(const TCopyScheduler&) = delete;
    TCopyScheduler& operator=(const TCopyScheduler&) = delete;

    // Waits for the row with that ordinal (called for 0, 1, 2 ... in turn, each call once the
    // previous row is reported). Fails (ECANCELED) when the row was never started because the
    // run stopped before it.
    velmora::TResult<TCollected> Collect(std::size_t ordinal);

private:
    struct TSlot {
        bool done = false;
        TCollected result;
    };
    void Work();

    const std::size_t window_;
    TDecide decide_;
    TCopy copy_;

    std::mutex lock_;
    std::condition_variable collectorWake_;
    std::condition_variable workersWake_;
    std::vector<TSlot> slots_;  // ring of `window_` slots
    std::size_t next_ = 0;      // the next ordinal to take
    std::size_t stopAt_;        // no ordinal from here on is taken
    std::size_t collected_ = 0; // ordinals below are reported: their slots are free
    std::size_t waitingFor_ = static_cast<std::size_t>(-1);
    std::size_t workersWaiting_ = 0;
    bool closing_ = false;
    std::vector<std::jthread> threads_;
};

} // namespace velmora
