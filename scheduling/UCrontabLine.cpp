// SPDX-License-Identifier: GPL-3.0-or-later
// Writes and reads our crontab lines: time fields, guards, quoted paths, marker.
#include "scheduling/UCrontabLine.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

namespace velmora {

namespace {

// Cron (Debian's at least) takes at most 1000 bytes of a line's command and drops the rest.
constexpr std::size_t kMaxCommand = 999;

// For example 42 becomes "0x2A". ParseInt insists on this prefix for base 16, so the two have to
// change together.
std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Pads to two places, 7 to "07", because ParseCrontabLine takes a start time of exactly five
// characters.
std::string TwoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// The fixed places of year, month and day are what ParseCrontabLine cuts the date by.
std::string DateText(TCivilDate date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.Year, date.Month, date.Day);
    return text;
}

// A cron field listing the numbers of the set bits, each bit i standing for first + i; "*"
// when every one of the count bits is set.
std::string BitField(std::uint32_t bits, int count, int first) {
    // The case of 32 bits is set apart because shifting a 32-bit number by 32 is undefined.
    const std::uint32_t all = count >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << count) - 1;
    if ((bits & all) == all)
        return "*";
    std::string field;
    // With bits 0x2A, seven of them and first 0, the bits 1, 3 and 5 are set and the field is
    // "1,3,5". With first 1, as for days of the month, bit 14 stands for day 15. No set bit would
    // give an empty field, which would shift the fields after it; WriteCrontabLine refuses such
    // masks beforehand.
    for (int i = 0; i < count; ++i) {
        if (bits & (std::uint32_t{1} << i)) {
            if (!field.empty())
                field += ',';
            field += std::to_string(first + i);
        }
    }
    return field;
}

// The test that lets a start through only on every N-th day (or week) counted from `origin`, a
// day number. The day is the local calendar day, taken as a date and turned into a day number
// through UTC midnight, so that a change of summer time never shifts the count.
std::string DayGuard(std::int64_t origin, int divisor, int n) {
    // Each percent sign is written as \% because cron turns a bare one into a line break. With
    // origin 100, divisor 1 and n 3, day 103 gives 3 % 3 = 0 and the start goes through, while day
    // 104 gives 1 and is held back. With divisor 7 and n 2, day 110 gives 10 / 7 = 1 and is held
    // back, and day 115 gives 15 / 7 = 2 and runs.
    std::string days = "$(date -u -d \"$(date +\\%F)\" +\\%s) / 86400 - " + std::to_string(origin);
    if (divisor != 1)
        days = "(" + days + ") / " + std::to_string(divisor);
    return "[ $(( (" + days + ") \\% " + std::to_string(n) + " )) -eq 0 ] && ";
}

// Succeeds only when the whole text is a number, so "12a", an empty text or a leading blank fails.
// The prefix 0x is required and cut off for base 16, since from_chars does not know it. A minus
// sign gets through, which leaves the range to the caller.
bool ParseInt(std::string_view text, long long& value, int base = 10) {
    if (base == 16) {
        if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
            return false;
        text.remove_prefix(2);
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size();
}

// Reads one word of a command as `sh` would after cron's "%" rule, for the forms
// CronShellQuote writes: quoted runs, \' and \% between them. Stops at an unquoted blank.
std::optional<std::string> ReadQuotedWord(std::string_view text, std::size_t& pos) {
    // The word '/a'\''b' is read in three steps: the quoted run adds /a, the escaped quote adds ',
    // and the last run adds b, giving /a'b. Any other character outside quotes makes the result
    // empty, so a command with a differently written path is not taken for one of ours. On success
    // pos stands on the blank after the word or at the end of the text.
    std::string word;
    bool any = false;
    while (pos < text.size() && text[pos] != ' ') {
        if (text[pos] == '\'') {
            const std::size_t close = text.find('\'', pos + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            word.append(text.substr(pos + 1, close - pos - 1));
            pos = close + 1;
        } else if (text[pos] == '\\' && pos + 1 < text.size() &&
                   (text[pos + 1] == '\'' || text[pos + 1] == '%')) {
            word += text[pos + 1];
            pos += 2;
        } else {
            return std::nullopt;
        }
        any = true;
    }
    if (!any)
        return std::nullopt;
    return word;
}

} // namespace

// A quote cannot be escaped inside single quotes, so the run is closed, the character written with
// a backslash, and a new run opened: /a%b becomes '/a'\%'b'. The percent sign is put outside for
// the same reason, as the shell would keep a backslash inside the quotes. ReadQuotedWord undoes
// exactly these forms.
std::string CronShellQuote(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else if (c == '%')
            quoted += "'\\%'";
        else
            quoted += c;
    }
    return quoted + "'";
}

// A blank ends a field of the marker, so a name with one could not be read back. The character
// ranges are spelled out to keep the answer independent of the locale.
bool IsValidScheduleName(std::string_view name) {
    if (name.empty() || name.size() > 64)
        return false;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.';
        if (!plain)
            return false;
    }
    return true;
}

