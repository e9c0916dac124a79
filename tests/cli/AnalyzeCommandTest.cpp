// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the velmora-cli program as a user would and checks its output and exit status.
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CliProcess.h"
#include "jobs/USyncTaskList.h"
#include "jobs/UTSyncTask.h"
#include "tests/common/TempTree.h"

namespace velmora {
namespace {

using test::CliResult;
using test::Quote;
using test::ReadAll;
using test::RunCommand;
using test::StartProcess;
using test::TTempTree;
using test::WaitForExit;

// Checks velmora-cli from outside as a separate process, both for folders given on the command
// line and for jobs stored in a list. The fixture's tree holds the compared folders, the list and
// the captured outputs, and each run overwrites the outputs of the one before. Tests go through
// Cli, except that of an unreadable folder, which needs a run without root's rights. Status 1
// means finished with a folder it could not read, 2 wrong usage, 3 a refusal before any analysis.
class CliRun : public ::testing::Test {
protected:
    CliResult Cli(const std::vector<std::string>& args) {
        return test::RunProgram(VELMORA_CLI, args, t.Path("stdout"), t.Path("stderr"));
    }

    // Runs velmora-cli as a user without privileges: directly when this process has none,
    // else in a child that drops them (so that folder permissions bind).
    CliResult CliWithoutPrivileges(const std::vector<std::string>& args) {
        // Root may read a folder whatever its mode, which would leave nothing to report; for
        // another user no drop is needed.
        if (::geteuid() != 0)
            return Cli(args);
        ::chmod(t.Root().c_str(), 0755); // the unprivileged user must reach the tree
        const std::string out = t.Path("stdout"), err = t.Path("stderr");
        std::vector<std::string> command = {VELMORA_CLI};
        command.insert(command.end(), args.begin(), args.end());
        CliResult r;
        r.status = WaitForExit(StartProcess(command, out, err, true));
        // Statuses from kChildSetupFailed up mean the program was not started; without this check
        // they would look like its own.
        EXPECT_LT(r.status, test::kChildSetupFailed) << "could not start velmora-cli without privileges";
        r.out = ReadAll(out);
        r.err = ReadAll(err);
        return r;
    }

    // Gives each kind of row one file: equal, newer left (time + 10), newer right (left time -
    // 10), right only, left only.
    void MakeSides() {
        t.File("L/same.txt", "1", TTempTree::kDefaultTime);
        t.File("R/same.txt", "1", TTempTree::kDefaultTime);
        t.File("L/sub/new.txt", "22", TTempTree::kDefaultTime + 10);
        t.File("R/sub/new.txt", "2", TTempTree::kDefaultTime);
        t.File("R/sub/older.txt", "2", TTempTree::kDefaultTime);
        t.File("L/sub/older.txt", "2", TTempTree::kDefaultTime - 10);
        t.File("R/ronly.txt", "3", TTempTree::kDefaultTime);
        t.File("L/lonly/x.txt", "3", TTempTree::kDefaultTime);
    }

