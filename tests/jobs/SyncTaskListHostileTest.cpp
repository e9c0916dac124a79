// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile job list files given as "tasklist.qf": each is refused or handled, in bounded memory, and
// nothing is written over a list that could not be read.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace fs = std::filesystem;

// One number serves as both user id and group id, so the child that drops privileges and the files
// handed to it agree on their owner.
constexpr uid_t kNobody = 65534;

// A job list of one job, as the program writes it.
std::string OneJobList() {
    // The text comes from a real save and not from a literal, so the cases built on it follow
    // whatever the writer produces.
    TTempTree folder;
    TSyncTaskList list(ProgramFolder(folder));
    MakeFullJob("One")->AddToTaskList(list);
    EXPECT_TRUE(list.SaveTaskList());
    return TTempTree::Read(list.TaskListPath());
}

// What a file looked like, to tell whether anything was written over it.
struct TSnapshot {
    // These defaults are also what a path that cannot be examined gives, so "nothing there" before
    // and after compares as equal.
    fs::file_type type = fs::file_type::none;
    std::uintmax_t size = 0;
    mode_t mode = 0;
    std::string bytes; // regular files only
    // For a file of 1 MiB or more `bytes` is empty on both sides, and the comparison then rests on
    // type, size and mode.
    bool operator==(const TSnapshot&) const = default;
};

TSnapshot Snap(const std::string& path) {
    struct stat info {};
    // lstat looks at a symbolic link itself, not at the file it points to.
    if (::lstat(path.c_str(), &info) != 0)
        return {};
    TSnapshot snap{
        fs::symlink_status(path).type(), static_cast<std::uintmax_t>(info.st_size), info.st_mode & 07777, {}};
    // A FIFO must not be opened here, as opening one to read waits for a writer, and the 40 GB
    // file must not be pulled into the test's own memory.
    if (S_ISREG(info.st_mode) && info.st_size < (1 << 20))
        snap.bytes = TTempTree::Read(path);
    return snap;
}

// What the child process reports of its load and save.
struct TOutcome {
    // The -1 stays in place when the child sent no report.
    int load = -1;
    int jobsRead = -1;
    std::string loadDetail;
    int save = -1;
    std::string saveDetail;
    long maxRssKiB = 0;
    double seconds = 0;
    // Set for a normal exit with status 0. A death by signal, the alarm included, and the child's
    // exit codes 3 and 4 leave it false.
    bool finished = false;
};

// Loads "tasklist.qf", adds a job and saves, in a child process: so that a hang or an abort fails
// one case instead of the whole run, so that its peak memory can be read, and so that it can run
// as a user that file permissions bind (root writes read-only files).
TOutcome LoadAndSaveInChild(const TTempTree& folder, bool asNonRoot) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // The group goes first: once the user id is dropped, the process may no longer change its
        // group.
        if (asNonRoot && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(3);
        ::alarm(30); // a guard against hanging for ever, not a speed target
        TSyncTaskList list(ProgramFolder(folder));
        // A failed load does not end the child. The save that follows is the point of the test,
        // since it must refuse by itself to replace a list that could not be read.
        const TResult<TJobListRead> loaded = list.LoadTaskList(list.TaskListPath());
        MakeFullJob("Added")->AddToTaskList(list);
        const TStatus saved = list.SaveTaskList();
        // Five lines in a fixed order: load kind, jobs read, load detail, save kind, save detail.
        // The parent reads them back by position, so a detail may not hold a line break.
        const std::string report = std::to_string(static_cast<int>(LoadKind(loaded))) + "\n" +
                                   std::to_string(loaded ? loaded->jobsRead : 0) + "\n" + LoadDetail(loaded) +
                                   "\n" + std::to_string(static_cast<int>(SaveKind(saved))) + "\n" +
                                   SaveDetail(saved) + "\n";
        // The child leaves through _exit, which runs no destructors and no exit handlers, so its
        // copies of the parent's objects, the temporary folders among them, are dropped without
        // acting.
        if (::write(pipeFds[1], report.data(), report.size()) != static_cast<ssize_t>(report.size()))
            ::_exit(4);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[4096];
    // The loop ends when read returns 0, which needs every write end closed. That is why the
    // parent closed its own copy just before.
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    // Waiting comes after the pipe is drained. The other way round, a report larger than the
    // pipe's buffer would block the child while the parent waited for it.
    int status = 0;
    // wait4 fills this in for the one child. RUSAGE_CHILDREN would give the highest peak of all
    // children so far, and one large case would then spoil the figures of those after it.
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    TOutcome outcome;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    outcome.maxRssKiB = usage.ru_maxrss;
    outcome.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::istringstream lines(report);
    std::string line;
    // std::stoi throws on empty text, so it runs only if a line was read; otherwise the field
    // keeps its -1.
    std::getline(lines, line) && (outcome.load = std::stoi(line));
    std::getline(lines, line) && (outcome.jobsRead = std::stoi(line));
    std::getline(lines, outcome.loadDetail);
    std::getline(lines, line) && (outcome.save = std::stoi(line));
    std::getline(lines, outcome.saveDetail);
    return outcome;
}

