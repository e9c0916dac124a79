// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-cli schedule list|add|remove as a user runs it, beside a stand-in Velmora, over a fake
// crontab program named by VELMORA_CRONTAB.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

#include "../scheduling/FakeCrontab.h"
#include "CliProcess.h"
#include "scheduling/UCronSchedules.h"
#include "scheduling/UCrontabLine.h"
#include "tests/common/TempTree.h"

namespace velmora {
namespace {

using test::CliResult;
using test::FakeCrontab;
using test::Quote;
using test::ReadAll;
using test::RunCommand;
using test::TTempTree;

using CliRun = CliResult;

// Runs a copy of velmora-cli as a child process against a table held by a fake crontab, with a
// small shell script in the place of Velmora. Tests prepare the table or the folders, send
// commands through Cli(), and compare the exit status, the printed text and the fake's table or
// write count. Status 2 stands for a refused command or a name that cannot be removed, and status
// 1 for a crontab that cannot be read or a Velmora that is not there.
class ScheduleCli : public ::testing::Test {
protected:
    ScheduleCli() : fake(t.Folder("crontab")) {
        // The installed layout: Velmora beside velmora-cli, in a folder with a blank.
        t.Folder("my apps");
        cli = t.Path("my apps/velmora-cli");
        std::filesystem::copy_file(VELMORA_CLI, cli);
        velmora = t.File("my apps/Velmora", "#!/bin/sh\n", TTempTree::kDefaultTime);
        std::filesystem::permissions(velmora, std::filesystem::perms::owner_all);
    }

    // The arguments go in unquoted so that they split into words; a caller quotes a value itself.
    // Both paths are quoted because the folder name holds a blank.
    CliRun Cli(const std::string& args) {
        return RunCommand("VELMORA_CRONTAB=" + Quote(fake.Program()) + " " + Quote(cli) + " " + args,
                          t.Path("stdout"), t.Path("stderr"));
    }

