// SPDX-License-Identifier: GPL-3.0-or-later
// Saving "tasklist.qf": nothing stored is lost, the file is replaced atomically and owner-only,
// and a stored file that is not a job list is left alone.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "JobListFixture.h"
#include "jobs/UWholeFile.h"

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

// A stored list made by hand: a good job, a job whose size bound does not fit in 32 bits, and a
// third job after it, with a comment between them.
const std::string kGood =
    "<Job><SyncName>One</SyncName><SyncDirection>0</SyncDirection>"
    "<ForcedOrVerified>0</ForcedOrVerified><IsDeleteFile>0</IsDeleteFile>"
    "<SaveOldFile>0</SaveOldFile><UseTempFile>0</UseTempFile>"
    "<CheckNoChange>0</CheckNoChange><EstimateDiskSpace>0</EstimateDiskSpace>"
    "<LFolder><DeviceType>1</DeviceType><validate>0</validate><FactTime>0</FactTime>"
    "<ActiveMode>0</ActiveMode><PWD>s3cret</PWD></LFolder>"
    "<RFolder><DeviceType>1</DeviceType><validate>0</validate><FactTime>0</FactTime>"
    "<ActiveMode>0</ActiveMode></RFolder><Filter><ExcludeEmtpyFolder>0</ExcludeEmtpyFolder>"
    "<ExcludeHiddenFile>0</ExcludeHiddenFile><ExcludeSystemFile>0</ExcludeSystemFile>"
    "<IncludeFilter><FileTimeMin>-1</FileTimeMin><FileTimeMax>-1</FileTimeMax>"
    "<FileSizeMin>-1</FileSizeMin><FileSizeMax>SIZE</FileSizeMax></IncludeFilter>"
    "<ExcludeFilter><FileTimeMin>-1</FileTimeMin><FileTimeMax>-1</FileTimeMax>"
    "<FileSizeMin>-1</FileSizeMin><FileSizeMax>-1</FileSizeMax></ExcludeFilter></Filter>"
    "<Auto><StartAnalyze>0</StartAnalyze><StartSync>0</StartSync>"
    "<ConnectAnalyze>0</ConnectAnalyze><ConnectSync>0</ConnectSync>"
    "<LogoffAnalyze>0</LogoffAnalyze><LogoffSync>0</LogoffSync>"
    "<PeriodAnalyze>0</PeriodAnalyze><PeriodSync>0</PeriodSync><Hours>0</Hours>"
    "<minutes>0</minutes><TSsync>0</TSsync><TSanalyze>0</TSanalyze>"
    "<Conflicts>0</Conflicts><EnsureFolderTags>0</EnsureFolderTags></Auto></Job>";

// Fills the two placeholders in kGood, the name before the size, so a name that itself holds
// "SIZE" would be hit by the second search. The name goes in as raw XML: LoadProblemText's test
// passes "<b>x</b>" to get an element where a value belongs.
std::string Job(const std::string& name, const std::string& size) {
    std::string job = kGood;
    job.replace(job.find("One"), 3, name);
    job.replace(job.find("SIZE"), 4, size);
    return job;
}

// 3000000000 is above 2,147,483,647, the largest signed 32-bit number, so the reading stops at
// "Two". "Three" would read well by itself but counts as unread because it comes after the stop.
const std::string kUnread = Job("Two", "3000000000") + "<!-- keep me -->" + Job("Three", "1");
// These strings are built at start-up in the order they are defined, so kGood has to stay above
// them. The names "Mine" and "Job" differ from the writer's own "TaskList" and "Tast", which shows
// that a reading does not depend on them.
const std::string kStoppingList = "<?xml version=\"1.0\"?>\n<Mine>" + Job("One", "-1") + kUnread + "</Mine>";

class TaskListSave : public ::testing::Test {
protected:
    TTempTree folder_;
    // Built from `folder_`, which must therefore be declared first.
    TSyncTaskList list_{ProgramFolder(folder_)};

    std::string Stored() const { return TTempTree::Read(list_.TaskListPath()); }
    void Store(const std::string& bytes) const { TTempTree::Write(list_.TaskListPath(), bytes); }
};

