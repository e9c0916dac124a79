// SPDX-License-Identifier: GPL-3.0-or-later
// The in-memory job list: indexes, deletion marks, the name test, and what a reading reports.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "JobListFixture.h"

namespace velmora {
namespace {

using test::LoadDetail;
using test::LoadKind;
using test::MakeFullJob;
using test::SaveDetail;
using test::SaveKind;
using test::TLoadKind;
using test::TSaveKind;
using test::TTempTree;

class SyncTaskList : public ::testing::Test {
protected:
    TTempTree folder_;
    // Uses `folder_` in its initialiser, so the order of these two members matters.
    TSyncTaskList list_{ProgramFolder(folder_)};

    // Adds a job with nothing but a name set. The list keeps the same object and not a copy, so
    // tests can compare the returned pointer with what GetSyncTask gives.
    std::shared_ptr<TSyncTask> Add(const std::string& name) {
        auto job = std::make_shared<TSyncTask>();
        job->SyncName = name;
        job->AddToTaskList(list_);
        return job;
    }
};

TEST_F(SyncTaskList, IndexesAreStableAndOutOfRangeGivesNothing) {
    // The name is appended directly, so ProgramFolder has to end with a separator.
    EXPECT_EQ(list_.TaskListPath(), ProgramFolder(folder_) + "tasklist.qf");
    const auto a = Add("A");
    const auto b = Add("B");
    EXPECT_EQ(a->ListState, 2);
    EXPECT_EQ(list_.Count(), 2);
    EXPECT_EQ(list_.GetSyncTask(1), b);
    // With two jobs the valid indexes are 0 and 1: these are one below, the first one past the
    // end, and one far beyond.
    for (int index : {-1, 2, 1 << 30})
        EXPECT_EQ(list_.GetSyncTask(index), nullptr) << index;

    // Marking changes the job's ListState from 2 to 1 and leaves it in its place, so "B" keeps
    // index 1 and the count stays 2.
    list_.MarkSyncTaskDeleted(0);
    list_.MarkSyncTaskDeleted(-1); // ignored
    list_.MarkSyncTaskDeleted(5);  // ignored
    EXPECT_EQ(list_.Count(), 2);
    EXPECT_EQ(list_.GetSyncTask(0), a);
    EXPECT_EQ(a->ListState, 1);
    EXPECT_EQ(b->ListState, 2);
}

TEST_F(SyncTaskList, NamesCollideAfterTrimmingWithExactCase) {
    // The stored name has white space around it, and the cases below do too, so both sides of the
    // comparison must be trimmed.
    Add(" \tBackup docs\r\n");
    struct Case {
        const char* name;
        bool exists;
    };
    // Trimming takes control characters and spaces, codes up to 20 hex, from both ends; 7F is
    // above that and stays. Case and inner spaces count. The literals are split because the "B" of
    // "Backup" is a hex digit and would join the escape before it.
    const Case cases[] = {
        {"Backup docs", true},
        {"  Backup docs  ", true},
        {"\x01\x1f"
         "Backup docs\x7f",
         false}, // DEL is not a control character to trim
        {"\x01\x1f"
         "Backup docs\x20",
         true},
        {"backup docs", false},
        {"Backup  docs", false},
        {"Backup docs.", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list_.SyncTaskNameExists(c.name), c.exists) << '"' << c.name << '"';
}

TEST_F(SyncTaskList, DeletedJobBlocksItsNameButIsNotWritten) {
    Add("Kept");
    Add("Gone");
    list_.MarkSyncTaskDeleted(1);
    // The marked job is still in the list, so a new job cannot take its name yet.
    EXPECT_TRUE(list_.SyncTaskNameExists("Gone"));

    ASSERT_TRUE(list_.SaveTaskList());
    const std::string saved = TTempTree::Read(list_.TaskListPath());
    EXPECT_NE(saved.find("<SyncName>Kept</SyncName>"), std::string::npos);
    EXPECT_EQ(saved.find("Gone"), std::string::npos);

    // Until the list is next loaded.
    ASSERT_EQ(LoadKind(list_.LoadTaskList(list_.TaskListPath())), TLoadKind::Complete);
    // Loading fills the list from the file, where "Gone" was left out, and that frees the name.
    EXPECT_FALSE(list_.SyncTaskNameExists("Gone"));
    EXPECT_EQ(list_.Count(), 1);
}

TEST_F(SyncTaskList, AFailedReadingKeepsTheCurrentJobs) {
    Add("Mine");
    // Keeping the pointer lets the loop check that the very same object survives, not merely a job
    // with an equal name.
    const auto mine = list_.GetSyncTask(0);
    TTempTree::Write(folder_.Path("garbage.qf"), "this is not XML");
    TTempTree::Write(folder_.Path("empty.qf"), "");
    TTempTree::Write(folder_.Path("broken.qf"), "<TaskList><Tast>");
    std::filesystem::create_directory(folder_.Path("folder.qf"));

    struct Case {
        const char* file;
        TLoadKind status;
        const char* detail;
    };
    const Case cases[] = {
        {"missing.qf", TLoadKind::NoFile, "does not exist"},
        {"folder.qf", TLoadKind::Unreadable, "cannot be read"},
        {"garbage.qf", TLoadKind::NotJobList, "not well-formed XML (line 1)"},
        {"empty.qf", TLoadKind::NotJobList, "not well-formed XML"},
        {"broken.qf", TLoadKind::NotJobList, "not well-formed XML"},
    };
    // All cases run against one list, so damage done by an earlier failed reading would show in
    // the later ones as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const TResult<TJobListRead> result = list_.LoadTaskList(folder_.Path(c.file));
        EXPECT_EQ(LoadKind(result), c.status);
        EXPECT_FALSE(result);
        EXPECT_NE(LoadDetail(result).find(c.detail), std::string::npos) << LoadDetail(result);
        ASSERT_EQ(list_.Count(), 1);
        EXPECT_EQ(list_.GetSyncTask(0), mine);
    }
}

TEST_F(SyncTaskList, AJobListReplacesTheJobs) {
    Add("Old");
    TTempTree other;
    TSyncTaskList source(ProgramFolder(other));
    MakeFullJob("Imported")->AddToTaskList(source);
    ASSERT_TRUE(source.SaveTaskList());
    // Taken before the import, to compare both files with it byte for byte afterwards.
    const std::string imported = TTempTree::Read(source.TaskListPath());

    const TResult<TJobListRead> result = list_.LoadTaskList(source.TaskListPath());
    EXPECT_EQ(LoadKind(result), TLoadKind::Complete);
    EXPECT_EQ(result->jobsRead, 1);
    EXPECT_TRUE(LoadDetail(result).empty());
    ASSERT_EQ(list_.Count(), 1);
    EXPECT_EQ(list_.GetSyncTask(0)->SyncName, "Imported");
    EXPECT_FALSE(list_.SyncTaskNameExists("Old"));

    // The save writes the imported jobs into our own file; the imported file is not changed.
    ASSERT_TRUE(list_.SaveTaskList());
    // Equal bytes show that a full job passes through loading and saving with nothing lost or
    // reordered.
    EXPECT_EQ(TTempTree::Read(list_.TaskListPath()), imported);
    EXPECT_EQ(TTempTree::Read(source.TaskListPath()), imported);
}

TEST_F(SyncTaskList, ExportWritesTheJobsAsTheyAreNowOwnerOnly) {
    Add("Kept");
    list_.MarkSyncTaskDeleted(0);
    MakeFullJob("Full")->AddToTaskList(list_);
    const std::string exported = folder_.Path("out.qf");
    // This older content is not a job list, and the export replaces it all the same, whereas a
    // save refuses to touch such a file.
    TTempTree::Write(exported, "an older file");
    ASSERT_TRUE(list_.ExportTaskList(exported));
    EXPECT_EQ(folder_.Names(), (std::set<std::string>{"out.qf"})); // tasklist.qf is not written

    TSyncTaskList back(ProgramFolder(folder_));
    ASSERT_EQ(LoadKind(back.LoadTaskList(exported)), TLoadKind::Complete);
    ASSERT_EQ(back.Count(), 1);
    // Index 1, because the deleted job still holds index 0 in the list, while the exported file
    // contains the full job alone.
    EXPECT_TRUE(back.GetSyncTask(0)->SameStoredFields(*list_.GetSyncTask(1)));
    struct stat info {};
    ASSERT_EQ(::stat(exported.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Missing folders are not created for an export; it fails.
    EXPECT_FALSE(list_.ExportTaskList(folder_.Path("no/such/folder/out.qf")));
}

TEST_F(SyncTaskList, AnEmptyJobListEmptiesTheList) {
    Add("Old");
    // A root element with no jobs is a complete list, unlike a file of no bytes, which is refused.
    // The old job therefore has to go.
    TTempTree::Write(folder_.Path("none.qf"), "<TaskList/>");
    const TResult<TJobListRead> result = list_.LoadTaskList(folder_.Path("none.qf"));
    EXPECT_EQ(LoadKind(result), TLoadKind::Complete);
    EXPECT_EQ(list_.Count(), 0);
}

} // namespace
} // namespace velmora
