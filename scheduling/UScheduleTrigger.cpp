// SPDX-License-Identifier: GPL-3.0-or-later
// The encodings of the trigger: week days, month days, intervals, calendar days.
#include "scheduling/UScheduleTrigger.h"

#include <chrono>

namespace velmora {

// Turns the choices for a schedule into a TScheduleTrigger and does the date arithmetic for it.
// MakeTrigger picks the trigger type and fills only that type's fields, using WeekDaysMask or
// MonthDayBit; it does not check the number, so IntervalInRange has to be asked beforehand. The
// date functions share ToYmd, and nothing here keeps state.
std::uint16_t WeekDaysMask(const TWeekDayFlags& mondayFirst) {
    // Monday first in the flags; the bits start with Sunday.
    static constexpr std::uint16_t bits[7] = {TASK_MONDAY, TASK_TUESDAY,  TASK_WEDNESDAY, TASK_THURSDAY,
                                              TASK_FRIDAY, TASK_SATURDAY, TASK_SUNDAY};
    std::uint16_t mask = 0;
    // Only a flag of exactly 1 counts as chosen.
    for (int i = 0; i < 7; ++i)
        if (mondayFirst[static_cast<std::size_t>(i)] == 1)
            mask |= bits[i];
    // With no day chosen Monday is used, so a weekly trigger always has a day.
    return mask == 0 ? TASK_MONDAY : mask;
}

// Day 1 gives bit 0 and day 31 gives bit 30, which fits in 32 bits. Other days give 0, which also
// avoids an invalid shift.
std::uint32_t MonthDayBit(int day) {
    if (day < 1 || day > 31)
        return 0;
    return std::uint32_t{1} << (day - 1);
}

// For a monthly schedule the number is the day of the month, not an interval. An unknown type
// gives 0, so IntervalInRange rejects every number for it.
int MaxInterval(int scheduleType) {
    switch (scheduleType) {
    case kScheduleDaily:
        return 365;
    case kScheduleWeekly:
        return 56;
    case kScheduleMonthly:
        return 31;
    default:
        return 0;
    }
}

bool IntervalInRange(int scheduleType, int n) {
    return n >= 1 && n <= MaxInterval(scheduleType);
}

// A type that is neither weekly nor monthly becomes a daily trigger.
TScheduleTrigger MakeTrigger(int scheduleType, int n, int hour, int minute, TCivilDate today,
                             const TWeekDayFlags& weekDays) {
    TScheduleTrigger trigger;
    trigger.Begin = today;
    trigger.StartHour = hour;
    trigger.StartMinute = minute;
    switch (scheduleType) {
    case kScheduleWeekly:
        trigger.TriggerType = TASK_TIME_TRIGGER_WEEKLY;
        trigger.WeeksInterval = n;
        trigger.rgfDaysOfTheWeek = WeekDaysMask(weekDays);
        break;
    case kScheduleMonthly:
        trigger.TriggerType = TASK_TIME_TRIGGER_MONTHLYDATE;
        trigger.rgfDays = MonthDayBit(n);
        trigger.rgfMonths = kEveryMonth;
        break;
    default:
        trigger.TriggerType = TASK_TIME_TRIGGER_DAILY;
        trigger.DaysInterval = n;
        break;
    }
    return trigger;
}

std::string TriggerTypeText(int triggerType) {
    switch (triggerType) {
    case TASK_TIME_TRIGGER_DAILY:
        return "Daily";
    case TASK_TIME_TRIGGER_WEEKLY:
        return "Weekly";
    case TASK_TIME_TRIGGER_MONTHLYDATE:
        return "Monthly";
    default:
        return "Unknown";
    }
}

namespace {
std::chrono::year_month_day ToYmd(TCivilDate date) {
    return std::chrono::year{date.Year} / std::chrono::month{static_cast<unsigned>(date.Month)} /
           std::chrono::day{static_cast<unsigned>(date.Day)};
}
} // namespace

// Counts days from 1970-01-01, which is 0, so subtracting two results gives the days between them.
std::int64_t DayNumber(TCivilDate date) {
    return std::chrono::sys_days{ToYmd(date)}.time_since_epoch().count();
}

// Sunday is 0 and Saturday 6, unlike the Monday-first flags: 1970-01-01, a Thursday, gives 4.
int WeekDay(TCivilDate date) {
    return static_cast<int>(std::chrono::weekday{std::chrono::sys_days{ToYmd(date)}}.c_encoding());
}

// The ranges are tested first because chrono's month and day hold only small numbers; ok() then
// rejects dates such as 30 February.
bool IsValidDate(TCivilDate date) {
    return date.Month >= 1 && date.Month <= 12 && date.Day >= 1 && date.Day <= 31 && ToYmd(date).ok();
}

} // namespace velmora