// A save after a partial reading must give back the part that was not understood, byte for byte,
// so that storing one new job does not cost the user the others.
TEST_F(TaskListSave, KeepsTheJobElementsThatAReadingLeftUnread) {
    Store(kStoppingList);
    const TResult<TJobListRead> result = list_.LoadTaskList(list_.TaskListPath());
    ASSERT_EQ(LoadKind(result), TLoadKind::StoppedEarly);
    // "One" is read, while "Two" and "Three" are left. The comment between them is not counted as
    // a job, though it is carried along.
    EXPECT_EQ(result->jobsRead, 1);
    EXPECT_EQ(result->jobsUnread, 2);
    EXPECT_EQ(LoadDetail(result), "job 2: \"Filter/IncludeFilter/FileSizeMax\" is not a 32-bit whole number");
    EXPECT_EQ(list_.GetSyncTask(0)->LFolder.PWD, "s3cret");

    MakeFullJob("Added")->AddToTaskList(list_);
    ASSERT_TRUE(list_.SaveTaskList());
    const std::string saved = Stored();
    // The list's jobs first, then the unread elements exactly as they stood.
    const auto added = saved.find("<SyncName>Added</SyncName>");
    // Searches for the whole unread stretch as a single piece, so a changed space or a lost "keep
    // me" comment would fail it.
    const auto unread = saved.find(kUnread);
    ASSERT_NE(added, std::string::npos);
    ASSERT_NE(unread, std::string::npos) << saved;
    EXPECT_LT(added, unread);
    // rfind with position 0 is a test for a prefix. The root keeps its stored name "Mine", while
    // the job that was read is written anew as "Tast".
    EXPECT_EQ(
        saved.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Mine><Tast><SyncName>One</SyncName>", 0),
        0u);
    // The 8 is the length of "</Mine>" plus the line break, so this pins the unread stretch to the
    // very end of the root element.
    EXPECT_EQ(saved.substr(saved.size() - kUnread.size() - 8), kUnread + "</Mine>\n");

    // The next reading stops at the same job again, after the jobs now before it.
    TSyncTaskList next(ProgramFolder(folder_));
    const TResult<TJobListRead> again = next.LoadTaskList(list_.TaskListPath());
    // "One" and "Added" now come first, so the same bad job is the third one in the file.
    EXPECT_EQ(LoadKind(again), TLoadKind::StoppedEarly);
    EXPECT_EQ(again->jobsRead, 2);
    EXPECT_EQ(again->jobsUnread, 2);
    // Loading and saving once more must give identical bytes; otherwise unread elements would pile
    // up or drift with each run of the program.
    ASSERT_TRUE(next.SaveTaskList());
    EXPECT_EQ(Stored(), saved);
}

TEST_F(TaskListSave, UnreadElementsBelongToTheReadingThatFilledTheList) {
    Store(kStoppingList);
    ASSERT_EQ(LoadKind(list_.LoadTaskList(list_.TaskListPath())), TLoadKind::StoppedEarly);

    // An Import that fails leaves the list, and what it carries, as it was.
    ASSERT_EQ(LoadKind(list_.LoadTaskList(folder_.Path("no-such-file.qf"))), TLoadKind::NoFile);
    // The failed import must not have cleared the unread elements. If it had, this save would drop
    // "Two" and "Three" from the stored file.
    ASSERT_TRUE(list_.SaveTaskList());
    EXPECT_NE(Stored().find(kUnread), std::string::npos);

    // An Import that reads a whole job list replaces everything: jobs and unread elements.
    TTempTree::Write(folder_.Path("other.xml"), "<Other>" + Job("Four", "5") + "</Other>");
    ASSERT_EQ(LoadKind(list_.LoadTaskList(folder_.Path("other.xml"))), TLoadKind::Complete);
    ASSERT_TRUE(list_.SaveTaskList());
    const std::string saved = Stored();
    EXPECT_EQ(saved.find("Two"), std::string::npos);
    EXPECT_EQ(saved.find("keep me"), std::string::npos);
    // The jobs come from the imported list, but the root name is that of the file being replaced:
    // "Mine", not "Other".
    EXPECT_NE(saved.find("<Mine><Tast><SyncName>Four</SyncName>"), std::string::npos);

    // An Import that stops early brings its own unread elements along.
    TTempTree::Write(folder_.Path("partial.xml"), kStoppingList);
    ASSERT_EQ(LoadKind(list_.LoadTaskList(folder_.Path("partial.xml"))), TLoadKind::StoppedEarly);
    ASSERT_TRUE(list_.SaveTaskList());
    EXPECT_NE(Stored().find(kUnread), std::string::npos);
}