// One row of the table. `make` runs in the test process before the child starts, the two details
// are looked for as parts of the reported texts, and `checkWritten` may be null.
struct THostileCase {
    const char* name;
    // Makes "tasklist.qf" at `path` in the program's folder (and a file elsewhere that it may need).
    std::function<void(const TTempTree& program, const TTempTree& elsewhere, const std::string& path)> make;
    // Has an effect only when the tests run as root; other users are already bound by file
    // permissions.
    bool asNonRoot;
    TLoadKind load;
    const char* loadDetail;
    TSaveKind save;
    const char* saveDetail;
    // For a list that was written: what the written file must show.
    std::function<void(const TTempTree& elsewhere, const std::string& path)> checkWritten;
};

// `times` must not be negative, because the cast to size_t would turn it into an enormous reserve.
std::string Repeat(const std::string& text, int times) {
    std::string result;
    result.reserve(text.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// Two jobs as the saving child leaves them: the one stored, then the one it added.
void ExpectOneAndAdded(const std::string& path) {
    // The reading list gets a folder of its own and is given `path` outright, so a link's target
    // can be checked directly.
    TTempTree other;
    TSyncTaskList reread(ProgramFolder(other));
    EXPECT_EQ(LoadKind(reread.LoadTaskList(path)), TLoadKind::Complete);
    // This has to be an ASSERT: with fewer jobs the lines below would go through a null pointer.
    ASSERT_EQ(reread.Count(), 2);
    EXPECT_TRUE(reread.GetSyncTask(0)->SameStoredFields(*MakeFullJob("One")));
    EXPECT_EQ(reread.GetSyncTask(1)->SyncName, "Added");
}

const THostileCase kCases[] = {
    {"internal entity repeated 20,000 times",
     [](const TTempTree&, const TTempTree&, const std::string& path) {
         // Expanded, the name would take 100,000 x 20,000 = 2,000,000,000 bytes, from a file of
         // roughly 160 KB. The expected detail names the declaration, so the refusal comes before
         // any expansion.
         TTempTree::Write(path, "<?xml version=\"1.0\"?>\n<!DOCTYPE TaskList [<!ENTITY e \"" +
                                    std::string(100000, 'x') + "\">]>\n<TaskList><Tast><SyncName>" +
                                    Repeat("&e;", 20000) + "</SyncName></Tast></TaskList>\n");
     },
     false, TLoadKind::NotJobList, "document type declaration", TSaveKind::StoredListUnreadable,
     "document type declaration", nullptr},
    {"external document type definition",
     [](const TTempTree&, const TTempTree&, const std::string& path) {
         // A parser that fetched the external definition would open a connection here; the list
         // has to be refused for having a declaration at all.
         TTempTree::Write(
             path, "<?xml version=\"1.0\"?>\n<!DOCTYPE TaskList SYSTEM \"http://127.0.0.1:9/tasklist.dtd\">\n"
                   "<TaskList/>\n");
     },
     false, TLoadKind::NotJobList, "document type declaration", TSaveKind::StoredListUnreadable,
     "document type declaration", nullptr},
    {"document type declaration in UTF-16",
     [](const TTempTree&, const TTempTree&, const std::string& path) {
         const std::string text = "<!DOCTYPE TaskList [<!ENTITY e \"x\">]><TaskList/>";
         // FF FE is the byte order mark of little-endian UTF-16. Every character then takes two
         // bytes, "<" being 3C 00, so a plain byte search for "<!DOCTYPE" finds nothing in this
         // file.
         std::string utf16 = "\xFF\xFE";
         // The braces matter: they build a string of two characters, while parentheses would mean
         // `c` copies of a zero byte.
         for (const char c : text)
             utf16 += std::string{c, '\0'};
         TTempTree::Write(path, utf16);
     },
     false, TLoadKind::NotJobList, "document type declaration", TSaveKind::StoredListUnreadable,
     "document type declaration", nullptr},
    {"sparse file of 40 GB",
     [](const TTempTree&, const TTempTree&, const std::string& path) {
         // The file starts like a job list and is then stretched to 42,949,672,960 bytes without
         // data behind them, so it costs hardly any disk space but would fill the memory of a
         // reader that trusted its size.
         TTempTree::Write(path, "<TaskList>");
         fs::resize_file(path, 40ULL << 30);
     },
     false, TLoadKind::Unreadable, "larger than 64 MiB", TSaveKind::StoredListUnreadable,
     "larger than 64 MiB", nullptr},
    {"FIFO",
     [](const TTempTree&, const TTempTree&, const std::string& path) {
         // Opening a FIFO that has no writer blocks, so a reader that did not look at the file
         // type first would sit there until the alarm ends the child.
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
     },
     false, TLoadKind::Unreadable, "not a regular file", TSaveKind::StoredListUnreadable,
     "not a regular file", nullptr},
    {"folder",
     [](const TTempTree&, const TTempTree&, const std::string& path) { fs::create_directory(path); }, false,
     TLoadKind::Unreadable, "is a folder", TSaveKind::StoredListUnreadable, "is a folder", nullptr},
    {"root element with 40,000 attributes",
     [](const TTempTree&, const TTempTree&, const std::string& path) {
         // Each attribute has its own name, since a repeated one would make the XML malformed and
         // the file would be refused for another reason.
         std::string text = "<TaskList";
         for (int i = 0; i < 40000; ++i)
             text += " a" + std::to_string(i) + "=\"v\"";
         TTempTree::Write(path, text + "/>");
     },
     false, TLoadKind::NotJobList, "more than 1000 attributes", TSaveKind::StoredListUnreadable,
     "more than 1000 attributes", nullptr},
    {"root element with 40,000 namespace declarations",
     [](const TTempTree&, const TTempTree&, const std::string& path) {
         // Namespace declarations are not ordinary attributes to an XML parser, yet the same limit
         // of 1000 has to cover them.
         std::string text = "<TaskList";
         for (int i = 0; i < 40000; ++i)
             text += " xmlns:p" + std::to_string(i) + "=\"urn:p\"";
         TTempTree::Write(path, text + "/>");
     },
     false, TLoadKind::NotJobList, "more than 1000 attributes", TSaveKind::StoredListUnreadable,
     "more than 1000 attributes", nullptr},
    {"root element with a namespace prefix",
     [](const TTempTree&, const TTempTree&, const std::string& path) {
         // The lengths 10 and 11 below are those of "<TaskList>" and "</TaskList>". If the writer
         // named its root otherwise, find would give npos and replace would throw.
         std::string text = OneJobList();
         text.replace(text.find("<TaskList>"), 10, "<q:TaskList xmlns:q=\"urn:q\" q:kept=\"yes\">");
         text.replace(text.find("</TaskList>"), 11, "</q:TaskList>");
         TTempTree::Write(path, text);
     },
     false, TLoadKind::Complete, "", TSaveKind::Saved, "",
     [](const TTempTree&, const std::string& path) {
         const std::string saved = TTempTree::Read(path);
         EXPECT_NE(saved.find("<q:TaskList xmlns:q=\"urn:q\" q:kept=\"yes\"><Tast><SyncName>One</SyncName>"),
                   std::string::npos)
             << saved;
         // The prefix belongs to the root alone. A job element that took over its parent's
         // namespace would be written as "<q:Tast" and show here.
         EXPECT_EQ(saved.find("<q:Tast"), std::string::npos);
         EXPECT_EQ(saved.find("<q:SyncName"), std::string::npos);
         ExpectOneAndAdded(path);
     }},
    {"read-only tasklist.qf (chmod 444)",
     [](const TTempTree& folder, const TTempTree&, const std::string& path) {
         TTempTree::Write(path, OneJobList());
         ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
         // The folder may be written: only the file's own mode protects it.
         if (::geteuid() == 0) {
             // The child runs as this user and owns the folder, so it could rename a new file over
             // the old one whatever the old one's mode. The save has to look at that mode itself.
             ASSERT_EQ(::chown(folder.Root().c_str(), kNobody, kNobody), 0);
             ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
         }
     },
     true, TLoadKind::Complete, "", TSaveKind::ReadOnly, "read-only", nullptr},
    {"read-only tasklist.qf, saved by root",
     [](const TTempTree&, const TTempTree&, const std::string& path) {
         // Mode 0444 does not stop root from writing, so the refusal has to come from the
         // permission bits and not from a failed open.
         TTempTree::Write(path, OneJobList());
         ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
     },
     false, TLoadKind::Complete, "", TSaveKind::ReadOnly, "read-only", nullptr},
    {"tasklist.qf as a symbolic link to a file in another folder",
     [](const TTempTree&, const TTempTree& elsewhere, const std::string& path) {
         TTempTree::Write(elsewhere.Path("jobs.xml"), OneJobList());
         fs::create_symlink(elsewhere.Path("jobs.xml"), path);
     },
     false, TLoadKind::Complete, "", TSaveKind::Saved, "",
     [](const TTempTree& elsewhere, const std::string& path) {
         // Renaming a new file onto `path` would replace the link with a regular file, so the save
         // has to write at the link's target.
         EXPECT_TRUE(fs::is_symlink(path));
         EXPECT_EQ(fs::read_symlink(path), elsewhere.Path("jobs.xml"));
         ExpectOneAndAdded(elsewhere.Path("jobs.xml"));
         EXPECT_EQ(fs::status(elsewhere.Path("jobs.xml")).permissions(),
                   fs::perms::owner_read | fs::perms::owner_write);
     }},
    {"tasklist.qf as a symbolic link to a file not there yet",
     [](const TTempTree&, const TTempTree& elsewhere, const std::string& path) {
         // The link exists but its target does not: the load counts this as no file, and the save
         // creates the target.
         fs::create_symlink(elsewhere.Path("new.xml"), path);
     },
     false, TLoadKind::NoFile, "", TSaveKind::Saved, "",
     [](const TTempTree& elsewhere, const std::string& path) {
         EXPECT_TRUE(fs::is_symlink(path));
         EXPECT_NE(TTempTree::Read(elsewhere.Path("new.xml")).find("<SyncName>Added</SyncName>"),
                   std::string::npos);
     }},
};

TEST(HostileTaskListTable, EachIsRefusedOrHandledAndNothingIsWrittenOverAnUnreadList) {
    for (const THostileCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TTempTree folder;
        TTempTree elsewhere;
        // The child of a root run needs to reach the folder.
        fs::permissions(folder.Root(), fs::perms::others_exec, fs::perm_options::add);
        const std::string path = folder.Path("tasklist.qf");
        // An ASSERT inside `make` or `checkWritten` ends just that function; the failure is
        // recorded and the loop goes on.
        c.make(folder, elsewhere, path);
        const TSnapshot before = Snap(path);

        const TOutcome outcome = LoadAndSaveInChild(folder, c.asNonRoot);
        std::printf("%-50s %6.3f s  %7ld KiB peak\n", c.name, outcome.seconds, outcome.maxRssKiB);
        // This ASSERT stands in the test body, so a child that did not finish ends the whole table
        // and the later cases do not run.
        ASSERT_TRUE(outcome.finished) << "the child hung, crashed or could not drop privileges";
        EXPECT_EQ(outcome.load, static_cast<int>(c.load));
        EXPECT_NE(outcome.loadDetail.find(c.loadDetail), std::string::npos) << outcome.loadDetail;
        EXPECT_EQ(outcome.save, static_cast<int>(c.save));
        EXPECT_NE(outcome.saveDetail.find(c.saveDetail), std::string::npos) << outcome.saveDetail;
        // A reading that took gigabytes shows here; the child itself needs a few megabytes.
        EXPECT_LT(outcome.maxRssKiB, 512L * 1024);
        // A refused save must leave the path as it was in type, size, mode and content; a save
        // that went through is judged by the case's own check.
        if (c.save != TSaveKind::Saved)
            EXPECT_EQ(Snap(path), before) << "something was written over the list";
        else if (c.checkWritten)
            c.checkWritten(elsewhere, path);
        EXPECT_EQ(folder.Names(), std::set<std::string>{"tasklist.qf"}) << "a temporary file was left";
        // At most one name, because only the two link cases put a file here, "jobs.xml" or
        // "new.xml".
        EXPECT_LE(elsewhere.Names().size(), 1u) << "a temporary file was left";
    }
}

} // namespace
} // namespace velmora
