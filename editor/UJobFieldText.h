// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the job editor shows size and time bounds as text, and reads them back.
#include <QString>

#include <cstdint>
#include <optional>

namespace velmora {

enum class TSizeUnit { B = 0, KB = 1, MB = 2 };

struct TSizeText {
    qint64 number = 0;
    TSizeUnit unit = TSizeUnit::B;
};

// Up to 1024 in bytes, then up to 1024 KB, then MB (divisions truncate).
TSizeText SizeToText(std::int64_t bytes);
// The byte count of a number in a unit.
std::int64_t SizeFromText(qint64 number, TSizeUnit unit);

// A packed date-time as "MM-DD-YYYY hh:mm".
QString PackedTimeToText(std::int32_t packed);
// The text read at fixed places (month 1-2, day 4-5, year 7-10, hour 12-13, minute 15-16), seconds 0,
// packed; nothing when those places do not form a valid date and time.
std::optional<std::int32_t> PackedTimeFromText(const QString& text);

} // namespace velmora
