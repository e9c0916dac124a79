// SPDX-License-Identifier: GPL-3.0-or-later
// Our crontab lines: the cron format, the marker read back, the quoting of paths as cron and sh
// take them, the day guard of "every N days (weeks)", and the session file they wait for.
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "CronLineTestKit.h"
#include "scheduling/UCrontabLine.h"
#include "scheduling/USessionFile.h"
#include "tests/common/TempTree.h"

namespace velmora {
namespace {

using test::CronCommandForShell;
using test::FieldInRange;
using test::SplitCronLine;
using test::TTempTree;

// A file that does not exist reads as an empty string, so a program that never ran shows up as a
// mismatch in the comparison.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteScript(const std::string& path, const std::string& body) {
    // The stream is a temporary and closes at the end of this statement. Linux refuses to execute
    // a file that is still open for writing, so it must be closed before the script is run.
    std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body;
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

// Runs a crontab line's command as cron would: its "%" rule, then `sh -c`, with extra variables.
int RunAsCron(const std::string& line, const std::vector<std::pair<std::string, std::string>>& env) {
    const std::string command = CronCommandForShell(SplitCronLine(line).Command);
    const pid_t pid = fork();
    if (pid == 0) {
        // The variables are set in the child only, so they do not leak into the test process or
        // the next run. Everything else is inherited from the test process.
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached only if sh could not be started. _exit leaves without running the exit handlers
        // copied from the test process.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A command ended by a signal has no exit code and gives -1, which no real exit code equals.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TScheduleItem Item(const std::string& exe, TScheduleTrigger trigger,
                   const std::string& name = "12-17-2026_140501") {
    return {name, trigger, exe};
}

class CrontabLine : public ::testing::Test {
protected:
    void SetUp() override {
        // The stub prints this variable, so a 1 in its output proves that the line read the
        // session file before starting the program.
        session = t.File("run/velmora-session", "export VELMORA_TEST_SESSION=1\n", TTempTree::kDefaultTime);
        out = t.Path("stub.out");
    }
    // A stub program at the path that writes its $0, its folder and two session variables.
    void MakeStub(const std::string& path) {
        // The tests use paths whose folders do not exist yet, odd characters included.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteScript(path,
                    "printf '%s\\n%s\\n%s\\n' \"$0\" \"$(pwd)\" \"$VELMORA_TEST_SESSION\" > \"$STUB_OUT\"\n");
    }
    std::string Line(const TScheduleItem& item) {
        const TResult<std::string> line = WriteCrontabLine(item, session);
        EXPECT_TRUE(line) << (line ? std::string() : line.Error().Message());
        // After a failure the test goes on with an empty line, and the failure is already recorded
        // above.
        return line.ValueOr({});
    }
    TTempTree t;
    std::string session;
    std::string out;
};

TEST_F(CrontabLine, EachKindPassesTheCronFormatAndReadsBack) {
    const TCivilDate today{2026, 12, 17};
    // Cron puts the minute before the hour, so 14:05 becomes "5 14". The fields cannot express
    // "every 3 days" and look the same as for every day; all seven weekdays become "*", and
    // Sunday, last in the list, becomes 0.
    const struct {
        const char* what;
        TScheduleTrigger trigger;
        const char* fields;
    } cases[] = {
        {"daily", MakeTrigger(kScheduleDaily, 1, 14, 5, today, {}), "5 14 * * *"},
        {"daily every 3 days", MakeTrigger(kScheduleDaily, 3, 14, 5, today, {}), "5 14 * * *"},
        {"weekly Mon,Thu every 2 weeks", MakeTrigger(kScheduleWeekly, 2, 8, 0, today, {1, 0, 0, 1, 0, 0, 0}),
         "0 8 * * 1,4"},
        {"weekly all days", MakeTrigger(kScheduleWeekly, 1, 0, 59, today, {1, 1, 1, 1, 1, 1, 1}),
         "59 0 * * *"},
        {"weekly Sunday", MakeTrigger(kScheduleWeekly, 1, 23, 0, today, {0, 0, 0, 0, 0, 0, 1}), "0 23 * * 0"},
        {"monthly day 31", MakeTrigger(kScheduleMonthly, 31, 23, 59, today, {}), "59 23 31 * *"},
        {"monthly day 1", MakeTrigger(kScheduleMonthly, 1, 0, 0, today, {}), "0 0 1 * *"},
    };
    const std::string exe = "/opt/velmora/Velmora";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string line = Line(Item(exe, c.trigger));
        const auto parts = SplitCronLine(line);
        ASSERT_EQ(parts.Fields.size(), 5u);
        EXPECT_TRUE(FieldInRange(parts.Fields[0], 0, 59));
        EXPECT_TRUE(FieldInRange(parts.Fields[1], 0, 23));
        EXPECT_TRUE(FieldInRange(parts.Fields[2], 1, 31));
        EXPECT_TRUE(FieldInRange(parts.Fields[3], 1, 12));
        EXPECT_TRUE(FieldInRange(parts.Fields[4], 0, 7));
        EXPECT_TRUE(line.starts_with(c.fields)) << line;
        // Cron reads one entry per line, so a line break would cut the entry in two.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        // No bare "%": cron hands the whole command, marker included, to sh, which accepts it.
        const std::string shell = CronCommandForShell(parts.Command);
        // The marker comes out of cron's "%" rule unchanged. It begins with a blank and "#", so sh
        // takes it as a comment.
        EXPECT_TRUE(shell.ends_with(line.substr(line.rfind(" # velmora-schedule "))));
        const pid_t pid = fork();
        if (pid == 0) {
            // With -n, sh only parses the command and runs nothing, so a made-up program path does
            // no harm and exit code 0 means the syntax is accepted.
            execl("/bin/sh", "sh", "-n", "-c", shell.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shell;

        const auto item = ParseCrontabLine(line);
        ASSERT_TRUE(item.has_value()) << line;
        EXPECT_EQ(item->Name, "12-17-2026_140501");
        EXPECT_EQ(item->Executable, exe);
        // Daily triggers of 1 and 3 days have the same time fields, so the interval has to be
        // recovered from the rest of the line.
        EXPECT_EQ(item->Trigger, c.trigger);
    }
}

TEST_F(CrontabLine, APathReachesTheProgramIntactThroughCronAndSh) {
    // The names hold characters that mean something to cron, to sh or to both. "50\%" already
    // looks like an escaped percent sign, and the name with "touch" would run a command of its own
    // if its single quote ended the quoting.
    const char* names[] = {
        "with blank", "it's",        "say \"hi\"",           "$HOME", "a;b", "`id`", "$(id)", "100%",
        "50\\%",      "back\\slash", "x' ; touch pwned ; '", "%%%",   "*"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Output left from the previous name must go, or a line that starts nothing could be
        // judged by an old file.
        std::remove(out.c_str());
        const std::string folder = t.Path(std::string("p ") + name);
        // The name is used in the folder and in the file, because the line has to quote both: it
        // changes to the folder and starts the program.
        const std::string exe = folder + "/Velmora " + name;
        MakeStub(exe);
        const std::string line = Line(Item(exe, MakeTrigger(kScheduleDaily, 1, 3, 0, {2026, 12, 17}, {})));
        EXPECT_EQ(RunAsCron(line, {{"STUB_OUT", out}}), 0) << line;
        // The three lines are the stub's own path, its working folder and the variable from the
        // session file.
        EXPECT_EQ(ReadAll(out), exe + "\n" + folder + "\n1\n") << line;
        EXPECT_FALSE(std::filesystem::exists(t.Path("pwned")));
        const auto item = ParseCrontabLine(line);
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->Executable, exe);
    }
}

TEST_F(CrontabLine, UnsafeOrUnusableItemsAreRefused) {
    // A valid trigger, so that the first six cases fail only for their path, session file or name;
    // the last three have an interval, day or hour just outside its range.
    const TScheduleTrigger daily = MakeTrigger(kScheduleDaily, 1, 3, 0, {2026, 12, 17}, {});
    const struct {
        const char* what;
        TScheduleItem item;
        std::string session;
    } cases[] = {
        {"line break in the path", Item("/opt/a\nb/Velmora", daily), session},
        {"line break in the session file", Item("/opt/Velmora", daily), session + "\n* * * * * evil"},
        {"relative path", Item("Velmora", daily), session},
        {"name with a blank", Item("/opt/Velmora", daily, "a b"), session},
        {"name with a percent sign", Item("/opt/Velmora", daily, "a%b"), session},
        {"path too long for cron", Item("/" + std::string(800, 'v') + "/Velmora", daily), session},
        {"interval 0", Item("/opt/Velmora", MakeTrigger(kScheduleDaily, 0, 3, 0, {2026, 12, 17}, {})),
         session},
        {"monthly day 32", Item("/opt/Velmora", MakeTrigger(kScheduleMonthly, 32, 3, 0, {2026, 12, 17}, {})),
         session},
        {"hour 24", Item("/opt/Velmora", MakeTrigger(kScheduleDaily, 1, 24, 0, {2026, 12, 17}, {})), session},
    };
    for (const auto& c : cases) {
        const TResult<std::string> line = WriteCrontabLine(c.item, c.session);
        // A refused item must give an error and never a shortened or repaired line.
        ASSERT_FALSE(line) << c.what;
        EXPECT_FALSE(line.Error().Message().empty()) << c.what;
    }
}

TEST_F(CrontabLine, OtherLinesAreNotOurs) {
    // The last three samples are this valid line with one change each: text after the marker,
    // another option in the command, or a carriage return at the end. An edited line counts as
    // foreign, even with our marker in it.
    const std::string ours =
        Line(Item("/opt/Velmora", MakeTrigger(kScheduleDaily, 1, 3, 0, {2026, 12, 17}, {})));
    const std::string lines[] = {
        "",
        "# m h dom mon dow command",
        "MAILTO=me@example.org",
        "0 5 * * 1 tar -zcf /var/backups/home.tgz /home/",
        "0 5 * * * echo ' # velmora-schedule name=x'",
        ours + " extra=1 broken",
        ours.substr(0, ours.find(" -Scan")) + " -Other" + ours.substr(ours.find(" # velmora-schedule")),
        ours + "\r",
    };
    for (const std::string& line : lines)
        EXPECT_FALSE(ParseCrontabLine(line).has_value()) << line;
}

TEST_F(CrontabLine, NothingStartsWithoutTheSessionFile) {
    const std::string exe = t.Path("bin/Velmora");
    MakeStub(exe);
    const std::string line = Line(Item(exe, MakeTrigger(kScheduleDaily, 1, 3, 0, {2026, 12, 17}, {})));
    // The file is removed after the line was written, so the check has to happen each time the
    // line runs.
    std::filesystem::remove(session);
    // The exit code is not checked; what counts is that the stub wrote nothing.
    RunAsCron(line, {{"STUB_OUT", out}});
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(CrontabLine, TheSessionFileCarriesTheDisplayVariables) {
    const std::string exe = t.Path("bin/Velmora");
    std::filesystem::create_directories(t.Path("bin"));
    WriteScript(exe,
                "printf '%s|%s|%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" \"$WAYLAND_DISPLAY\" > \"$STUB_OUT\"\n");
    setenv("DISPLAY", ":7", 1);
    // The session file is read by sh, so the blanks, quote, dollar sign and backticks must be
    // quoted there to arrive as they are.
    setenv("XAUTHORITY", "/tmp/it's $HOME `x`", 1);
    unsetenv("WAYLAND_DISPLAY");
    const TStatus recorded = RecordSessionVariables(session);
    ASSERT_TRUE(recorded) << (recorded ? std::string() : recorded.Error().Message());
    // The child of RunAsCron inherits this process's environment. Without these two calls the
    // values would reach the program even if the session file lacked them.
    unsetenv("DISPLAY");
    unsetenv("XAUTHORITY");
    struct stat st {};
    ASSERT_EQ(::stat(session.c_str(), &st), 0);
    // The mask drops the file type and leaves the permissions: read and write for the owner,
    // nothing for others. SetUp had already created the file, so this must hold for an existing
    // one too.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string line = Line(Item(exe, MakeTrigger(kScheduleDaily, 1, 3, 0, {2026, 12, 17}, {})));
    EXPECT_EQ(RunAsCron(line, {{"STUB_OUT", out}}), 0);
    // WAYLAND_DISPLAY was unset when the variables were recorded, so the third value is empty.
    EXPECT_EQ(ReadAll(out), ":7|/tmp/it's $HOME `x`|\n");
}

// The guard of "every N days (weeks)" decides on the local calendar day, whatever the UTC offset:
// checked around a month's end and a change of summer time, at 00:30 and 23:30 local time, with a
// `date` that tells the given local time.
TEST_F(CrontabLine, DayGuardCountsLocalDaysAcrossMonthEndsAndSummerTime) {
    const std::string exe = t.Path("bin/Velmora");
    MakeStub(exe);
    std::filesystem::create_directories(t.Path("fakebin"));
    // Only a call that asks for the present time gets the given one; a call with its own -d or
    // --date goes to the real program unchanged.
    WriteScript(t.Path("fakebin/date"),
                "for a in \"$@\"; do case \"$a\" in -d|--date*) exec /bin/date \"$@\";; esac; done\n"
                "exec /bin/date -d \"$FAKE_LOCAL\" \"$@\"\n");
    const std::string path = t.Path("fakebin") + ":" + std::getenv("PATH");

    struct Day {
        const char* date;
        bool runs;
    };
    // 27 to 30 March, midnight to midnight, is only 71 hours in Berlin; dividing by 24 would give
    // 2 days and skip the run. In the weekly case 18 to 24 October is week 0 and runs, 25 to 31
    // October is week 1 and does not, and 1 November opens week 2. Saturday 24 October expects a
    // run although only Monday and Thursday are chosen, because the weekday is left to cron's
    // fields, which RunAsCron does not apply.
    const struct {
        const char* what;
        TScheduleTrigger trigger;
        std::vector<Day> days;
    } cases[] = {
        // Summer time begins on 29 March 2026 in Berlin.
        {"every 3 days from Friday 27 March",
         MakeTrigger(kScheduleDaily, 3, 0, 30, {2026, 3, 27}, {}),
         {{"2026-03-27", true},
          {"2026-03-28", false},
          {"2026-03-29", false},
          {"2026-03-30", true},
          {"2026-03-31", false},
          {"2026-04-01", false},
          {"2026-04-02", true}}},
        // Summer time ends on 25 October 2026; weeks count from Sunday 18 October.
        {"every 2 weeks on Mon,Thu from Tuesday 20 October",
         MakeTrigger(kScheduleWeekly, 2, 0, 30, {2026, 10, 20}, {1, 0, 0, 1, 0, 0, 0}),
         {{"2026-10-22", true},
          {"2026-10-24", true},
          {"2026-10-25", false},
          {"2026-10-26", false},
          {"2026-10-29", false},
          {"2026-10-31", false},
          {"2026-11-01", true},
          {"2026-11-02", true},
          {"2026-11-05", true},
          {"2026-11-09", false}}},
    };
    for (const auto& c : cases) {
        const std::string line = Line(Item(exe, c.trigger));
        for (const Day& day : c.days) {
            for (const char* time : {"00:30", "23:30"}) {
                SCOPED_TRACE(std::string(c.what) + ", " + day.date + " " + time);
                // Whether the file exists is the whole answer here, so each run has to start
                // without it.
                std::remove(out.c_str());
                RunAsCron(line, {{"STUB_OUT", out},
                                 {"PATH", path},
                                 {"TZ", "Europe/Berlin"},
                                 {"FAKE_LOCAL", std::string(day.date) + " " + time}});
                EXPECT_EQ(std::filesystem::exists(out), day.runs) << line;
            }
        }
    }
}

} // namespace
} // namespace velmora
