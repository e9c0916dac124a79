// SPDX-License-Identifier: GPL-3.0-or-later
// Packing and unpacking MS-DOS date-times without a process-wide lock where it can.
#include "platform/UDosTime.h"

namespace velmora {

PackedTime PackDosFields(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980)
        return kFirstPackedTime;
    if (year > 2107)
        return kLastPackedTime;
    const auto v = (static_cast<std::uint32_t>(year - 1980) << 25) |
                   (static_cast<std::uint32_t>(month) << 21) | (static_cast<std::uint32_t>(day) << 16) |
                   (static_cast<std::uint32_t>(hour) << 11) | (static_cast<std::uint32_t>(minute) << 5) |
                   static_cast<std::uint32_t>(second / 2);
    return static_cast<PackedTime>(v);
}

PackedTime PackDosTime(std::time_t seconds) {
    std::tm tm{};
    if (localtime_r(&seconds, &tm) == nullptr)
        return seconds < 0 ? kFirstPackedTime : kLastPackedTime;
    return PackDosFields(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Unlike mktime, which re-reads the time zone under a lock of the C library on every call, this
// only reads the zone loaded once, so threads converting at the same time share nothing.
std::time_t UnpackDosTime(PackedTime packed) {
    static const bool zoneLoaded = [] {
        ::tzset();
        return true;
    }();
    (void)zoneLoaded;
    const auto v = static_cast<std::uint32_t>(packed);
    const int year = static_cast<int>(v >> 25) + 1980;
    const int month = static_cast<int>((v >> 21) & 0x0F);
    const int day = static_cast<int>((v >> 16) & 0x1F);
    const int hour = static_cast<int>((v >> 11) & 0x1F);
    const int minute = static_cast<int>((v >> 5) & 0x3F);
    const int second = static_cast<int>(v & 0x1F) * 2;
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return -1;
    // Days from 1970-01-01 of a proleptic Gregorian date.
    const int y = year - (month <= 2);
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    const std::time_t asUtc = static_cast<std::time_t>(days * 86400 + hour * 3600 + minute * 60 + second);
    // Local to universal: the zone's offset at that moment, checked once more across a change
    // of offset.
    std::tm tm{};
    if (::localtime_r(&asUtc, &tm) == nullptr)
        return -1;
    std::time_t t = asUtc - tm.tm_gmtoff;
    const long first = tm.tm_gmtoff;
    if (::localtime_r(&t, &tm) != nullptr && tm.tm_gmtoff != first)
        t = asUtc - tm.tm_gmtoff;
    return t;
}

} // namespace velmora