// Builds the time fields, an optional interval guard and the command with its marker, after
// checking everything that goes into them. The marker repeats the trigger in full because
// ParseCrontabLine takes the trigger from there alone and never reads the time fields or the guard
// back. A new trigger value therefore has to be added to both functions.
TResult<std::string> WriteCrontabLine(const TScheduleItem& item, const std::string& sessionFile) {
    const TScheduleTrigger& t = item.Trigger;
    if (!IsValidScheduleName(item.Name))
        return TextError("The schedule name \"" + item.Name +
                         "\" may hold only letters, digits, \"-\", \"_\" and \".\".");
    // Both paths go into the same line: a line break would split it in two, and the program's
    // folder is taken from its path for the cd.
    for (const std::string* path : {&item.Executable, &sessionFile}) {
        if (path->find('\n') != std::string::npos || path->find('\r') != std::string::npos)
            return TextError("A scheduled start cannot run a program whose path holds a line break: " + *path,
                             *path);
        if (path->empty() || path->front() != '/')
            return TextError("A scheduled start needs a full path: \"" + *path + "\"", *path);
    }
    if (t.StartHour < 0 || t.StartHour > 23 || t.StartMinute < 0 || t.StartMinute > 59 ||
        !IsValidDate(t.Begin))
        return TextError("The start time or the begin day of the schedule is not a valid one.");

    std::string when = std::to_string(t.StartMinute) + ' ' + std::to_string(t.StartHour) + ' ';
    std::string guard;
    // Stays 0 for a monthly schedule, which has no interval; the range check after the switch
    // leaves that kind out.
    long long interval = 0;
    switch (t.TriggerType) {
    case TASK_TIME_TRIGGER_DAILY:
        interval = t.DaysInterval;
        when += "* * *";
        // An interval of 1 needs no guard, as cron's own fields already start it each day. A value
        // below 1 gets none either, but is refused after the switch.
        if (t.DaysInterval > 1)
            guard = DayGuard(DayNumber(t.Begin), 1, t.DaysInterval);
        break;
    case TASK_TIME_TRIGGER_WEEKLY:
        interval = t.WeeksInterval;
        if ((t.rgfDaysOfTheWeek & 0x7F) == 0)
            return TextError("A weekly schedule needs at least one day of the week.");
        // Bit 0 becomes cron's 0, which is Sunday, so the mask 0x2A means Monday, Wednesday and
        // Friday.
        when += "* * " + BitField(t.rgfDaysOfTheWeek, 7, 0);
        // Weeks count from the Sunday that opens the begin day's week.
        if (t.WeeksInterval > 1)
            guard = DayGuard(DayNumber(t.Begin) - WeekDay(t.Begin), 7, t.WeeksInterval);
        break;
    case TASK_TIME_TRIGGER_MONTHLYDATE:
        if ((t.rgfDays & 0x7FFFFFFF) == 0 || (t.rgfMonths & kEveryMonth) == 0)
            return TextError("A monthly schedule needs a day of the month.");
        // The day of the week stays "*" on purpose: if both day fields were restricted, cron would
        // start on a day that fits either one.
        when += BitField(t.rgfDays, 31, 1) + ' ' + BitField(t.rgfMonths, 12, 1) + " *";
        break;
    default:
        return TextError("Unknown kind of schedule.");
    }
    if ((t.TriggerType == TASK_TIME_TRIGGER_DAILY || t.TriggerType == TASK_TIME_TRIGGER_WEEKLY) &&
        (interval < 1 ||
         interval > MaxInterval(t.TriggerType == TASK_TIME_TRIGGER_DAILY ? kScheduleDaily : kScheduleWeekly)))
        return TextError("The interval of the schedule is out of range.");

    const std::string session = CronShellQuote(sessionFile);
    std::string folder = std::filesystem::path(item.Executable).parent_path().string();
    if (folder.empty())
        folder = "/";
    // The parts are joined by &&, so an unreadable session file, a day the guard holds back or a
    // missing folder each end the command before the program starts. The session file is sourced
    // first, so its variables are set in the shell that exec then replaces with the program.
    const std::string command =
        "[ -r " + session + " ] && . " + session + " && " + guard + "cd " + CronShellQuote(folder) +
        " && exec " + CronShellQuote(item.Executable) + " -Scan" + std::string(kCronMarker) +
        "name=" + item.Name + " type=" + std::to_string(t.TriggerType) +
        " interval=" + std::to_string(interval) + " days=" + Hex(t.rgfDaysOfTheWeek) +
        " monthdays=" + Hex(t.rgfDays) + " months=" + Hex(t.rgfMonths) + " begin=" + DateText(t.Begin) +
        " start=" + TwoDigits(t.StartHour) + ':' + TwoDigits(t.StartMinute);
    // Refused instead of shortened, since a command that cron cuts off would not be the one
    // written. The time fields in front do not count towards the limit.
    if (command.size() > kMaxCommand)
        return TextError("The program's path is too long for a scheduled start: " + item.Executable,
                         item.Executable);
    return when + ' ' + command;
}

