// SPDX-License-Identifier: GPL-3.0-or-later
// The copy scheduler's take, copy and collect steps under one lock.
#include "engine/UCopyScheduler.h"

#include <algorithm>
#include <cerrno>

namespace velmora {

TCopyScheduler::TCopyScheduler(std::size_t rows, unsigned threads, std::size_t window, TDecide decide,
                               TCopy copy)
    : window_(std::max<std::size_t>(window, 1)), decide_(std::move(decide)), copy_(std::move(copy)),
      slots_(window_), stopAt_(rows) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this] { Work(); });
}

TCopyScheduler::~TCopyScheduler() {
    {
        std::lock_guard lock(lock_);
        closing_ = true;
        stopAt_ = std::min(stopAt_, next_);
    }
    workersWake_.notify_all();
    threads_.clear(); // joins
}

void TCopyScheduler::Work() {
    std::unique_lock lock(lock_);
    for (;;) {
        while (!closing_ && next_ < stopAt_ && next_ - collected_ >= window_) {
            ++workersWaiting_;
            workersWake_.wait(lock);
            --workersWaiting_;
        }
        if (closing_ || next_ >= stopAt_)
            return;
        const std::size_t ordinal = next_;
        TTake take = decide_(ordinal);
        if (take.What == TTake::Stop) {
            stopAt_ = ordinal;
            collectorWake_.notify_one();
            workersWake_.notify_all();
            return;
        }
        ++next_;
        TSlot& slot = slots_[ordinal % window_];
        slot.result = TCollected{};
        if (take.What == TTake::Copy) {
            slot.result.Copied = true;
            slot.result.Request = std::move(take.Request);
            lock.unlock();
            TCopyOutcome outcome;
            try {
                outcome = copy_(slot.result.Request);
            } catch (...) {
                // Out of memory: the row fails like an unreadable file.
            }
            lock.lock();
            slot.result.Outcome = std::move(outcome);
        }
        slot.done = true;
        if (waitingFor_ == ordinal)
            collectorWake_.notify_one();
    }
}

TResult<TCopyScheduler::TCollected> TCopyScheduler::Collect(std::size_t ordinal) {
    std::unique_lock lock(lock_);
    // The previous row is over only now that its report is made: so with a window of one row,
    // the next row is taken (and a cancel looked at) after that report, as in a one-at-a-time run.
    collected_ = ordinal;
    if (workersWaiting_ > 0)
        workersWake_.notify_all();
    TSlot& slot = slots_[ordinal % window_];
    while (!(ordinal < next_ && slot.done) && ordinal < stopAt_) {
        waitingFor_ = ordinal;
        collectorWake_.wait(lock);
    }
    waitingFor_ = static_cast<std::size_t>(-1);
    if (!(ordinal < next_ && slot.done))
        return SystemError(ECANCELED);
    TCollected result = std::move(slot.result);
    slot.done = false;
    return result;
}

} // namespace velmora
