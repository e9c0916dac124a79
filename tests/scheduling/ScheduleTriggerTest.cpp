// SPDX-License-Identifier: GPL-3.0-or-later
// The trigger's encoding of days, weeks and months.
#include <gtest/gtest.h>

#include "scheduling/UScheduleTrigger.h"

namespace velmora {
namespace {

// Flags come in Monday first, while the mask keeps Sunday in bit 0. Monday to Saturday, places 0
// to 5, land one bit higher, and Sunday at place 6 wraps to bit 0: Wednesday (place 2) and Friday
// (place 4) give 0x08 + 0x20 = 0x28.
TEST(ScheduleTrigger, WeekDaysMaskMapsMondayFirstFlagsToSundayFirstBits) {
    const struct {
        TWeekDayFlags flags;
        std::uint16_t mask;
    } cases[] = {
        {{0, 0, 1, 0, 1, 0, 0}, 0x28},                                // Wednesday and Friday
        {{1, 1, 1, 1, 1, 1, 1}, 0x7F}, {{0, 0, 0, 0, 0, 0, 0}, 0x02}, // none: Monday
        {{0, 0, 0, 0, 0, 0, 1}, 0x01},                                // Sunday
        {{0, 0, 0, 0, 0, 1, 0}, 0x40},                                // Saturday
        {{2, 0, 0, 0, 0, 0, 0}, 0x02},                                // only 1 marks a day
    };
    for (const auto& c : cases)
        EXPECT_EQ(WeekDaysMask(c.flags), c.mask);
}

// Day d takes bit d - 1, so 15 gives 1 << 14 = 0x4000. A day outside 1 to 31 gives an empty mask.
TEST(ScheduleTrigger, MonthDayBits) {
    EXPECT_EQ(MonthDayBit(1), 0x1u);
    EXPECT_EQ(MonthDayBit(15), 0x4000u);
    EXPECT_EQ(MonthDayBit(31), 0x40000000u);
    EXPECT_EQ(MonthDayBit(0), 0u);
    EXPECT_EQ(MonthDayBit(32), 0u);
}

// The second argument changes its meaning with the kind: days between runs, weeks between runs, or
// the day of the month.
TEST(ScheduleTrigger, MakeTriggerFillsEachKind) {
    const TCivilDate today{2026, 12, 17};
    const TScheduleTrigger daily = MakeTrigger(kScheduleDaily, 3, 14, 5, today, {});
    EXPECT_EQ(daily.TriggerType, TASK_TIME_TRIGGER_DAILY);
    EXPECT_EQ(daily.Begin, today);
    EXPECT_EQ(daily.StartHour, 14);
    EXPECT_EQ(daily.StartMinute, 5);
    EXPECT_EQ(daily.DaysInterval, 3);
    // The fields of the other kinds stay zero.
    EXPECT_EQ(daily.WeeksInterval, 0);
    EXPECT_EQ(daily.rgfDaysOfTheWeek, 0);
    EXPECT_EQ(daily.rgfDays, 0u);

    const TScheduleTrigger weekly = MakeTrigger(kScheduleWeekly, 2, 8, 0, today, {0, 1, 0, 1, 0, 0, 0});
    EXPECT_EQ(weekly.TriggerType, TASK_TIME_TRIGGER_WEEKLY);
    EXPECT_EQ(weekly.WeeksInterval, 2);
    EXPECT_EQ(weekly.rgfDaysOfTheWeek, TASK_TUESDAY | TASK_THURSDAY);

    // Here 15 is a day, not an interval, and 0x0FFF sets twelve bits, one for each month.
    const TScheduleTrigger monthly = MakeTrigger(kScheduleMonthly, 15, 23, 59, today, {});
    EXPECT_EQ(monthly.TriggerType, TASK_TIME_TRIGGER_MONTHLYDATE);
    EXPECT_EQ(monthly.rgfDays, 0x4000u);
    EXPECT_EQ(monthly.rgfMonths, 0x0FFF);
}

// Both sides of each upper limit are tried.
TEST(ScheduleTrigger, IntervalRangesAndCalendar) {
    EXPECT_TRUE(IntervalInRange(kScheduleDaily, 365));
    EXPECT_FALSE(IntervalInRange(kScheduleDaily, 366));
    EXPECT_TRUE(IntervalInRange(kScheduleWeekly, 56));
    EXPECT_FALSE(IntervalInRange(kScheduleWeekly, 57));
    EXPECT_FALSE(IntervalInRange(kScheduleMonthly, 0));
    // Day numbers count from 1 January 1970, so their difference is a span in days.
    EXPECT_EQ(DayNumber({1970, 1, 1}), 0);
    EXPECT_EQ(DayNumber({2026, 3, 1}) - DayNumber({2026, 2, 28}), 1);
    EXPECT_EQ(WeekDay({2026, 12, 17}), 4); // a Thursday
    EXPECT_FALSE(IsValidDate({2026, 2, 29}));
    EXPECT_TRUE(IsValidDate({2028, 2, 29}));
}

} // namespace
} // namespace velmora
