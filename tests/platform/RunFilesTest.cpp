// SPDX-License-Identifier: GPL-3.0-or-later
// Where a folder pair's run files live and how they are named.
#include "platform/URunFiles.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/common/TempTree.h"

namespace velmora {
namespace {

// A portable copy ignores the state home: "/s" still gives /opt/v/. An installed one uses it only
// when it is absolute, otherwise .local/state under the home folder.
TEST(RunFilesTest, FolderFollowsTheKindOfCopy) {
    TInstallationPaths portable = PortablePaths("/opt/v/");
    TInstallationPaths installed;
    installed.Installed = true;
    installed.JobListFolder = "/home/u/.config/Velmora/";
    struct Case {
        const char* what;
        const TInstallationPaths& paths;
        std::string stateHome;
        std::string expected;
    } cases[] = {
        {"portable: beside the job list", portable, "/s", "/opt/v/"},
        {"installed, XDG_STATE_HOME set", installed, "/s/", "/s/Velmora/"},
        {"installed, XDG_STATE_HOME unset", installed, "", "/home/u/.local/state/Velmora/"},
        {"installed, relative XDG_STATE_HOME", installed, "rel", "/home/u/.local/state/Velmora/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunFilesFolder(c.paths, c.stateHome, "/home/u"), c.expected) << c.what;
}

TEST(RunFilesTest, StemDependsOnBothRootsInOrder) {
    const std::string stem = PairFileStem("/a", "/b");
    // Five characters of "pair-" and sixteen more, whatever the length of the roots.
    EXPECT_EQ(stem.size(), 21u);
    // rfind() with position 0 can only match at the start, so this tests the prefix.
    EXPECT_EQ(stem.rfind("pair-", 0), 0u);
    EXPECT_EQ(stem, PairFileStem("/a", "/b"));
    EXPECT_NE(stem, PairFileStem("/b", "/a"));
    // Both pairs join to "/ab/c", so a stem made from the bare concatenation would give two
    // different pairs the same files.
    EXPECT_NE(PairFileStem("/ab", "/c"), PairFileStem("/a", "b/c"));
    EXPECT_NE(stem, PairFileStem("/a", "/c"));
}

TEST(RunFilesTest, MakesTheFolderOwnerOnly) {
    test::TTempTree tree;
    // state/ doesn't exist yet either, so both levels have to be made.
    const std::string folder = tree.Path("state/Velmora/");
    ASSERT_TRUE(MakeRunFilesFolder(folder));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A folder that is already there counts as success, so the call can be repeated.
    EXPECT_TRUE(MakeRunFilesFolder(folder));
}

} // namespace
} // namespace velmora