// Asks for less than ParseCrontabLine, just the marker with a valid name right behind it. A line
// whose other fields are damaged thus still keeps its name reserved when Create looks for a free
// one.
std::optional<std::string> MarkedName(std::string_view line) {
    const std::size_t marker = line.rfind(kCronMarker);
    if (marker == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = line.substr(marker + kCronMarker.size());
    if (rest.substr(0, 5) != "name=")
        return std::nullopt;
    rest.remove_prefix(5);
    const std::string name(rest.substr(0, rest.find(' ')));
    if (!IsValidScheduleName(name))
        return std::nullopt;
    return name;
}

// Gives a schedule only when the marker and the end of the command both have the form
// WriteCrontabLine produces; anything else is treated as a foreign line, which the callers then
// neither list nor delete.
std::optional<TScheduleItem> ParseCrontabLine(std::string_view line) {
    // LineText takes off the line feed only, so a line with a Windows ending still has its
    // carriage return here.
    if (!line.empty() && line.back() == '\r')
        return std::nullopt;
    const std::size_t marker = line.rfind(kCronMarker);
    if (marker == std::string_view::npos)
        return std::nullopt;

    // The marker: key=value pairs.
    std::map<std::string, std::string, std::less<>> fields;
    std::string_view rest = line.substr(marker + kCronMarker.size());
    while (!rest.empty()) {
        const std::size_t blank = rest.find(' ');
        const std::string_view pair = rest.substr(0, blank);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        // A repeated key keeps its first value, because emplace does not overwrite. Unknown keys
        // are stored and ignored, whereas a piece without "=", such as the empty one between two
        // blanks, rejects the line.
        fields.emplace(std::string(pair.substr(0, equals)), std::string(pair.substr(equals + 1)));
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    // Once all the keys are known to be there, the lookups with [] below cannot add empty entries
    // by accident.
    for (const char* key : {"name", "type", "interval", "days", "monthdays", "months", "begin", "start"})
        if (!fields.contains(key))
            return std::nullopt;

    TScheduleItem item;
    item.Name = fields["name"];
    if (!IsValidScheduleName(item.Name))
        return std::nullopt;
    TScheduleTrigger& t = item.Trigger;
    long long type = 0, interval = 0, days = 0, monthDays = 0, months = 0;
    if (!ParseInt(fields["type"], type) || !ParseInt(fields["interval"], interval) ||
        !ParseInt(fields["days"], days, 16) || !ParseInt(fields["monthdays"], monthDays, 16) ||
        !ParseInt(fields["months"], months, 16))
        return std::nullopt;
    // Zero has to pass as an interval, since monthly lines are written with interval=0. The upper
    // bounds of the masks make sure that the casts to 16 and 32 bits below lose nothing.
    if (interval < 0 || interval > 1000 || days < 0 || days > 0x7F || monthDays < 0 ||
        monthDays > 0xFFFFFFFFLL || months < 0 || months > 0xFFFF)
        return std::nullopt;
    t.TriggerType = static_cast<int>(type);
    if (type == TASK_TIME_TRIGGER_DAILY)
        t.DaysInterval = static_cast<int>(interval);
    else if (type == TASK_TIME_TRIGGER_WEEKLY)
        t.WeeksInterval = static_cast<int>(interval);
    t.rgfDaysOfTheWeek = static_cast<std::uint16_t>(days);
    t.rgfDays = static_cast<std::uint32_t>(monthDays);
    t.rgfMonths = static_cast<std::uint16_t>(months);

    const std::string& begin = fields["begin"];
    const std::string& start = fields["start"];
    long long year = 0, month = 0, day = 0, hour = 0, minute = 0;
    // The length is tested first, which keeps the fixed positions inside the text: for
    // "2024-03-05" the pieces are 2024, 03 and 05.
    if (begin.size() != 10 || begin[4] != '-' || begin[7] != '-' || !ParseInt(begin.substr(0, 4), year) ||
        !ParseInt(begin.substr(5, 2), month) || !ParseInt(begin.substr(8, 2), day))
        return std::nullopt;
    if (start.size() != 5 || start[2] != ':' || !ParseInt(start.substr(0, 2), hour) ||
        !ParseInt(start.substr(3, 2), minute) || hour > 23 || minute > 59)
        return std::nullopt;
    t.Begin = {static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
    // The pieces can be numbers and still name no real day, such as the 30th of February.
    if (!IsValidDate(t.Begin))
        return std::nullopt;
    t.StartHour = static_cast<int>(hour);
    t.StartMinute = static_cast<int>(minute);

    // The program: the word after the last " && exec ", which the command ends with "-Scan".
    const std::string_view command = line.substr(0, marker);
    static constexpr std::string_view exec = " && exec ";
    static constexpr std::string_view tail = " -Scan";
    const std::size_t at = command.rfind(exec);
    if (at == std::string_view::npos || command.size() < tail.size() ||
        command.substr(command.size() - tail.size()) != tail)
        return std::nullopt;
    std::size_t pos = at + exec.size();
    const auto program = ReadQuotedWord(command, pos);
    // The quoted path has to end exactly where " -Scan" begins. A line with a further argument
    // between the two is therefore not accepted as a schedule.
    if (!program || pos != command.size() - tail.size())
        return std::nullopt;
    item.Executable = *program;
    return item;
}

} // namespace velmora
