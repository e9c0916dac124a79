// SPDX-License-Identifier: GPL-3.0-or-later
// TCopyScheduler on its own: rows reported in order whatever order the copies end in, never more
// than the window ahead of the report, and a stop that takes no later row but finishes those taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "engine/UCopyScheduler.h"

namespace velmora {
namespace {

using TTake = TCopyScheduler::TTake;

std::string RowName(std::size_t ordinal) {
    return "row" + std::to_string(ordinal);
}

TTake CopyRow(std::size_t ordinal) {
    TTake take;
    take.What = TTake::Copy;
    take.Request.SourcePath = RowName(ordinal);
    return take;
}

TCopyOutcome Copied() {
    TCopyOutcome outcome;
    outcome.Copied = true;
    return outcome;
}

// Counts finished copies and lets a test wait for a number of them.
class TCopyCounter {
public:
    void Done() {
        {
            std::lock_guard lock(lock_);
            ++done_;
        }
        changed_.notify_all();
    }
    void WaitFor(int count) {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [&] { return done_ >= count; });
    }
    int Count() {
        std::lock_guard lock(lock_);
        return done_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int done_ = 0;
};

TEST(CopyScheduler, ReportsInRowOrderWhenLaterCopiesEndFirst) {
    // Each even row's copy waits until the row after it has been copied, so the copies end out
    // of order; the collector must still get row 0, 1, 2 ... each with its own request. (A window
    // of two rows would leave no room for the row an even row waits for.)
    constexpr std::size_t kRows = 8;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<bool> finished(kRows, false);
    auto copy = [&](const TCopyRequest& request) {
        const std::size_t row = std::stoul(request.SourcePath.substr(3));
        if (row % 2 == 0) {
            std::unique_lock hold(lock);
            changed.wait(hold, [&] { return finished[row + 1]; });
        }
        {
            std::lock_guard hold(lock);
            finished[row] = true;
        }
        changed.notify_all();
        TCopyOutcome outcome = Copied();
        outcome.NewDestinationPath = request.SourcePath + "-copy";
        return outcome;
    };
    std::vector<std::size_t> decided;
    auto decide = [&](std::size_t ordinal) {
        decided.push_back(ordinal); // under the scheduler's lock
        return CopyRow(ordinal);
    };
    TCopyScheduler scheduler(kRows, 2, 4, decide, copy);

    for (std::size_t i = 0; i < kRows; ++i) {
        const TResult<TCopyScheduler::TCollected> result = scheduler.Collect(i);
        ASSERT_TRUE(result) << i;
        EXPECT_TRUE(result->Copied);
        EXPECT_EQ(result->Request.SourcePath, RowName(i));
        EXPECT_EQ(result->Outcome.NewDestinationPath, RowName(i) + "-copy");
    }
    std::vector<std::size_t> expected(kRows);
    for (std::size_t i = 0; i < kRows; ++i)
        expected[i] = i;
    EXPECT_EQ(decided, expected); // every row decided once, in order
}

TEST(CopyScheduler, EveryShapeOfRunReportsEachRowOnceAndEnds) {
    // No rows, fewer rows than threads, a window of one row (or none asked), one thread: each row is copied
    // once and reported in its place, and the scheduler ends without waiting for more.
    struct Case {
        std::size_t rows;
        unsigned threads;
        std::size_t window;
    };
    const Case cases[] = {{0, 4, 8}, {1, 8, 8}, {3, 8, 2}, {5, 1, 1}, {9, 3, 1}, {7, 2, 16}, {4, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.threads) + " threads, window " +
                     std::to_string(c.window));
        std::mutex lock;
        std::vector<std::string> copied;
        auto copy = [&](const TCopyRequest& request) {
            {
                std::lock_guard hold(lock);
                copied.push_back(request.SourcePath);
            }
            TCopyOutcome outcome = Copied();
            outcome.NewDestinationPath = request.SourcePath + "-copy";
            return outcome;
        };
        std::vector<std::string> reported;
        {
            TCopyScheduler scheduler(c.rows, c.threads, c.window, CopyRow, copy);
            for (std::size_t i = 0; i < c.rows; ++i) {
                const TResult<TCopyScheduler::TCollected> result = scheduler.Collect(i);
                ASSERT_TRUE(result) << i;
                EXPECT_EQ(result->Outcome.NewDestinationPath, RowName(i) + "-copy"); // its copy is over
                reported.push_back(result->Request.SourcePath);
            }
        }
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < c.rows; ++i)
            expected.push_back(RowName(i));
        EXPECT_EQ(reported, expected);
        std::sort(copied.begin(), copied.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(copied, expected);
    }
}

TEST(CopyScheduler, NeverTakesARowMoreThanTheWindowAheadOfTheReport) {
    // Copies are instant; the collector starts only once the first window is copied, so a
    // scheduler that ran ahead would decide a later row before its report.
    constexpr std::size_t kRows = 40;
    constexpr std::size_t kWindow = 4;
    std::atomic<std::size_t> reportedBelow{0};
    std::atomic<int> tooFarAhead{0};
    TCopyCounter copies;
    auto decide = [&](std::size_t ordinal) {
        if (ordinal >= reportedBelow.load() + kWindow)
            ++tooFarAhead;
        return CopyRow(ordinal);
    };
    auto copy = [&](const TCopyRequest&) {
        copies.Done();
        return Copied();
    };
    TCopyScheduler scheduler(kRows, 3, kWindow, decide, copy);

    copies.WaitFor(static_cast<int>(kWindow));
    for (std::size_t i = 0; i < kRows; ++i) {
        reportedBelow.store(i);
        const TResult<TCopyScheduler::TCollected> result = scheduler.Collect(i);
        ASSERT_TRUE(result) << i;
    }
    EXPECT_EQ(tooFarAhead.load(), 0);
    EXPECT_EQ(copies.Count(), static_cast<int>(kRows));
}

TEST(CopyScheduler, AStopTakesNoLaterRowButFinishesEveryRowTaken) {
    // Row 5's decision is to stop (a cancel): rows 0 to 4 are copied and reported, row 5 and
    // later are never decided again nor copied.
    constexpr std::size_t kRows = 20;
    constexpr std::size_t kStopAt = 5;
    std::atomic<int> decidedPastStop{0};
    TCopyCounter copies;
    auto decide = [&](std::size_t ordinal) {
        if (ordinal > kStopAt)
            ++decidedPastStop;
        if (ordinal >= kStopAt) {
            TTake stop;
            stop.What = TTake::Stop;
            return stop;
        }
        return CopyRow(ordinal);
    };
    auto copy = [&](const TCopyRequest&) {
        copies.Done();
        return Copied();
    };
    TCopyScheduler scheduler(kRows, 4, 8, decide, copy);

    for (std::size_t i = 0; i < kStopAt; ++i) {
        const TResult<TCopyScheduler::TCollected> result = scheduler.Collect(i);
        ASSERT_TRUE(result) << i;
        EXPECT_TRUE(result->Outcome.Copied);
    }
    const TResult<TCopyScheduler::TCollected> result = scheduler.Collect(kStopAt);
    EXPECT_FALSE(result);
    EXPECT_EQ(decidedPastStop.load(), 0);
    EXPECT_EQ(copies.Count(), static_cast<int>(kStopAt));
}

TEST(CopyScheduler, SkippedRowsAndFailedCopiesAreReportedInTheirPlace) {
    // Odd rows have nothing to do; row 2's copy throws (out of memory): it reports as a copy
    // that failed, and the run goes on.
    constexpr std::size_t kRows = 6;
    auto decide = [](std::size_t ordinal) { return ordinal % 2 == 1 ? TTake{} : CopyRow(ordinal); };
    auto copy = [](const TCopyRequest& request) -> TCopyOutcome {
        if (request.SourcePath == RowName(2))
            throw std::bad_alloc();
        return Copied();
    };
    TCopyScheduler scheduler(kRows, 2, 4, decide, copy);

    for (std::size_t i = 0; i < kRows; ++i) {
        const TResult<TCopyScheduler::TCollected> result = scheduler.Collect(i);
        ASSERT_TRUE(result) << i;
        EXPECT_EQ(result->Copied, i % 2 == 0) << i;
        EXPECT_EQ(result->Outcome.Copied, i % 2 == 0 && i != 2) << i;
    }
}

TEST(CopyScheduler, EndingEarlyLetsTheCopiesInHandFinishAndTakesNoMore) {
    // The owner stops collecting after two rows and destroys the scheduler: it must neither
    // hang nor start rows past those already taken.
    constexpr std::size_t kRows = 1000;
    constexpr std::size_t kWindow = 8;
    std::atomic<std::size_t> decided{0};
    TCopyCounter copies;
    auto decide = [&](std::size_t ordinal) {
        ++decided;
        return CopyRow(ordinal);
    };
    auto copy = [&](const TCopyRequest&) {
        copies.Done();
        return Copied();
    };
    {
        TCopyScheduler scheduler(kRows, 4, kWindow, decide, copy);
        for (std::size_t i = 0; i < 2; ++i) {
            const TResult<TCopyScheduler::TCollected> result = scheduler.Collect(i);
            ASSERT_TRUE(result);
        }
    }
    EXPECT_LE(decided.load(), 2 + kWindow);
    EXPECT_EQ(copies.Count(), static_cast<int>(decided.load()));
}

} // namespace
} // namespace velmora
