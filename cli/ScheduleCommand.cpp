// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-cli schedule list|add|remove: the scheduled starts of Velmora in the user's crontab.
#include <CLI/CLI.hpp>
#include <ctime>
#include <iostream>
#include <sstream>
#include <unistd.h>

#include "cli/Commands.h"
#include "platform/UProgramFolder.h"
#include "scheduling/UCronSchedules.h"
#include "scheduling/USessionFile.h"

namespace velmora::cli {

namespace {

// The crontab could not be read or written, or Velmora was not found.
constexpr int kExitScheduleFailed = 1;

// Lists, adds and removes scheduled starts of Velmora in the user's crontab. Parsing fills one
// shared set of options, and the callback of the chosen subcommand hands them to RunList, RunAdd
// or RunRemove, whose result becomes the exit status. Those functions reach the crontab through a
// TCrontabProgram of their own, around which Schedules builds a TCronSchedules for each operation.
// Adding checks all its options before it touches the crontab; removing first has to find the name
// in a listing.
struct TScheduleOptions {
    std::string Kind;
    int Every = 1;
    std::string Days;
    int Day = 0;
    std::string At;
    std::string Name;
};

// The caller owns crontab and passes the same one for all the steps of a command.
TCronSchedules Schedules(TCrontabProgram& crontab) {
    return TCronSchedules(crontab, VelmoraProgramPath(), SessionVariablesFile());
}

// Velmora's schedules in the user's crontab; false, with the reason on stderr, when it cannot be
// read.
bool ListSchedules(TCrontabProgram& crontab, std::vector<TScheduleItem>& items) {
    // On failure items is left as it was, so callers must test the result before using it.
    TResult<std::vector<TScheduleItem>> listed = Schedules(crontab).List();
    if (listed) {
        items = std::move(listed).Value();
        return true;
    }
    std::cerr << listed.Error().Message() << '\n';
    return false;
}

std::tm LocalNow() {
    // localtime_r fills the caller's own structure, where localtime would return a shared one.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// The name the options dialog gives a schedule made now: "mm-dd-yyyy_hhnnss".
std::string NameForNow(const std::tm& now) {
    // The text takes 17 characters and a terminating zero, so it fits. The name is only as fine as
    // a second: two calls within the same second propose the same one.
    char name[32];
    std::strftime(name, sizeof name, "%m-%d-%Y_%H%M%S", &now);
    return name;
}

// Pads a single digit: 7 gives "07", 12 stays "12".
std::string TwoDigits(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// Builds the last column of the list. The trigger type decides which fields are read; a type not
// handled here gives an empty text.
std::string Describe(const TScheduleTrigger& t) {
    static const char* dayNames[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    const std::string begin =
        std::to_string(t.Begin.Year) + "-" + TwoDigits(t.Begin.Month) + "-" + TwoDigits(t.Begin.Day);
    switch (t.TriggerType) {
    case TASK_TIME_TRIGGER_DAILY:
        return "every " + std::to_string(t.DaysInterval) + " day(s) from " + begin;
    case TASK_TIME_TRIGGER_WEEKLY: {
        // Bit i stands for dayNames[i], with Sunday as bit 0. Flags of 10 have bits 1 and 3 set
        // and give "mon,wed".
        std::string days;
        // Monday first, as the dialog lists them.
        for (int i : {1, 2, 3, 4, 5, 6, 0})
            if (t.rgfDaysOfTheWeek & (1u << i))
                days += (days.empty() ? "" : ",") + std::string(dayNames[i]);
        return "every " + std::to_string(t.WeeksInterval) + " week(s) on " + days + " from " + begin;
    }
    case TASK_TIME_TRIGGER_MONTHLYDATE: {
        // Bit 0 is the first of the month, hence i + 1: bit 14 alone gives "day 15 of every
        // month".
        std::string days;
        for (int i = 0; i < 31; ++i)
            if (t.rgfDays & (1u << i))
                days += (days.empty() ? "" : ",") + std::to_string(i + 1);
        return "day " + days + " of every month from " + begin;
    }
    default:
        return "";
    }
}

// If the second listing fails, the status is a failure although the lines of the first are already
// printed.
int RunList() {
    TCrontabProgram crontab(CrontabProgramFromEnvironment());
    std::vector<TScheduleItem> items;
    if (!ListSchedules(crontab, items))
        return kExitScheduleFailed;
    for (const TScheduleItem& item : items)
        std::cout << item.Name << '\t' << TriggerTypeText(item.Trigger.TriggerType) << '\t'
                  << TwoDigits(item.Trigger.StartHour) << ':' << TwoDigits(item.Trigger.StartMinute) << '\t'
                  << Describe(item.Trigger) << '\n';
    // Lines of copies whose program is gone: reported for the user to remove, never removed here.
    const TResult<std::vector<TScheduleItem>> missing = Schedules(crontab).ListProgramMissing();
    if (!missing) {
        std::cerr << missing.Error().Message() << '\n';
        return kExitScheduleFailed;
    }
    for (const TScheduleItem& item : *missing)
        std::cout << item.Name << "\tprogram missing\t" << TwoDigits(item.Trigger.StartHour) << ':'
                  << TwoDigits(item.Trigger.StartMinute) << '\t' << EscapeForText(item.Executable) << '\n';
    return kExitDone;
}

// Here Monday is index 0, unlike the bits Describe reads: "mon,wed" sets flags 0 and 2. Names must
// match exactly, in lower case and without blanks. An empty text succeeds with no flag set, a
// repeated day changes nothing, and a trailing comma is accepted, but an empty entry before a
// comma is an unknown day.
bool ParseDays(const std::string& text, TWeekDayFlags& flags, std::string& error) {
    static const char* names[7] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    flags = {};
    std::stringstream list(text);
    std::string day;
    while (std::getline(list, day, ',')) {
        bool known = false;
        for (std::size_t i = 0; i < 7; ++i) {
            if (day == names[i]) {
                flags[i] = 1;
                known = true;
            }
        }
        if (!known) {
            error = "--days: unknown day \"" + day + "\" (mon,tue,wed,thu,fri,sat,sun)";
            return false;
        }
    }
    return true;
}

// Takes exactly five characters, so "07:45" gives 7 and 45 while "7:45" is refused. The digits are
// checked first, so std::stoi cannot throw. With "24:00" hour and minute are already written when
// false is returned, so they count only on success.
bool ParseTime(const std::string& text, int& hour, int& minute) {
    if (text.size() != 5 || text[2] != ':')
        return false;
    for (int i : {0, 1, 3, 4})
        if (text[static_cast<std::size_t>(i)] < '0' || text[static_cast<std::size_t>(i)] > '9')
            return false;
    hour = std::stoi(text.substr(0, 2));
    minute = std::stoi(text.substr(3, 2));
    return hour <= 23 && minute <= 59;
}

int RunAdd(const TScheduleOptions& o, const CLI::App& add) {
    // The parser admits only the three kinds, so what is neither daily nor weekly is monthly.
    const int type = o.Kind == "daily"    ? kScheduleDaily
                     : o.Kind == "weekly" ? kScheduleWeekly
                                          : kScheduleMonthly;
    int hour = 0, minute = 0;
    if (!ParseTime(o.At, hour, minute)) {
        std::cerr << "--at: a time HH:MM of the day, 00:00 to 23:59\n";
        return kExitUsage;
    }
    TWeekDayFlags days{};
    std::string error;
    // count tells whether the option was typed; the stored value could not, since a typed value
    // may equal the default.
    if (add.count("--days") && type != kScheduleWeekly) {
        std::cerr << "--days is for weekly schedules\n";
        return kExitUsage;
    }
    if (add.count("--day") && type != kScheduleMonthly) {
        std::cerr << "--day is for monthly schedules\n";
        return kExitUsage;
    }
    // ParseDays runs for weekly schedules only; for the other kinds days stays all zero.
    if (type == kScheduleWeekly && !ParseDays(o.Days, days, error)) {
        std::cerr << error << '\n';
        return kExitUsage;
    }
    // n means days, weeks or the day of the month, depending on the kind. A monthly schedule with
    // --day 15 gets n = 15, and --every 1 is let through because it says nothing different.
    int n = o.Every;
    if (type == kScheduleMonthly) {
        if (add.count("--every") && o.Every != 1) {
            std::cerr << "A monthly schedule runs every month; --day chooses its day\n";
            return kExitUsage;
        }
        if (!add.count("--day")) {
            std::cerr << "A monthly schedule needs --day D\n";
            return kExitUsage;
        }
        n = o.Day;
    }
    // One check serves all kinds, and it also refuses a --day that was typed as 0.
    if (!IntervalInRange(type, n)) {
        std::cerr << (type == kScheduleMonthly ? "--day" : "--every") << ": 1 to " << MaxInterval(type)
                  << '\n';
        return kExitUsage;
    }
    const std::string program = VelmoraProgramPath();
    // Tested before Create, so that no schedule is added for a program that cannot be started.
    if (access(program.c_str(), X_OK) != 0) {
        std::cerr << "Velmora is not installed beside velmora-cli: " << program << '\n';
        return kExitScheduleFailed;
    }
    // One reading of the clock serves both the name and the begin date, so they cannot fall on
    // different days around midnight. tm_year counts from 1900 and tm_mon from 0, hence the
    // additions below.
    const std::tm now = LocalNow();
    const TScheduleTrigger trigger =
        MakeTrigger(type, n, hour, minute, {now.tm_year + 1900, now.tm_mon + 1, now.tm_mday}, days);
    TCrontabProgram crontab(CrontabProgramFromEnvironment());
    const TResult<std::string> name = Schedules(crontab).Create(NameForNow(now), trigger);
    if (!name) {
        std::cerr << name.Error().Message() << '\n';
        return kExitScheduleFailed;
    }
    // Prints the name Create returned, not the one proposed to it.
    std::cout << *name << '\n';
    return kExitDone;
}

// Looks first among the schedules that list shows with their type, then among those whose program
// is missing. A name found in both removes the first kind. An unknown name is a usage error, while
// a crontab that cannot be read or changed gives kExitScheduleFailed.
int RunRemove(const std::string& name) {
    TCrontabProgram crontab(CrontabProgramFromEnvironment());
    std::vector<TScheduleItem> items;
    if (!ListSchedules(crontab, items))
        return kExitScheduleFailed;
    bool listed = false;
    for (const TScheduleItem& item : items)
        listed = listed || item.Name == name;
    if (!listed) {
        // A schedule whose program is gone is removed only when named, and only while it is gone.
        const TResult<std::vector<TScheduleItem>> missing = Schedules(crontab).ListProgramMissing();
        if (!missing) {
            std::cerr << missing.Error().Message() << '\n';
            return kExitScheduleFailed;
        }
        for (const TScheduleItem& item : *missing)
            listed = listed || item.Name == name;
        if (!listed) {
            std::cerr << "No schedule of Velmora is named \"" << name << "\"\n";
            return kExitUsage;
        }
        if (const TStatus deleted = Schedules(crontab).DeleteProgramMissing(name); !deleted) {
            std::cerr << deleted.Error().Message() << '\n';
            return kExitScheduleFailed;
        }
        return kExitDone;
    }
    if (const TStatus deleted = Schedules(crontab).Delete(name); !deleted) {
        std::cerr << deleted.Error().Message() << '\n';
        return kExitScheduleFailed;
    }
    return kExitDone;
}

} // namespace

void AddScheduleCommand(CLI::App& app, int& exitStatus) {
    auto options = std::make_shared<TScheduleOptions>();
    CLI::App* schedule = app.add_subcommand(
        "schedule", "Scheduled starts of Velmora in your crontab (they run while you are logged on)");
    // Exactly one of list, add and remove must follow; schedule alone is a parse error.
    schedule->require_subcommand(1);

    CLI::App* list = schedule->add_subcommand(
        "list",
        "One line per schedule: name, type, start time, days; then the schedules of other copies whose "
        "program is gone: name, \"program missing\", start time, program");
    list->callback([&exitStatus] { exitStatus = RunList(); });

    CLI::App* add = schedule->add_subcommand("add", "Adds a schedule; prints its name");
    add->add_option("kind", options->Kind, "daily, weekly or monthly")
        ->required()
        ->check(CLI::IsMember({"daily", "weekly", "monthly"}));
    // The ranges in these help texts are not enforced while parsing, because the limit depends on
    // the kind; RunAdd checks them.
    add->add_option("--every", options->Every, "every N days (1-365) or weeks (1-56)");
    add->add_option("--days", options->Days, "weekly: days such as mon,wed (default mon)");
    add->add_option("--day", options->Day, "monthly: day of the month (1-31)");
    add->add_option("--at", options->At, "start time HH:MM")->required();
    // RunAdd needs the command itself to ask which options were typed. The pointer stays valid
    // because its parent command owns it.
    add->callback([&exitStatus, options, add] { exitStatus = RunAdd(*options, *add); });

    CLI::App* remove = schedule->add_subcommand("remove", "Removes the schedule of that name");
    remove->add_option("NAME", options->Name, "the name list shows")->required();
    remove->callback([&exitStatus, options] { exitStatus = RunRemove(options->Name); });
}

} // namespace velmora::cli
