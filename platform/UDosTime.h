// SPDX-License-Identifier: GPL-3.0-or-later
// Packed MS-DOS date-times in local time, to and from seconds since the epoch.
#pragma once
#include <cstdint>
#include <ctime>

namespace velmora {

// Packed MS-DOS date-time in local time: bits 31-25 year-1980, 24-21 month, 20-16 day,
// 15-11 hour, 10-5 minute, 4-0 seconds/2. Stored as a signed 32-bit field (the file format's),
// but ordered as the unsigned value it is: from 2044 on the year reaches bit 31.
using PackedTime = std::int32_t;

// The packed time as a number in time order: later times are greater, 2044 to 2107 included.
constexpr std::uint32_t TimeOrder(PackedTime t) {
    return static_cast<std::uint32_t>(t);
}

constexpr PackedTime kFirstPackedTime = (1 << 21) | (1 << 16); // 1980-01-01 00:00:00
// 2107-12-31 23:59:58: the year field stops at 127 (negative as the signed field).
constexpr PackedTime kLastPackedTime =
    static_cast<PackedTime>((127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u);

// A file's mtime (seconds since the epoch) as a packed time, clamped to the range above.
PackedTime PackDosTime(std::time_t seconds);

// Back to seconds since the epoch (local time); -1 when the packed value is not a valid date.
std::time_t UnpackDosTime(PackedTime packed);

// The packed value from calendar fields (local time), clamped the same way.
PackedTime PackDosFields(int year, int month, int day, int hour, int minute, int second);

} // namespace velmora
