// SPDX-License-Identifier: GPL-3.0-or-later
// Local calendar times as seconds since the epoch, for tests.
#pragma once
#include <ctime>

namespace velmora::test {

// Local calendar time as seconds since the epoch, the way a user would name a file's time.
inline std::time_t LocalTime(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

} // namespace velmora::test
