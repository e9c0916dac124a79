// SPDX-License-Identifier: GPL-3.0-or-later
// Creating, listing and deleting schedules in a fake crontab program: the user's other lines stay
// byte for byte, a table that cannot be read is never overwritten, names never collide.
#include <gtest/gtest.h>

#include "FakeCrontab.h"
#include "scheduling/UCronSchedules.h"
#include "tests/common/TempTree.h"

namespace velmora {
namespace {

using test::FakeCrontab;
using test::TTempTree;

// Foreign lines of every sort, the last one without its line break.
const std::string kForeign = "# m h  dom mon dow   command\n"
                             "MAILTO=\"me@example.org\"\n"
                             "\n"
                             "0 5 * * 1 tar -zcf /var/backups/home.tgz /home/ 2>&1 | logger -t backup%x\n"
                             "  @reboot   /usr/bin/true   \t# trailing blanks   \n"
                             "*/5 * * * * echo caf\xc3\xa9";

// Each test gets its own folder and fake crontab. The tests act through TCronSchedules and then
// look at the fake's table and its count of writes, so they can tell a table left alone from one
// rewritten with the same bytes.
class CronSchedules : public ::testing::Test {
protected:
    CronSchedules() : fake(t.Folder("crontab")), crontab(fake.Program()) {}

    // Only the program differs between these objects. They share one crontab, so a test can play
    // several installed copies that see each other's lines.
    TCronSchedules For(const std::string& program) {
        return TCronSchedules(crontab, program, "/run/user/1000/velmora-session");
    }
    // n is the number of days between runs, and the time is 14:05. The list of weekdays is left
    // empty because a daily trigger has none.
    static TScheduleTrigger Daily(int n = 1) {
        return MakeTrigger(kScheduleDaily, n, 14, 5, {2026, 12, 17}, {});
    }
    std::vector<std::string> Names(const std::string& program) {
        const TResult<std::vector<TScheduleItem>> items = For(program).List();
        // ASSERT_TRUE returns without a value and cannot be used in a function that returns one.
        // EXPECT_TRUE goes on after a failed listing, so the result is tested again below before
        // it is read.
        EXPECT_TRUE(items) << Why(items);
        std::vector<std::string> names;
        if (items)
            for (const auto& item : *items)
                names.push_back(item.Name);
        return names;
    }
    // The error's words, for a failed check's message and for the checks of the words.
    template <class T> static std::string Why(const TResult<T>& result) {
        // Error() is read only on failure. The checks build their message from this, so it has to
        // work for a success as well.
        return result ? std::string() : result.Error().Message();
    }

