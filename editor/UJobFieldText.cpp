// SPDX-License-Identifier: GPL-3.0-or-later
// Size and time bounds of a job as the editor shows them, and read back.
#include "editor/UJobFieldText.h"

#include <QDate>

#include "platform/UDosTime.h"

namespace velmora {

// Turns a job's size and time bounds into what the editor's fields show, and back. The size pair
// picks a unit by magnitude and multiplies it out again; division drops the remainder, so 1536
// bytes shows as 1 KB and reads back as 1024. The time pair unpacks a bit-packed date and time
// into fixed-width text and packs the same places again. Seconds are neither shown nor kept: they
// come back as 0.
TSizeText SizeToText(std::int64_t bytes) {
    if (bytes <= 1024)
        return {bytes, TSizeUnit::B};
    const std::int64_t kb = bytes / 1024;
    if (kb <= 1024)
        return {kb, TSizeUnit::KB};
    return {kb / 1024, TSizeUnit::MB};
}

std::int64_t SizeFromText(qint64 number, TSizeUnit unit) {
    switch (unit) {
    case TSizeUnit::KB:
        return number * 1024;
    case TSizeUnit::MB:
        return number * 1048576;
    case TSizeUnit::B:
        break;
    }
    return number;
}

QString PackedTimeToText(std::int32_t packed) {
    // The year's seven bits reach up to the sign bit, so dates from 2044 on are negative numbers;
    // shifting an unsigned copy keeps the sign out of the fields.
    const auto bits = static_cast<std::uint32_t>(packed);
    const int year = static_cast<int>((bits >> 25) & 0x7F) + 1980;
    const int month = static_cast<int>((bits >> 21) & 0x0F);
    const int day = static_cast<int>((bits >> 16) & 0x1F);
    const int hour = static_cast<int>((bits >> 11) & 0x1F);
    const int minute = static_cast<int>((bits >> 5) & 0x3F);
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'))
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'));
}

std::optional<std::int32_t> PackedTimeFromText(const QString& text) {
    const auto field = [&text](int from, int length) -> std::optional<int> {
        // Places count from 1: the year, from 7 with length 4, needs at least 10 characters.
        if (text.size() < from - 1 + length)
            return std::nullopt;
        // Digits are checked one by one because toInt alone would also take a sign or leading
        // blanks, such as "+5".
        const QString part = text.mid(from - 1, length);
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        return part.toInt();
    };
    const auto month = field(1, 2);
    const auto day = field(4, 2);
    const auto year = field(7, 4);
    const auto hour = field(12, 2);
    const auto minute = field(15, 2);
    if (!month || !day || !year || !hour || !minute)
        return std::nullopt;
    // QDate knows month lengths and leap years, so 02-30 is refused here.
    if (!QDate::isValid(*year, *month, *day) || *hour > 23 || *minute > 59)
        return std::nullopt;
    return PackDosFields(*year, *month, *day, *hour, *minute, 0);
}

} // namespace velmora
