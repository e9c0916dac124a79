// SPDX-License-Identifier: GPL-3.0-or-later
// Our crontab lines: one line per scheduled start, written and read back through its marker.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "base/UResult.h"
#include "scheduling/UScheduleTrigger.h"

namespace velmora {

// One scheduled start: its name, its trigger and the program it starts.
struct TScheduleItem {
    std::string Name;
    TScheduleTrigger Trigger;
    std::string Executable;
};

// The text that opens the marker comment at the end of every line we write.
inline constexpr std::string_view kCronMarker = " # velmora-schedule ";

// A word for `sh` that stands for the text exactly, as cron hands it on: single-quoted, with
// each "%" outside the quotes and escaped, since cron turns a bare "%" into a line break.
std::string CronShellQuote(std::string_view text);

// Whether a name may be a schedule's name: letters, digits, "-", "_" and ".", at most 64.
bool IsValidScheduleName(std::string_view name);

// The crontab line of the item (without its line break): at the trigger's time it starts the
// executable with "-Scan" in the executable's folder, once the session variables file exists
// (it does while the user is logged on) and, for every N days or weeks, on the right day.
// The error says why when the item cannot be written safely.
TResult<std::string> WriteCrontabLine(const TScheduleItem& item, const std::string& sessionFile);

// The item of one of our lines; nullopt for any other line. The executable is read from the
// command, the rest from the marker.
std::optional<TScheduleItem> ParseCrontabLine(std::string_view line);

// Only the marker's name, for lines whose marker is readable (any executable).
std::optional<std::string> MarkedName(std::string_view line);

} // namespace velmora