TEST_F(TaskListSave, TextThatXmlCannotHoldStillGivesAReadableFile) {
    // The literal is cut in pieces because a hex escape swallows every hex digit after it: "\x01b"
    // would be one character, 1B. Byte 01 is not allowed in XML 1.0, and FF cannot occur in UTF-8.
    auto job = MakeFullJob(std::string("a\x01"
                                       "b\xFF"
                                       "c"));
    // The length 3 is needed to keep the zero byte; built from the bare literal, the string would
    // end after "x".
    job->IncludeFilterr = {std::string("x\0y", 3)};
    job->AddToTaskList(list_);
    ASSERT_TRUE(list_.SaveTaskList());

    TSyncTaskList reread(ProgramFolder(folder_));
    ASSERT_EQ(LoadKind(reread.LoadTaskList(list_.TaskListPath())), TLoadKind::Complete);
    ASSERT_EQ(reread.Count(), 1);
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. One stands for each byte
    // that could not be stored, and the text around it is kept.
    EXPECT_EQ(reread.GetSyncTask(0)->SyncName, "a\xEF\xBF\xBD"
                                               "b\xEF\xBF\xBD"
                                               "c");
    EXPECT_EQ(reread.GetSyncTask(0)->IncludeFilterr, std::vector<std::string>{"x\xEF\xBF\xBDy"});
}

TEST_F(TaskListSave, StoredFileThatIsNoJobListIsLeftAlone) {
    MakeFullJob("A")->AddToTaskList(list_);
    // The list has not been loaded here, so the refusal depends on the save examining the stored
    // file itself and not on an earlier reading.
    for (const std::string& content : {std::string(), std::string("not xml"), std::string("<TaskList>")}) {
        Store(content);
        EXPECT_FALSE(list_.SaveTaskList());
        EXPECT_EQ(Stored(), content);
        EXPECT_EQ(folder_.Names(), std::set<std::string>{"tasklist.qf"});
    }
}

TEST_F(TaskListSave, FailedStartUpReadingThenSaveChangesNothing) {
    Store("<TaskList><Tast>");
    // After this the list holds no jobs, and a save that took it at its word would replace the
    // damaged file with an empty list.
    ASSERT_EQ(LoadKind(list_.LoadTaskList(list_.TaskListPath())), TLoadKind::NotJobList);
    EXPECT_EQ(list_.Count(), 0);
    EXPECT_FALSE(list_.SaveTaskList());
    EXPECT_EQ(Stored(), "<TaskList><Tast>");
}

// A held list writes nothing, whatever is added, and says why; an export still writes.
TEST_F(TaskListSave, AHeldListWritesNothingAndSaysWhy) {
    Store(kStoppingList);
    const TResult<TJobListRead> loaded = list_.LoadTaskList(list_.TaskListPath());
    ASSERT_EQ(LoadKind(loaded), TLoadKind::StoppedEarly);
    // The reason is the caller's text. It comes back as the detail of each refused save, which is
    // why the check below looks for "held: The job list" at its start.
    list_.HoldStoredList("held: " + LoadProblemText(list_.TaskListPath(), loaded));
    EXPECT_TRUE(list_.StoredListHeld());
    MakeFullJob("Added")->AddToTaskList(list_);
    // Adding and deleting still work in memory; the hold concerns the stored file alone.
    list_.MarkSyncTaskDeleted(0);
    const TStatus saved = list_.SaveTaskList();
    EXPECT_EQ(SaveKind(saved), TSaveKind::Held);
    EXPECT_EQ(SaveDetail(saved).rfind("held: The job list", 0), 0u) << SaveDetail(saved);
    EXPECT_EQ(Stored(), kStoppingList);
    // An export goes to a path of the user's choosing, so the hold on "tasklist.qf" does not stop
    // it.
    EXPECT_TRUE(list_.ExportTaskList(folder_.Path("export.qf")));
}

