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

std::time_t UnpackDosTime(PackedTime packed) {
    const auto v = static_cast<std::uint32_t>(packed);
    std::tm tm{};
    tm.tm_year = static_cast<int>(v >> 25) + 80;
    tm.tm_mon = static_cast<int>((v >> 21) & 0x0F) - 1;
    tm.tm_mday = static_cast<int>((v >> 16) & 0x1F);
    tm.tm_hour = static_cast<int>((v >> 11) & 0x1F);
    tm.tm_min = static_cast<int>((v >> 5) & 0x3F);
    tm.tm_sec = static_cast<int>(v & 0x1F) * 2;
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 59)
        return -1;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

} // namespace velmora