    // Declared before fake, which the constructor builds from a folder of this tree: members are
    // initialised in the order of declaration.
    TTempTree t;
    FakeCrontab fake;
    std::string cli;
    std::string velmora;
};

TEST_F(ScheduleCli, AddListRemove) {
    fake.SetTable("MAILTO=me\n");
    CliRun add = Cli("schedule add weekly --every 2 --days tue,thu --at 09:45");
    ASSERT_EQ(add.status, 0) << add.err;
    const std::string name = add.out.substr(0, add.out.find('\n'));
    EXPECT_TRUE(IsValidScheduleName(name)) << add.out;
    ASSERT_EQ(name.size(), 17u) << name; // mm-dd-yyyy_hhnnss

    // The line starts the Velmora beside velmora-cli, as the options dialog's lines do.
    const std::string table = fake.Table();
    ASSERT_TRUE(table.starts_with("MAILTO=me\n"));
    // "MAILTO=me\n" is 10 characters; taking 11 off the length drops these and the final newline,
    // so a table of 60 characters gives a line of 49.
    const auto item = ParseCrontabLine(table.substr(10, table.size() - 11));
    ASSERT_TRUE(item.has_value()) << table;
    EXPECT_EQ(item->Executable, velmora);
    // Bit 0 is Sunday, so Tuesday is 1 << 2 = 0x04 and Thursday 1 << 4 = 0x10, together 0x14.
    EXPECT_EQ(item->Trigger.rgfDaysOfTheWeek, 0x14);
    // Minute first, then the hour without its leading zero. The five fields cannot say "every 2
    // weeks"; only the days and the time are checked here.
    EXPECT_TRUE(table.find("45 9 * * 2,4 ") != std::string::npos) << table;

    ASSERT_EQ(Cli("schedule add daily --every 3 --at 14:05").status, 0);
    ASSERT_EQ(Cli("schedule add monthly --day 31 --at 23:59").status, 0);
    const CliRun list = Cli("schedule list");
    ASSERT_EQ(list.status, 0) << list.err;
    std::istringstream lines(list.out);
    std::string line;
    std::vector<std::string> rows;
    // Cuts off the name column, which depends on the clock. Without a tab, npos + 1 wraps to 0 and
    // the whole row is kept.
    while (std::getline(lines, line))
        rows.push_back(line.substr(line.find('\t') + 1));
    ASSERT_EQ(rows.size(), 3u) << list.out;
    EXPECT_TRUE(rows[0].starts_with("Weekly\t09:45\tevery 2 week(s) on tue,thu from ")) << rows[0];
    EXPECT_TRUE(rows[1].starts_with("Daily\t14:05\tevery 3 day(s) from ")) << rows[1];
    EXPECT_TRUE(rows[2].starts_with("Monthly\t23:59\tday 31 of every month from ")) << rows[2];

    EXPECT_EQ(Cli("schedule remove " + Quote(name)).status, 0);
    // The tab ties the match to the end of the name column, so a longer name that begins the same
    // way is not taken for this one.
    EXPECT_EQ(Cli("schedule list").out.find(name + "\t"), std::string::npos);
    const CliRun missing = Cli("schedule remove " + Quote(name));
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find(name), std::string::npos);
    EXPECT_TRUE(fake.Table().starts_with("MAILTO=me\n"));
}

// A line of a copy whose program is gone is listed after this copy's own, and removed only when
// named; a line of another copy that is there is neither listed nor removable here.
TEST_F(ScheduleCli, SchedulesWhoseProgramIsGoneAreListedAndRemovedOnlyWhenNamed) {
    TCrontabProgram crontab(fake.Program());
    // Only a path: nothing is created there, while the other program below does exist.
    const std::string gone = t.Path("unplugged/Velmora");
    const std::string other = t.File("other/Velmora", "#!/bin/sh\n");
    const auto trigger = MakeTrigger(kScheduleDaily, 1, 7, 30, {2026, 12, 17}, {});
    ASSERT_TRUE(TCronSchedules(crontab, gone, "/run/user/0/velmora-session").Create("gone", trigger));
    ASSERT_TRUE(TCronSchedules(crontab, other, "/run/user/0/velmora-session").Create("other", trigger));
    // Added after the other two, so the missing line can only come last below if the list is not
    // simply in table order.
    ASSERT_EQ(Cli("schedule add daily --at 10:00").status, 0);

    CliRun list = Cli("schedule list");
    ASSERT_EQ(list.status, 0) << list.err;
    const std::string missingLine = "gone\tprogram missing\t07:30\t" + gone + "\n";
    EXPECT_TRUE(list.out.ends_with(missingLine)) << list.out;
    EXPECT_EQ(list.out.find("other\t"), std::string::npos) << list.out;
    // Counted after the setup's own writes, so that the refused removal can be shown to add none.
    const int writes = fake.Writes();

    EXPECT_EQ(Cli("schedule remove other").status, 2);
    EXPECT_EQ(fake.Writes(), writes);
    EXPECT_EQ(Cli("schedule remove gone").status, 0);
    list = Cli("schedule list");
    EXPECT_EQ(list.out.find("gone\t"), std::string::npos) << list.out;
    EXPECT_NE(fake.Table().find("name=other "), std::string::npos);
}

TEST_F(ScheduleCli, UsageErrorsWriteNothing) {
    // Values just past a limit stand beside missing and misplaced options: day 32 is refused here
    // while day 31 is accepted above, and one good day does not save "mon,xyz".
    for (const char* args :
         {"schedule add daily --at 25:00", "schedule add daily --every 0 --at 10:00",
          "schedule add daily --every 366 --at 10:00", "schedule add weekly --every 57 --at 10:00",
          "schedule add weekly --days mon,xyz --at 10:00", "schedule add monthly --at 10:00",
          "schedule add monthly --day 32 --at 10:00", "schedule add monthly --every 2 --day 3 --at 10:00",
          "schedule add daily --days mon --at 10:00", "schedule add yearly --at 10:00", "schedule add daily",
          "schedule", "schedule remove"}) {
        const CliRun r = Cli(args);
        EXPECT_EQ(r.status, 2) << args << "\n" << r.err;
    }
    EXPECT_EQ(fake.Writes(), 0);
}

TEST_F(ScheduleCli, CrontabFailuresAndAMissingVelmora) {
    fake.SetTable("MAILTO=me\n");
    // An add that took a failed read for an empty table would write back a table without the
    // MAILTO line.
    fake.FailRead(true);
    EXPECT_EQ(Cli("schedule add daily --at 10:00").status, 1);
    EXPECT_EQ(Cli("schedule list").status, 1);
    // Reading works again, so the next failure comes from the removed program alone.
    fake.FailRead(false);
    std::filesystem::remove(velmora);
    const CliRun r = Cli("schedule add daily --at 10:00");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Velmora"), std::string::npos);
    EXPECT_EQ(fake.Writes(), 0);
    EXPECT_EQ(fake.Table(), "MAILTO=me\n");
}

} // namespace
} // namespace velmora
