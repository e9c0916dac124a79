// SPDX-License-Identifier: GPL-3.0-or-later
// The run log: runs appended, the oldest dropped past 10 runs or the size limit, whichever
// comes first, owner-only.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "platform/URunFiles.h"
#include "platform/URunLog.h"
#include "tests/common/TempTree.h"

using namespace velmora;
using velmora::test::TTempTree;

namespace {

// A file that cannot be opened reads as an empty string, so a missing log shows up in the checks
// on its text and not here.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The search resumes one character after each match, so overlapping matches count too; the run
// header searched for here cannot overlap itself.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(RunLog, NamedByTheRootsBesideTheRecord) {
    EXPECT_EQ(RunLogPath("/state/", "/a", "/b"), "/state/" + PairFileStem("/a", "/b") + ".log");
    // The order of the roots matters: the same two folders swapped get a log of their own.
    EXPECT_NE(RunLogPath("/state/", "/a", "/b"), RunLogPath("/state/", "/b", "/a"));
}

TEST(RunLog, AppendsRunsAndKeepsTheLastTen) {
    TTempTree tree;
    const std::string path = tree.Path("pair.log");
    // Twelve runs against a limit of ten: runs 1 and 2 go, 3 to 12 stay.
    for (int i = 1; i <= 12; ++i)
        ASSERT_TRUE(AppendRunLog(path, "run " + std::to_string(i), "line a\nline b"));
    const std::string text = Read(path);
    EXPECT_EQ(Count(text, "=== run "), 10);
    // The newline in the searched text matters: without it "=== run 1" would also match runs 10,
    // 11 and 12.
    EXPECT_EQ(text.find("=== run 1\n"), std::string::npos);
    EXPECT_EQ(text.find("=== run 2\n"), std::string::npos);
    // The newest run must end the file exactly. Its text was passed without a final newline, so
    // this also pins that one is added.
    EXPECT_EQ(text.rfind("=== run 12\nline a\nline b\n"),
              text.size() - std::string("=== run 12\nline a\nline b\n").size());
    EXPECT_EQ(text.find("=== run 3\n"), 0u);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The size limit comes first when runs are large: fewer than ten are kept.
TEST(RunLog, TheSizeLimitDropsRunsFirst) {
    TTempTree tree;
    const std::string path = tree.Path("pair.log");
    TRunLogLimits limits;
    // Each run takes 311 bytes: 10 for "=== run 1" and its newline, 300 for the text, 1 for the
    // closing newline. Three make 933, a fourth would make 1244.
    limits.bytes = 1000;
    const std::string lines(300, 'x');
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(AppendRunLog(path, "run " + std::to_string(i), lines, limits));
    const std::string text = Read(path);
    EXPECT_LE(text.size(), 1000u);
    EXPECT_EQ(Count(text, "=== run "), 3);
    EXPECT_EQ(text.find("=== run 3\n"), 0u);
}

// One run larger than the limit keeps its last lines.
TEST(RunLog, ARunLargerThanTheLimitKeepsItsEnd) {
    TTempTree tree;
    const std::string path = tree.Path("pair.log");
    TRunLogLimits limits;
    limits.bytes = 200;
    std::string lines;
    for (int i = 0; i < 100; ++i)
        lines += "line " + std::to_string(i) + "\n";
    // A small earlier run, to show that it is dropped whole when the next one alone exceeds the
    // limit.
    ASSERT_TRUE(AppendRunLog(path, "old", "short", limits));
    ASSERT_TRUE(AppendRunLog(path, "big", lines, limits));
    const std::string text = Read(path);
    EXPECT_LE(text.size(), 200u);
    EXPECT_EQ(text.find("=== big"), 0u);
    EXPECT_NE(text.find("line 99\n"), std::string::npos);
    EXPECT_EQ(text.find("line 0\n"), std::string::npos);
    EXPECT_EQ(text.find("=== old"), std::string::npos);
}

TEST(RunLog, AnUnwritableFolderIsTold) {
    const TStatus written = AppendRunLog("/nonexistent-folder/x/pair.log", "run", "a");
    ASSERT_FALSE(written);
    EXPECT_NE(written.Error().Message().find("cannot write"), std::string::npos);
    EXPECT_EQ(written.Errno(), ENOENT);
    // The error names the temporary file beside the log, not the log itself.
    EXPECT_EQ(written.Error().Path, "/nonexistent-folder/x/pair.log.tmp");
}
