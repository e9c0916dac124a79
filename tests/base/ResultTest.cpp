// SPDX-License-Identifier: GPL-3.0-or-later
// TResult: a value or an error, the error's words from the system when the program gives none.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "base/UResult.h"

namespace velmora {
namespace {

TResult<int> Parse(const std::string& text) {
    if (text.empty())
        return TextError("The value is empty.", "job.xml");
    return static_cast<int>(text.size());
}

TEST(Result, CarriesAValueOrAnErrorWithItsPathAndWords) {
    const TResult<int> ok = Parse("abc");
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, 3);
    EXPECT_EQ(ok.Errno(), 0);

    const TResult<int> bad = Parse("");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.Error().Path, "job.xml");
    EXPECT_EQ(bad.Error().Message(), "The value is empty.");
    EXPECT_EQ(bad.ValueOr(-1), -1);

    // A move-only value comes out whole.
    TResult<std::unique_ptr<int>> owned = std::make_unique<int>(7);
    const std::unique_ptr<int> taken = std::move(owned).Value();
    EXPECT_EQ(*taken, 7);
}

TEST(Result, SystemErrorsAreWordedByTheSystemUnlessTheProgramWordsThem) {
    const TStatus denied = SystemError(EACCES, "/data/a.txt");
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.Errno(), EACCES);
    EXPECT_EQ(denied.Error().Message(), std::strerror(EACCES));

    const TStatus worded = TextError("The disk is full.", "/data", ENOSPC);
    EXPECT_EQ(worded.Errno(), ENOSPC);
    EXPECT_EQ(worded.Error().Message(), "The disk is full.");

    EXPECT_TRUE(TStatus{});
}

} // namespace
} // namespace velmora
