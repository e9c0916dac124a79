// SPDX-License-Identifier: GPL-3.0-or-later
// Packed MS-DOS date-times: packing, clamping, ordering, unpacking.
#include "platform/UDosTime.h"

#include <gtest/gtest.h>

#include "tests/common/LocalTime.h"

#include <cstdlib>
#include <ctime>

namespace velmora {
namespace {

class DosTime : public ::testing::Test {
protected:
    // Packed times are local: pin the zone so the cases mean the same everywhere.
    void SetUp() override {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
};

using test::LocalTime;

TEST_F(DosTime, PacksFieldsAndRoundTripsToTwoSeconds) {
    const auto t = LocalTime(2024, 7, 15, 13, 45, 31);
    const PackedTime p = PackDosTime(t);
    const auto v = static_cast<std::uint32_t>(p);
    EXPECT_EQ(v >> 25, 2024u - 1980u);
    EXPECT_EQ((v >> 21) & 0x0F, 7u);
    EXPECT_EQ((v >> 16) & 0x1F, 15u);
    EXPECT_EQ((v >> 11) & 0x1F, 13u);
    EXPECT_EQ((v >> 5) & 0x3F, 45u);
    EXPECT_EQ(v & 0x1F, 15u); // 31 s rounds down to 30 s
    EXPECT_EQ(UnpackDosTime(p), t - 1);
    EXPECT_EQ(PackDosTime(UnpackDosTime(p)), p);
}

TEST_F(DosTime, ClampsOutsideTheRange) {
    EXPECT_EQ(PackDosTime(0), kFirstPackedTime); // 1970
    EXPECT_EQ(PackDosTime(LocalTime(1979, 12, 31, 23, 59, 59)), kFirstPackedTime);
    EXPECT_EQ(PackDosTime(LocalTime(1980, 1, 1, 0, 0, 0)), kFirstPackedTime);
    EXPECT_EQ(PackDosTime(LocalTime(2108, 1, 1, 0, 0, 0)), kLastPackedTime);
    EXPECT_EQ(UnpackDosTime(kFirstPackedTime), LocalTime(1980, 1, 1, 0, 0, 0));
}

TEST_F(DosTime, TimeOrderIsTheOrderOfTheTimes) {
    // Earlier first; from 2044 on the packed value is negative as the stored signed field.
    const std::time_t times[] = {
        LocalTime(1980, 1, 1, 0, 0, 0),      LocalTime(1999, 12, 31, 23, 59, 58),
        LocalTime(2000, 1, 1, 0, 0, 0),      LocalTime(2026, 12, 17, 12, 0, 0),
        LocalTime(2026, 12, 17, 12, 0, 2),   LocalTime(2043, 12, 31, 23, 59, 58),
        LocalTime(2044, 1, 1, 0, 0, 0),      LocalTime(2063, 7, 1, 0, 0, 0),
        LocalTime(2107, 12, 31, 23, 59, 56), LocalTime(2107, 12, 31, 23, 59, 58),
    };
    ASSERT_LT(PackDosTime(LocalTime(2044, 1, 1, 0, 0, 0)), 0);
    for (std::size_t i = 0; i + 1 < std::size(times); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(TimeOrder(PackDosTime(times[i])), TimeOrder(PackDosTime(times[i + 1])));
    }
    EXPECT_EQ(TimeOrder(PackDosTime(LocalTime(2200, 1, 1, 0, 0, 0))), TimeOrder(kLastPackedTime));
}

TEST_F(DosTime, RejectsImpossiblePackedValues) {
    EXPECT_EQ(UnpackDosTime(-1), -1);
    EXPECT_EQ(UnpackDosTime(0), -1); // month 0, day 0
}

} // namespace
} // namespace velmora
