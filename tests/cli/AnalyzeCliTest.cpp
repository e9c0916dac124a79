// Runs the velmora-cli program as a user would and checks its output and exit status.
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "../engine/TempTree.h"

namespace velmora {
namespace {

using test::TempTree;

// Starts velmora-cli through the shell on small folder trees and compares its exit status,
// standard output and standard error with expected values. A test lays out the sides in the
// fixture's temporary tree; Cli builds one quoted command line, sends both outputs to files in
// that tree and reads them back after the program has ended. Status 0 is a finished analysis, 2
// wrong usage, 3 folders that cannot be compared.
struct CliResult {
    int status = -1;
    std::string out, err;
};

// Single quotes keep the shell from interpreting the text; a quote inside it closes the string,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class CliRun : public ::testing::Test {
protected:
    CliResult Cli(const std::vector<std::string>& args) {
        std::string cmd = Quote(VELMORA_CLI);
        for (const auto& a : args)
            cmd += " " + Quote(a);
        // Both files lie beside L and R, not in them, so they do not enter the comparison. Each
        // call overwrites them.
        const std::string out = t.Path("stdout"), err = t.Path("stderr");
        cmd += " >" + Quote(out) + " 2>" + Quote(err);
        const int raw = std::system(cmd.c_str());
        CliResult r;
        // system() returns a wait status, not the exit code; -1 stands for an end without one.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = ReadAll(out);
        r.err = ReadAll(err);
        return r;
    }

    // One file for each case: the same on both sides, newer on the left, newer on the right, only
    // on the right and only on the left. The times differ by 10 seconds.
    void MakeSides() {
        t.File("L/same.txt", "1", TempTree::kDefaultTime);
        t.File("R/same.txt", "1", TempTree::kDefaultTime);
        t.File("L/sub/new.txt", "22", TempTree::kDefaultTime + 10);
        t.File("R/sub/new.txt", "2", TempTree::kDefaultTime);
        t.File("R/sub/older.txt", "2", TempTree::kDefaultTime);
        t.File("L/sub/older.txt", "2", TempTree::kDefaultTime - 10);
        t.File("R/ronly.txt", "3", TempTree::kDefaultTime);
        t.File("L/lonly/x.txt", "3", TempTree::kDefaultTime);
    }

    TempTree t;
};

TEST_F(CliRun, AnalyzePrintsTheWindowsLogLinesAndTheChanges) {
    MakeSides();
    const CliResult r = Cli({"analyze", "--left", t.Path("L"), "--right", t.Path("R")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Four files on each side make the total of 8, but All counts the 5 different paths. In a row
    // the first number is the kind of difference and the second the side written to: 1 the left, 2
    // the right.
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
    // The rows that write to the left, sub/older.txt and ronly.txt, are gone; folders remain only
    // for the files listed under them.
    EXPECT_EQ(rows, "lonly\nlonly/x.txt\nsub\nsub/new.txt\n");
}

TEST_F(CliRun, TwoEmptyFoldersReportNoStart) {
    t.Folder("L");
    t.Folder("R");
    const CliResult r = Cli({"analyze", "--left", t.Path("L"), "--right", t.Path("R")});
    // With no files there is no "Start to analyze" line, yet the run counts as a success.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Files loading done\nChanged files in the left folders: 0\n"
                     "Changed files in the right folders: 0\nAll(0)\nChanges(0)\n");
}

TEST_F(CliRun, FolderProblemsExitWithStatus3AndTheWindowsMessage) {
    t.Folder("L");
    struct Case {
        std::string left, right, message;
    };
    // L/in does not exist, yet the nesting message comes for it, so that check goes before the one
    // for missing folders.
    const Case cases[] = {
        {t.Path("L"), t.Path("L"), "Left and right folders are the same\n"},
        {t.Path("L"), t.Path("L/in"), "Cannot Analyze nested folders.\n"},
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
    // args.back() names the failing case; the empty one has no last element to name.
    for (const auto& args : cases)
        EXPECT_EQ(Cli(args).status, 2) << (args.empty() ? "" : args.back());
    EXPECT_EQ(Cli({"--help"}).status, 0);
}

} // namespace
} // namespace velmora
