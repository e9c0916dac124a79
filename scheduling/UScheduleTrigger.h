// SPDX-License-Identifier: GPL-3.0-or-later
// The trigger of a scheduled start kept as data: its kind, days, begin day, start time and interval.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace velmora {

// The kinds of trigger; the numbers are those the schedules have always carried.
enum TTriggerType : int {
    TASK_TIME_TRIGGER_DAILY = 1,
    TASK_TIME_TRIGGER_WEEKLY = 2,
    TASK_TIME_TRIGGER_MONTHLYDATE = 3,
};

// The schedule types the dialogs and the command line choose from.
enum TScheduleType : int { kScheduleDaily = 0, kScheduleWeekly = 1, kScheduleMonthly = 2 };

// Days of the week, one bit each.
constexpr std::uint16_t TASK_SUNDAY = 0x01;
constexpr std::uint16_t TASK_MONDAY = 0x02;
constexpr std::uint16_t TASK_TUESDAY = 0x04;
constexpr std::uint16_t TASK_WEDNESDAY = 0x08;
constexpr std::uint16_t TASK_THURSDAY = 0x10;
constexpr std::uint16_t TASK_FRIDAY = 0x20;
constexpr std::uint16_t TASK_SATURDAY = 0x40;
// Every month, one bit each from January.
constexpr std::uint16_t kEveryMonth = 0x0FFF;

struct TCivilDate {
    int Year = 1970;
    int Month = 1;
    int Day = 1;
    bool operator==(const TCivilDate&) const = default;
};

struct TScheduleTrigger {
    int TriggerType = TASK_TIME_TRIGGER_DAILY;
    TCivilDate Begin;
    int StartHour = 0;
    int StartMinute = 0;
    int DaysInterval = 0;  // daily: every N days
    int WeeksInterval = 0; // weekly: every N weeks
    std::uint16_t rgfDaysOfTheWeek = 0;
    std::uint32_t rgfDays = 0; // monthly: bit N - 1 for day N
    std::uint16_t rgfMonths = 0;
    bool operator==(const TScheduleTrigger&) const = default;
};

// Seven flags, Monday first and Sunday last; 1 marks a day a weekly schedule runs on.
using TWeekDayFlags = std::array<int, 7>;

// The week-day bits of the flags; Monday alone when no day is flagged.
std::uint16_t WeekDaysMask(const TWeekDayFlags& mondayFirst);
// The bit of day N of the month (1 to 31).
std::uint32_t MonthDayBit(int day);

// The highest N a schedule type accepts (every 365 days, 56 weeks, day 31); the lowest is 1.
int MaxInterval(int scheduleType);
bool IntervalInRange(int scheduleType, int n);

// The trigger of a new schedule of the type (0 daily, 1 weekly, 2 monthly) with its number N,
// starting at hour:minute and beginning today.
TScheduleTrigger MakeTrigger(int scheduleType, int n, int hour, int minute, TCivilDate today,
                             const TWeekDayFlags& weekDays);

// "Daily", "Weekly", "Monthly"; "Unknown" for any other kind.
std::string TriggerTypeText(int triggerType);

// Days since 1970-01-01 of a calendar date, and the weekday (0 Sunday ... 6 Saturday).
std::int64_t DayNumber(TCivilDate date);
int WeekDay(TCivilDate date);
bool IsValidDate(TCivilDate date);

} // namespace velmora