    // The order of these members matters: they are initialised from top to bottom, fake needs a
    // folder from t, and crontab needs the program of fake.
    TTempTree t;
    FakeCrontab fake;
    TCrontabProgram crontab;
    const std::string exe = "/opt/Velmora/Velmora";
};

TEST_F(CronSchedules, CreateListDeleteKeepTheOtherLinesByteForByte) {
    fake.SetTable(kForeign);
    const TResult<std::string> name = For(exe).Create("12-17-2026_140501", Daily(3));
    ASSERT_TRUE(name) << Why(name);
    EXPECT_EQ(*name, "12-17-2026_140501");
    // Creating a schedule takes exactly one write, with no half-done table installed in between.
    EXPECT_EQ(fake.Writes(), 1);
    const std::string afterCreate = fake.Table();
    // The last foreign line has no line break, so Create has to add one. Without it the new
    // schedule would become part of that line's echo command.
    EXPECT_TRUE(afterCreate.starts_with(kForeign + "\n")) << afterCreate;

    // The list of weekdays starts with Monday, so the two ones stand for Tuesday and Thursday.
    const TResult<std::string> weekly = For(exe).Create(
        "12-17-2026_150000", MakeTrigger(kScheduleWeekly, 2, 8, 0, {2026, 12, 17}, {0, 1, 0, 1, 0, 0, 0}));
    ASSERT_TRUE(weekly) << Why(weekly);
    const TResult<std::vector<TScheduleItem>> items = For(exe).List();
    ASSERT_TRUE(items) << Why(items);
    ASSERT_EQ(items->size(), 2u);
    // Items are listed in the order of their lines in the table, here the order in which they were
    // created.
    EXPECT_EQ((*items)[0].Trigger, Daily(3));
    // The mask counts from Sunday as bit 0, unlike the list given to MakeTrigger: Tuesday is 0x04
    // and Thursday 0x10, together 0x14.
    EXPECT_EQ((*items)[1].Trigger.rgfDaysOfTheWeek, 0x14);
    EXPECT_EQ((*items)[1].Trigger.WeeksInterval, 2);

    const TStatus first = For(exe).Delete("12-17-2026_140501");
    ASSERT_TRUE(first) << Why(first);
    EXPECT_EQ(Names(exe), std::vector<std::string>{"12-17-2026_150000"});
    const TStatus second = For(exe).Delete("12-17-2026_150000");
    ASSERT_TRUE(second) << Why(second);
    // Only the line break added by the first Create is left over; the deletes do not take it back.
    EXPECT_EQ(fake.Table(), kForeign + "\n");
    // Two creates and two deletes make four writes; the listings add none.
    EXPECT_EQ(fake.Writes(), 4);
}

// A user without a crontab must be told apart from a failed read: here the listing is empty and
// Create may write the first table, while a failed read has to stop both.
TEST_F(CronSchedules, NoCrontabYetIsAnEmptyTable) {
    ASSERT_FALSE(fake.HasTable());
    EXPECT_TRUE(Names(exe).empty());
    const TResult<std::string> name = For(exe).Create("a", Daily());
    ASSERT_TRUE(name) << Why(name);
    EXPECT_EQ(Names(exe), std::vector<std::string>{"a"});
}

TEST_F(CronSchedules, OnlyItemsOfThisVeryExecutableAreListedAndDeleted) {
    // Another letter case, another program in the same folder, the same name in another folder.
    const char* others[] = {"/opt/velmora/Velmora", "/opt/Velmora/Velmora2", "/opt/Other/Velmora"};
    for (int i = 0; i < 3; ++i) {
        const TResult<std::string> name = For(others[i]).Create("other" + std::to_string(i), Daily());
        ASSERT_TRUE(name) << Why(name);
    }
    const TResult<std::string> mine = For(exe).Create("mine", Daily());
    ASSERT_TRUE(mine) << Why(mine);
    EXPECT_EQ(Names(exe), std::vector<std::string>{"mine"});
    EXPECT_EQ(Names(others[0]), std::vector<std::string>{"other0"});
    const std::string before = fake.Table();
    // The name is in the table but belongs to others[0]. A name alone is not enough to delete an
    // item, and the refusal leaves the table as it was.
    const TStatus deleted = For(exe).Delete("other0");
    EXPECT_FALSE(deleted);
    EXPECT_FALSE(Why(deleted).empty());
    EXPECT_EQ(fake.Table(), before);
}

// A line whose program is gone (a removed package, an unplugged drive) is reported, never
// removed on its own; the user's removal takes only such a line, and only while it is gone.
TEST_F(CronSchedules, LinesWhoseProgramIsGoneAreReportedAndRemovedOnlyOnRequest) {
    // This program really exists on disk, so its line belongs to another copy and yet is not
    // missing.
    const std::string present = t.File("present/Velmora", "#!/bin/sh\n");
    const std::string gone = t.Path("removed/Velmora");          // its folder is gone too
    const std::string goneFile = t.Folder("drive") + "/Velmora"; // the folder stays, the file is gone
    fake.SetTable(kForeign);
    struct TLine {
        std::string Program;
        std::string Name;
    };
    const TLine lines[] = {{exe, "mine"}, {present, "present"}, {gone, "gone"}, {goneFile, "goneFile"}};
    for (const TLine& line : lines) {
        const TResult<std::string> name = For(line.Program).Create(line.Name, Daily());
        ASSERT_TRUE(name) << Why(name);
    }
    const std::string before = fake.Table();
    const int writes = fake.Writes();

    // This executable's own lines never count as missing, even when it is not there itself.
    const TResult<std::vector<TScheduleItem>> missing = For(exe).ListProgramMissing();
    ASSERT_TRUE(missing) << Why(missing);
    std::vector<std::string> names;
    for (const auto& item : *missing)
        names.push_back(item.Name);
    // "present" is left out because its file exists, and "mine" because it belongs to the caller.
    // The other two show that a lost file counts the same as a lost folder.
    EXPECT_EQ(names, (std::vector<std::string>{"gone", "goneFile"}));
    EXPECT_EQ((*missing)[0].Executable, gone);
    EXPECT_EQ(fake.Table(), before);
    EXPECT_EQ(fake.Writes(), writes);

    // Lines that are not missing are not removed this way, whatever their name.
    for (const char* kept : {"mine", "present", "nosuch"}) {
        const TStatus deleted = For(exe).DeleteProgramMissing(kept);
        EXPECT_FALSE(deleted) << kept;
        EXPECT_FALSE(Why(deleted).empty());
    }
    EXPECT_EQ(fake.Table(), before);

    // A drive plugged in again between the listing and the removal keeps its line.
    t.File("drive/Velmora", "#!/bin/sh\n");
    // The listing above still named this item, so the removal has to look at the disk again
    // instead of relying on an earlier listing.
    EXPECT_FALSE(For(exe).DeleteProgramMissing("goneFile"));
    EXPECT_EQ(fake.Table(), before);

    const TStatus deleted = For(exe).DeleteProgramMissing("gone");
    ASSERT_TRUE(deleted) << Why(deleted);
    EXPECT_TRUE(fake.Table().starts_with(kForeign + "\n")) << fake.Table();
    EXPECT_EQ(Names(exe), std::vector<std::string>{"mine"});
    EXPECT_EQ(Names(present), std::vector<std::string>{"present"});
    // With its file back, this line is an ordinary item of that program again and outlives the
    // removal of "gone".
    EXPECT_EQ(Names(goneFile), std::vector<std::string>{"goneFile"});
    EXPECT_TRUE(Names(gone).empty());
}

// A crontab that cannot be read is reported and left alone by both.
TEST_F(CronSchedules, AFailedReadListsNoMissingProgramAndRemovesNothing) {
    // This line could be removed if the read worked, so the refusal below can come only from the
    // failed read.
    const TResult<std::string> name = For(t.Path("gone/Velmora")).Create("gone", Daily());
    ASSERT_TRUE(name) << Why(name);
    const std::string before = fake.Table();
    fake.FailRead(true);
    const TResult<std::vector<TScheduleItem>> missing = For(exe).ListProgramMissing();
    EXPECT_FALSE(missing);
    EXPECT_FALSE(Why(missing).empty());
    EXPECT_FALSE(For(exe).DeleteProgramMissing("gone"));
    fake.FailRead(false);
    EXPECT_EQ(fake.Table(), before);
}

TEST_F(CronSchedules, ANameInUseGetsASuffixAndChangesNoOtherItem) {
    // The name is first taken by another program. Names are unique over the whole table, so exe
    // gets the suffix _2 for its very first item, and the next Create finds _2 taken as well and
    // moves on to _3.
    ASSERT_TRUE(For("/opt/Other/Velmora").Create("12-17-2026_140501", Daily(2)));
    const std::string before = fake.Table();
    const TResult<std::string> second = For(exe).Create("12-17-2026_140501", Daily());
    ASSERT_TRUE(second) << Why(second);
    EXPECT_EQ(*second, "12-17-2026_140501_2");
    const TResult<std::string> third = For(exe).Create("12-17-2026_140501", Daily());
    ASSERT_TRUE(third) << Why(third);
    EXPECT_EQ(*third, "12-17-2026_140501_3");
    // New lines go to the end, so the earlier table is still a prefix of the new one.
    EXPECT_TRUE(fake.Table().starts_with(before));
    EXPECT_EQ(Names(exe), (std::vector<std::string>{"12-17-2026_140501_2", "12-17-2026_140501_3"}));
}

// Installing a crontab replaces the whole table. A Create that took a failed read for an empty
// table would wipe out the user's lines, hence the check for no writes at all.
TEST_F(CronSchedules, AFailedReadWritesNothing) {
    fake.SetTable(kForeign);
    fake.FailRead(true);
    const TResult<std::string> created = For(exe).Create("a", Daily());
    EXPECT_FALSE(created);
    // The message has to carry the cause of the failure, not merely say that something failed.
    EXPECT_NE(Why(created).find("Permission denied"), std::string::npos) << Why(created);
    const TStatus deleted = For(exe).Delete("a");
    EXPECT_FALSE(deleted);
    EXPECT_FALSE(Why(deleted).empty());
    EXPECT_FALSE(For(exe).List());
    EXPECT_EQ(fake.Writes(), 0);
    EXPECT_EQ(fake.Table(), kForeign);
}

TEST_F(CronSchedules, AFailedWriteIsReportedAndAMissingProgramToo) {
    fake.FailWrite(true);
    const TResult<std::string> created = For(exe).Create("a", Daily());
    EXPECT_FALSE(created);
    EXPECT_NE(Why(created).find("disk full"), std::string::npos) << Why(created);
    // The failed write must not leave a table behind where there was none.
    EXPECT_FALSE(fake.HasTable());

    // Here no program can be started at all, which has to come back as an error just like a
    // program that runs and fails.
    TCrontabProgram missing(t.Path("no-such-crontab"));
    const TResult<std::string> notRun =
        TCronSchedules(missing, exe, "/run/user/1000/velmora-session").Create("a", Daily());
    EXPECT_FALSE(notRun);
    EXPECT_FALSE(Why(notRun).empty());
}

TEST_F(CronSchedules, AnItemThatCannotBeWrittenLeavesTheTableAlone) {
    fake.SetTable(kForeign);
    // A line break in the path would cut the entry into two crontab lines, so the item is refused
    // before anything is written.
    const TResult<std::string> created = For("/opt/new\nline/Velmora").Create("a", Daily());
    EXPECT_FALSE(created);
    EXPECT_FALSE(Why(created).empty());
    EXPECT_EQ(fake.Writes(), 0);
    EXPECT_EQ(fake.Table(), kForeign);
}

// The samples cover an empty table, a lone line break, an empty line in the middle and a last line
// without its break. Joining adds nothing, so each piece has to keep its own line break.
TEST(CrontabTableLines, SplitAndJoinGiveTheSameBytes) {
    for (const std::string& table : {std::string(), std::string("\n"), std::string("a\n\nb"), kForeign}) {
        std::string joined;
        for (const auto& line : SplitTableLines(table))
            joined += line;
        EXPECT_EQ(joined, table);
    }
}

} // namespace
} // namespace velmora