// The text for a list not read whole names the file, the job and the reason.
TEST_F(TaskListSave, LoadProblemTextNamesTheFileTheJobAndTheReason) {
    struct Case {
        const char* what;
        std::string stored; // nothing stored when empty
        std::string text;
    };
    const std::string path = list_.TaskListPath();
    // The text gives a job's name beside its number if the name could be read, as in job 2
    // ("Two"). When the name itself is the problem, the number stands alone.
    const Case cases[] = {
        {"a job's bound does not fit", kStoppingList,
         "The job list \"" + path +
             "\" could not be read whole: job 2 (\"Two\"): \"Filter/IncludeFilter/FileSizeMax\" is not a "
             "32-bit whole number"},
        {"a job's name cannot be read", "<L>" + Job("<b>x</b>", "1") + "</L>",
         "The job list \"" + path +
             "\" could not be read whole: job 1: \"SyncName\" holds elements instead of a value"},
        {"not a job list", "<L><Job>",
         "The job list \"" + path +
             "\" could not be read: not a job list: it is not well-formed XML (line 1)"},
        {"no file", "", ""},
        {"whole", "<L>" + Job("One", "1") + "</L>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before stored; when there is nothing to remove, the failure is of
        // no interest.
        std::remove(path.c_str());
        if (!c.stored.empty())
            Store(c.stored);
        // A new list for each case, so no jobs or unread elements carry over from the last one.
        TSyncTaskList list(ProgramFolder(folder_));
        EXPECT_EQ(LoadProblemText(path, list.LoadTaskList(path)), c.text);
    }
}

TEST_F(TaskListSave, NoStoredFileStartsANewList) {
    ASSERT_EQ(LoadKind(list_.LoadTaskList(list_.TaskListPath())), TLoadKind::NoFile);
    MakeFullJob("A")->AddToTaskList(list_);
    ASSERT_TRUE(list_.SaveTaskList());
    // With no stored file to take a root name from, the writer uses its own, "TaskList".
    EXPECT_EQ(Stored().rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TaskList><Tast>", 0), 0u);
}

TEST_F(TaskListSave, WritesOwnerOnlyAndLeavesNoTemporaryFile) {
    Store("<TaskList/>");
    // The old file is readable by all, so the check for 0600 below shows that the mode of the
    // replaced file is not taken over. The list holds passwords.
    ASSERT_EQ(::chmod(list_.TaskListPath().c_str(), 0644), 0);
    MakeFullJob("A")->AddToTaskList(list_);
    ASSERT_TRUE(list_.SaveTaskList());

    struct stat info {};
    ASSERT_EQ(::stat(list_.TaskListPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(folder_.Names(), std::set<std::string>{"tasklist.qf"});
}

TEST_F(TaskListSave, UnreadableStoredFileIsNotReplaced) {
    // A folder in the file's place can be neither read as a list nor replaced by one, and it has
    // to survive the attempt.
    std::filesystem::create_directory(list_.TaskListPath());
    MakeFullJob("A")->AddToTaskList(list_);
    EXPECT_FALSE(list_.SaveTaskList());
    EXPECT_TRUE(std::filesystem::is_directory(list_.TaskListPath()));
    EXPECT_EQ(folder_.Names(), std::set<std::string>{"tasklist.qf"});
}

// Saves in a folder that its user may not write to; as root (where permissions do not bind),
// the save runs in a child process under an unprivileged user.
bool SaveInReadOnlyFolder(TSyncTaskList& list, const std::filesystem::path& folder) {
    if (::geteuid() != 0) {
        // Without write permission on the folder no temporary file can be created in it. The
        // permissions go back before returning, so that the caller can use the folder again.
        std::filesystem::permissions(folder,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        const bool saved = list.SaveTaskList().Ok();
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        return saved;
    }
    // The child is neither the owner nor in the group, so it needs the read and search bits for
    // others; the missing write bits are what the test is about.
    std::filesystem::permissions(folder, static_cast<std::filesystem::perms>(0555));
    // The child must be able to read the stored list, or the save would fail for that reason and
    // not because of the folder.
    std::filesystem::permissions(list.TaskListPath(), static_cast<std::filesystem::perms>(0644));
    // The answer comes back as the exit status: 0 for a refused save, 1 for one that went through,
    // 2 when the user could not be changed.
    const pid_t child = ::fork();
    if (child == 0) {
        const uid_t nobody = 65534;
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(2);
        ::_exit(list.SaveTaskList() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "could not drop privileges";
    // Status 2 counts as saved here, so a child that kept its privileges cannot pass for a refused
    // save.
    return WEXITSTATUS(status) != 0;
}

TEST_F(TaskListSave, ReadOnlyFolderFailsTheSaveAndKeepsTheOldFile) {
    const std::string old = "<?xml version=\"1.0\"?>\n<TaskList/>\n";
    Store(old);
    MakeFullJob("A")->AddToTaskList(list_);
    // The child of a root run needs to reach the folder.
    std::filesystem::permissions(std::filesystem::path(folder_.Root()).parent_path(),
                                 std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    EXPECT_FALSE(SaveInReadOnlyFolder(list_, folder_.Root()));
    EXPECT_EQ(Stored(), old);
    EXPECT_EQ(folder_.Names(), std::set<std::string>{"tasklist.qf"});
}

TEST_F(TaskListSave, FullDiskLeavesTheOldFileWhole) {
    const std::string old = "<TaskList/>";
    Store(old);
    // Together the jobs must come to more than the 4096 bytes allowed below, so that the write
    // breaks off partway.
    for (int i = 0; i < 20; ++i)
        MakeFullJob("Job " + std::to_string(i))->AddToTaskList(list_);

    // The file size limit stands in for a full disk: writes past it fail with EFBIG.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it leaves write to fail with an error the save
    // can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
    // again without privileges.
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit is lifted, because the limit holds for the
    // whole process, including test output sent to a file.
    const bool written = list_.SaveTaskList().Ok();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(Stored(), old);
    EXPECT_EQ(folder_.Names(), std::set<std::string>{"tasklist.qf"});
}

TEST(ReplaceFileAtomically, FailedRenameLeavesNoTemporaryFile) {
    TTempTree folder;
    const std::string target = folder.Path("busy");
    // A file cannot be renamed over a folder, so the replacement gets as far as its last step and
    // fails there, with the temporary file already written.
    std::filesystem::create_directories(std::filesystem::path(target) / "inside");
    const TStatus replaced = ReplaceFileAtomically(target, "bytes", 0600);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(replaced.Errno(), EISDIR);
    // The error names the file the caller asked for, not the temporary one.
    EXPECT_EQ(replaced.Error().Path, target);
    EXPECT_EQ(folder.Names(), std::set<std::string>{"busy"});
}

TEST(ReadWholeFile, TellsMissingFromUnreadable) {
    TTempTree folder;
    EXPECT_EQ(ReadWholeFile(folder.Path("none")).Errno(), ENOENT);
    // A missing folder on the way counts as missing too, just like a missing file.
    EXPECT_EQ(ReadWholeFile(folder.Path("none/deeper")).Errno(), ENOENT);
    const TResult<std::string> folderRead = ReadWholeFile(folder.Root());
    ASSERT_FALSE(folderRead);
    // POSIX lets a folder be opened for reading and fails the read, so the reader must pass on
    // EISDIR and not return an empty string.
    EXPECT_EQ(folderRead.Errno(), EISDIR);
    EXPECT_EQ(folderRead.Error().Message(), "it is a folder");
    EXPECT_EQ(folderRead.Error().Path, folder.Root());
    // 200,000 bytes are more than a 64 KiB buffer holds, so a reader that stopped after one such
    // block would return too little.
    TTempTree::Write(folder.Path("a"), std::string(200000, 'x'));
    const TResult<std::string> file = ReadWholeFile(folder.Path("a"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 200000u);
}

TEST(FollowLinks, FollowsChainsAndTellsLoops) {
    TTempTree folder;
    const std::string file = folder.File("file", "x");
    // The target "file" is relative and counts from the folder the link is in, not from the
    // working folder. Link "two" then adds a step with an absolute target.
    std::filesystem::create_symlink("file", folder.Path("one"));
    std::filesystem::create_symlink(folder.Path("one"), folder.Path("two"));
    std::filesystem::create_symlink("nothing", folder.Path("dangling"));
    std::filesystem::create_symlink("loop-b", folder.Path("loop-a"));
    std::filesystem::create_symlink("loop-a", folder.Path("loop-b"));

    // The "?" turns an error into a plain mismatch, so the test reports a failure without reaching
    // for a missing value.
    EXPECT_EQ(FollowLinks(file).ValueOr("?"), file);
    EXPECT_EQ(FollowLinks(folder.Path("two")).ValueOr("?"), folder.Path("file"));
    // A link to nothing still resolves to the path it names; a save through such a link needs that
    // path to create the file.
    EXPECT_EQ(FollowLinks(folder.Path("dangling")).ValueOr("?"), folder.Path("nothing"));
    const TResult<std::string> loop = FollowLinks(folder.Path("loop-a"));
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.Errno(), ELOOP);
    // The error carries the path the caller gave, whichever link of the loop the search stopped
    // at.
    EXPECT_EQ(loop.Error().Path, folder.Path("loop-a"));
}

} // namespace
} // namespace velmora