    TTempTree t;
};

TEST_F(CliRun, AnalyzePrintsTheWindowsLogLinesAndTheChanges) {
    MakeSides();
    const CliResult r = Cli({"analyze", "--left", t.Path("L"), "--right", t.Path("R")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Each side has 4 files, 8 in total, with 5 distinct paths. sub/new.txt is newer on the left
    // and so goes right (4 2); sub/older.txt is newer on the right and goes left (3 1). Folder
    // rows carry dashes and are not counted in the 4 changes.
    EXPECT_EQ(r.out, "Start to analyze files, files total: 8\n"
                     "Files loading done\n"
                     "Changed files in the left folders: 2\n"
                     "Changed files in the right folders: 2\n"
                     "All(5)\n"
                     "Changes(4)\n"
                     "- - lonly/\n"
                     "1 2 lonly/x.txt\n"
                     "- - sub/\n"
                     "4 2 sub/new.txt\n"
                     "3 1 sub/older.txt\n"
                     "2 1 ronly.txt\n");
}

TEST_F(CliRun, JsonCarriesTotalsAndEveryRowOfTheView) {
    MakeSides();
    const CliResult r =
        Cli({"analyze", "--left", t.Path("L"), "--right", t.Path("R"), "--all", "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    // filesTotal counts both sides, 4 + 4; fileCount counts a path found on both sides once.
    EXPECT_EQ(doc["filesTotal"], 8);
    EXPECT_EQ(doc["fileCount"], 5);
    EXPECT_EQ(doc["leftChanges"], 2);
    EXPECT_EQ(doc["rightChanges"], 2);
    std::string rows;
    for (const auto& row : doc["rows"])
        rows += row["path"].get<std::string>() + (row["folder"].get<bool>() ? "/" : "") + " " +
                std::to_string(row["code"].get<int>()) + " " + std::to_string(row["direction"].get<int>()) +
                "\n";
    EXPECT_EQ(rows,
              "lonly/ 0 0\nlonly/x.txt 1 2\nsame.txt 0 0\nsub/ 0 0\nsub/new.txt 4 2\nsub/older.txt 3 1\n"
              "ronly.txt 2 1\n");
}

TEST_F(CliRun, BackupKeepsTheCopiesToTheRight) {
    MakeSides();
    const CliResult r =
        Cli({"analyze", "--left", t.Path("L"), "--right", t.Path("R"), "--backup", "--format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    std::string rows;
    for (const auto& row : doc["rows"])
        rows += row["path"].get<std::string>() + "\n";
    // --backup drops the two rows that would write to the left, sub/older.txt and ronly.txt.
    EXPECT_EQ(rows, "lonly\nlonly/x.txt\nsub\nsub/new.txt\n");
}

TEST_F(CliRun, TwoEmptyFoldersReportNoStart) {
    t.Folder("L");
    t.Folder("R");
    const CliResult r = Cli({"analyze", "--left", t.Path("L"), "--right", t.Path("R")});
    EXPECT_EQ(r.status, 0);
    // The first log line is absent here, since there is no file to analyze.
    EXPECT_EQ(r.out, "Files loading done\nChanged files in the left folders: 0\n"
                     "Changed files in the right folders: 0\nAll(0)\nChanges(0)\n");
}

TEST_F(CliRun, FolderProblemsExitWithStatus3AndTheWindowsMessage) {
    t.Folder("L/in");
    ASSERT_EQ(::symlink(t.Path("L").c_str(), t.Path("link").c_str()), 0);
    struct Case {
        std::string left, right, message;
    };
    // Folders are compared by the place they lead to, not by their spelling: link/in is L/in and
    // so lies inside L. A single blank counts as an empty folder name.
    const Case cases[] = {
        {t.Path("L"), t.Path("L"), "Left and right folders are the same\n"},
        {t.Path("L"), t.Path("L/in"), "Cannot Analyze nested folders.\n"},
        {t.Path("L"), t.Path("link/in"), "Cannot Analyze nested folders.\n"}, // link: L
        {t.Path("link"), t.Path("L"), "Left and right folders are the same\n"},
        {t.Path("L"), " ", "Folders is empty.\n"},
        {t.Path("L"), t.Path("missing"), "Cann't connect the right folder!\n"},
        {t.Path("missing"), t.Path("L"), "Cann't connect the left folder!\n"},
    };
    for (const auto& c : cases) {
        const CliResult r = Cli({"analyze", "--left", c.left, "--right", c.right});
        EXPECT_EQ(r.status, 3) << c.right;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CliRun, AFolderThatCannotBeReadIsNamedAndEndsWithStatus1) {
    t.File("L/a.txt", "1", TTempTree::kDefaultTime);
    t.File("L/closed/inside.txt", "1", TTempTree::kDefaultTime);
    t.File("R/a.txt", "1", TTempTree::kDefaultTime);
    // Mode 0 lets no ordinary user list the folder; the mode is put back at the end so that the
    // tree can be removed.
    ASSERT_EQ(::chmod(t.Path("L/closed").c_str(), 0), 0);
    const std::string closed = t.Path("L/closed");
    for (const char* format : {"text", "json"}) {
        const CliResult r = CliWithoutPrivileges(
            {"analyze", "--left", t.Path("L"), "--right", t.Path("R"), "--format", format});
        // The analysis goes on without the closed folder, but the status says that it is
        // incomplete.
        EXPECT_EQ(r.status, 1) << format << r.err;
        if (std::string(format) == "text") {
            EXPECT_NE(r.out.find(closed + " cannot be read: Permission denied\n"), std::string::npos)
                << r.out;
        } else {
            const auto doc = nlohmann::json::parse(r.out);
            ASSERT_EQ(doc["unreadable"].size(), 1u) << r.out;
            EXPECT_EQ(doc["unreadable"][0]["path"], closed);
            EXPECT_EQ(doc["unreadable"][0]["reason"], "Permission denied");
        }
    }
    ::chmod(t.Path("L/closed").c_str(), 0755);
}

TEST_F(CliRun, TextEscapesControlCharactersAndJsonKeepsTheBytesOfBadUtf8) {
    // Three names that are not UTF-8 and would all show as "x\uFFFD", and names that would
    // break a line or drive the terminal.
    const std::vector<std::string> names = {"x\xff",     "x\xfe", "x\xc3",     "a\nb",
                                            "c\x1b[31m", "d\\n",  "e\xc2\x9b", "\xc3\xa9"};
    for (const auto& n : names)
        t.File("L/" + n, "1", TTempTree::kDefaultTime);
    t.Folder("R");
    const CliResult text = Cli({"analyze", "--left", t.Path("L"), "--right", t.Path("R")});
    ASSERT_EQ(text.status, 0) << text.err;
    const std::string rows = text.out.substr(text.out.find("Changes("));
    EXPECT_EQ(rows, "Changes(8)\n"
                    "1 2 a\\nb\n"
                    "1 2 c\\x1b[31m\n"
                    "1 2 d\\\\n\n"
                    "1 2 e\\u009b\n"
                    "1 2 x\\xc3\n"
                    "1 2 x\\xfe\n"
                    "1 2 x\\xff\n"
                    "1 2 \xc3\xa9\n");

    const CliResult json =
        Cli({"analyze", "--left", t.Path("L"), "--right", t.Path("R"), "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    std::string listed;
    // Parsing turns JSON escapes back, so control characters appear in the paths as themselves.
    const auto doc = nlohmann::json::parse(json.out);
    // pathBytes is there only for names that are not UTF-8; "-" marks its absence. It gives the
    // bytes in hex: 78 is x, so 78c3, 78fe and 78ff tell apart three paths that all read as x and
    // U+FFFD.
    for (const auto& row : doc["rows"])
        listed += row["path"].get<std::string>() + "|" + row.value("pathBytes", std::string("-")) + "\n";
    EXPECT_EQ(listed, "a\nb|-\nc\x1b[31m|-\nd\\n|-\ne\xc2\x9b|-\n"
                      "x\xef\xbf\xbd|78c3\nx\xef\xbf\xbd|78fe\nx\xef\xbf\xbd|78ff\n\xc3\xa9|-\n");
}

TEST_F(CliRun, AJobWithASideThatIsNotLocalOrAnUnknownDirectionIsRefused) {
    t.File("L/a.txt", "1", TTempTree::kDefaultTime);
    t.Folder("R");
    t.Folder("list");
    TSyncTaskList list(t.Path("list/"));
    // Both folders are real ones in the tree, so a refusal can come only from the device type or
    // the direction given here.
    const auto add = [&](const std::string& name, int rightType, int direction) {
        auto job = std::make_shared<TSyncTask>();
        job->SyncName = name;
        job->LFolder.DeviceType = 1;
        job->RFolder.DeviceType = rightType;
        job->LFolder.FolerAllName = t.Path("L");
        job->RFolder.FolerAllName = t.Path("R");
        job->SyncDirection = direction;
        job->AddToTaskList(list);
    };
    add("remote", 0, 0);
    add("sideways", 1, 7);
    // The program is another process and reads the jobs from the file, so the list must be saved
    // before the first run.
    ASSERT_TRUE(list.SaveTaskList());
    const struct {
        const char* job;
        const char* message;
    } cases[] = {
        {"remote", "Cannot Analyze: the right side is not a local folder (DeviceType 0).\n"},
        {"sideways", "Cannot Analyze: unknown sync direction (SyncDirection 7).\n"},
    };
    // sync has to refuse with the same words as analyze, before it writes anything.
    for (const auto& c : cases)
        for (const char* command : {"analyze", "sync"}) {
            const CliResult r = Cli({"--tasklist", list.TaskListPath(), command, c.job});
            EXPECT_EQ(r.status, 3) << command << " " << c.job;
            EXPECT_EQ(r.err, c.message);
            EXPECT_EQ(r.out, "");
        }
    EXPECT_FALSE(std::filesystem::exists(t.Path("R/a.txt"))); // nothing written
}

TEST_F(CliRun, UsageErrorsExitWithStatus2) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"analyze"},
        {"analyze", "--left", "/a"},
        {"analyze", "job", "--left", "/a", "--right", "/b"},
        {"analyze", "--left", "/a", "--right", "/b", "--format", "xml"},
        {"--tasklist", t.Path("none.qf"), "list"},
        {"--tasklist", t.Path("none.qf"), "analyze", "Docs"},
    };
    // The cases cover no command, a missing side, a job together with sides, an unknown format and
    // a list that is not there; the last argument labels a failure.
    for (const auto& args : cases)
        EXPECT_EQ(Cli(args).status, 2) << (args.empty() ? "" : args.back());
    EXPECT_EQ(Cli({"--help"}).status, 0);
}

} // namespace
} // namespace velmora
