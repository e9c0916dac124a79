// SPDX-License-Identifier: GPL-3.0-or-later
// The CLI's shared parts: job resolution, the ad hoc job, the folder check, Ctrl-C, row paths.
#include "cli/CliCommon.h"

#include <csignal>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/common/TempTree.h"

namespace velmora::cli {
namespace {

std::shared_ptr<TSyncTask> AddJob(TSyncTaskList& list, const std::string& name) {
    auto job = std::make_shared<TSyncTask>();
    job->SyncName = name;
    job->AddToTaskList(list);
    return job;
}

TEST(CliJobs, ResolvesANameFirstThenAnIndex) {
    const test::TTempTree folder("jobs"); // nothing is saved; were it, never into a shared folder
    TSyncTaskList list(folder.Root() + "/");
    auto docs = AddJob(list, "Docs");
    auto one = AddJob(list, "1");
    auto gone = AddJob(list, "Old");
    auto padded = AddJob(list, " Music ");
    list.MarkSyncTaskDeleted(2);
    EXPECT_EQ(ResolveJob(list, "Docs"), docs);
    EXPECT_EQ(ResolveJob(list, "0"), docs);
    EXPECT_EQ(ResolveJob(list, "1"), one); // the name "1", which is also index 1
    EXPECT_EQ(ResolveJob(list, "Music"), padded);
    EXPECT_EQ(ResolveJob(list, "3"), padded);
    EXPECT_EQ(ResolveJob(list, "Old"), nullptr); // deleted
    EXPECT_EQ(ResolveJob(list, "2"), nullptr);
    EXPECT_EQ(ResolveJob(list, "4"), nullptr);
    EXPECT_EQ(ResolveJob(list, "-1"), nullptr);
    EXPECT_EQ(ResolveJob(list, "1x"), nullptr);
    EXPECT_EQ(ResolveJob(list, "docs"), nullptr);
}

TEST(CliJobs, AdHocJobHasTheDefaultsOfANewJob) {
    auto job = MakeAdHocJob("/l", "/r", false);
    EXPECT_EQ(job->LFolder.DeviceType, 1);
    EXPECT_EQ(job->RFolder.DeviceType, 1);
    EXPECT_EQ(job->LFolder.FolerAllName, "/l");
    EXPECT_EQ(job->RFolder.FolerAllName, "/r");
    EXPECT_EQ(job->SyncDirection, 0);
    EXPECT_EQ(job->IncludeFilter.FileSizeMin, -1);
    EXPECT_EQ(MakeAdHocJob("/l", "/r", true)->SyncDirection, 2);
}

TEST(CliJobs, FolderCheckWritesTheWindowsLine) {
    std::ostringstream err;
    EXPECT_FALSE(CheckJobFolders(*MakeAdHocJob("/a", "/a/b", false), err));
    EXPECT_EQ(err.str(), "Cannot Analyze nested folders.\n");
    std::ostringstream quiet;
    EXPECT_TRUE(CheckJobFolders(*MakeAdHocJob("/a", "/b", false), quiet));
    EXPECT_EQ(quiet.str(), "");
}

TEST(CliText, EscapesWhatCouldBreakALineOrDriveTheTerminal) {
    const struct {
        std::string raw, shown;
        bool utf8;
    } cases[] = {
        {"plain name.txt", "plain name.txt", true},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd", true},
        {"\x1b[2J\x07\x7f", "\\x1b[2J\\x07\\x7f", true},
        {std::string("nul\0in", 6), "nul\\x00in", true},
        {"back\\slash", "back\\\\slash", true}, // so that a shown "\\n" is never a newline
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},
        {"csi\xc2\x9b", "csi\\u009b", true},                 // a C1 control in UTF-8
        {"x\xff\xfe", "x\\xff\\xfe", false},                 // bytes that are never UTF-8
        {"x\xc3", "x\\xc3", false},                          // a sequence cut short
        {"\xc0\xaf", "\\xc0\\xaf", false},                   // an overlong "/"
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", false},          // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", false}, // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeForText(c.raw), c.shown) << c.shown;
        EXPECT_EQ(IsValidUtf8(c.raw), c.utf8) << c.shown;
        nlohmann::ordered_json row;
        AddJsonPath(row, "path", c.raw);
        EXPECT_EQ(row.contains("pathBytes"), !c.utf8) << c.shown;
    }
    nlohmann::ordered_json row;
    AddJsonPath(row, "path", "a\xff");
    EXPECT_EQ(row["pathBytes"], "61ff");
}

TEST(CliJobs, CtrlCSetsTheJobsStopFlag) {
    TSyncTask job;
    {
        TInterruptGuard guard(job);
        EXPECT_FALSE(TInterruptGuard::Interrupted());
        std::raise(SIGINT);
        EXPECT_TRUE(job.Cancelled.load());
        EXPECT_TRUE(TInterruptGuard::Interrupted());
    }
}

TEST(CliJobs, RowPathJoinsNamesBelowTheRoot) {
    TItemNode root;
    root.data.Name = "Job";
    TItemNode* a = root.AddChild();
    a->data.Name = "a";
    TItemNode* b = a->AddChild();
    b->data.Name = "b.txt";
    EXPECT_EQ(RowPath(*b), "a/b.txt");
    EXPECT_EQ(RowPath(*a), "a");
}

} // namespace
} // namespace velmora::cli
