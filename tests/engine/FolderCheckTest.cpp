// SPDX-License-Identifier: GPL-3.0-or-later
// The folder check of a job's two paths and its messages.
#include "engine/UFolderCheck.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/common/TempTree.h"

namespace velmora {
namespace {

// These checks work on the text of the two paths alone; the folders named here need not exist.
TEST(FolderCheck, GivesTheWindowsThreeComplaintsInOrder) {
    struct Case {
        const char* left;
        const char* right;
        TFolderCheck expected;
    };
    // Nesting is tested both ways round, since either side may be the outer one. Paths are
    // compared with regard to case, so "/A" and "/a" are two different folders.
    const Case cases[] = {
        {"/a", "/b", FoldersOk},        {"/a", "/a", FoldersSame},
        {"/a", "/a/b", FoldersNested},  {"/a/b", "/a", FoldersNested},
        {"/a", "/ab", FoldersOk}, // same parent: siblings, not nested
        {"/a", "", FoldersEmpty},       {"  ", "/a", FoldersEmpty},
        {"/a", "\t\r\n", FoldersEmpty}, // blanks and control characters, as the scan trims
        {"", "", FoldersEmpty},         // empty wins over same
        {"/A", "/a", FoldersOk},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckFolders(c.left, c.right), c.expected) << c.left << " | " << c.right;
    // Texts are compared to the letter, so a change of wording has to be made here too.
    EXPECT_STREQ(FolderCheckMessage(FoldersSame), "Left and right folders are the same");
    EXPECT_STREQ(FolderCheckMessage(FoldersNested), "Cannot Analyze nested folders.");
    EXPECT_STREQ(FolderCheckMessage(FoldersEmpty), "Folders is empty.");
    // The argument selects the side: 1 is the left, 2 the right.
    EXPECT_STREQ(UnreachableMessage(1), "Cann't connect the left folder!");
    EXPECT_STREQ(UnreachableMessage(2), "Cann't connect the right folder!");
}

TEST(FolderCheck, RealPathsCatchWhatLinksHideFromTheText) {
    test::TTempTree t;
    t.Folder("L/deeper");
    t.Folder("R");
    t.Folder("A/inner");
    // With this link, "link/deeper" is really "L/deeper". As text it shares nothing with "L" below
    // the common parent, so only resolved paths reveal the nesting.
    ASSERT_EQ(::symlink(t.Path("L").c_str(), t.Path("link").c_str()), 0);
    ASSERT_EQ(::symlink(t.Path("A").c_str(), t.Path("linkA").c_str()), 0);
    struct Case {
        std::string left, right;
        TFolderCheck expected;
    };
    // A missing folder cannot be resolved and must not be reported as a conflict, hence FoldersOk
    // for it.
    const Case cases[] = {
        {t.Path("L"), t.Path("link/deeper"), FoldersNested}, // the right root is inside the left one
        {t.Path("link/deeper"), t.Path("L"), FoldersNested},
        {t.Path("A/inner"), t.Path("linkA"), FoldersNested}, // the left root is inside the right one
        {t.Path("L"), t.Path("link"), FoldersSame},
        {t.Path("L"), t.Path("link/"), FoldersSame},
        {" " + t.Path("L") + " ", t.Path("link/deeper"), FoldersNested}, // trimmed as the scan trims
        {t.Path("L"), t.Path("R"), FoldersOk},
        {t.Path("L/deeper"), t.Path("A/inner"), FoldersOk},
        {t.Path("L"), t.Path("missing"), FoldersOk}, // left to the reachability test
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckRealFolders(c.left, c.right), c.expected) << c.left << " | " << c.right;
        TSyncTask job;
        // Type 1 on both sides gets the job past the test for local folders, so that the verdict
        // on the paths is what CheckJob returns.
        job.LFolder.DeviceType = job.RFolder.DeviceType = 1;
        job.LFolder.FolerAllName = c.left;
        job.RFolder.FolerAllName = c.right;
        const TStatus check = CheckJob(job);
        EXPECT_EQ(check.Ok(), c.expected == FoldersOk) << c.left << " | " << c.right;
        // When the check passes, both sides of this comparison are empty: FolderCheckMessage has
        // to return an empty text for FoldersOk.
        EXPECT_EQ(check.Ok() ? "" : check.Error().Text, FolderCheckMessage(c.expected));
    }
}

TEST(FolderCheck, RefusesAJobWithASideItCannotActOnOrAnUnknownDirection) {
    test::TTempTree t;
    t.Folder("L");
    t.Folder("R");
    struct Case {
        int leftType, rightType, direction;
        TFolderCheck expected;
        const char* message;
    };
    // Directions 0, 1 and 2 are accepted, and the values just outside, -1 and 3, are refused. For
    // the device type, a value below and one above 1 are tried, and both sides get a turn. The
    // refused number must appear in the message.
    const Case cases[] = {
        {1, 1, 0, FoldersOk, ""},
        {1, 1, 1, FoldersOk, ""},
        {1, 1, 2, FoldersOk, ""},
        {0, 1, 0, SideNotLocal, "Cannot Analyze: the left side is not a local folder (DeviceType 0)."},
        {1, 2, 2, SideNotLocal, "Cannot Analyze: the right side is not a local folder (DeviceType 2)."},
        {1, -1, 0, SideNotLocal, "Cannot Analyze: the right side is not a local folder (DeviceType -1)."},
        {1, 1, 3, DirectionUnknown, "Cannot Analyze: unknown sync direction (SyncDirection 3)."},
        {1, 1, -1, DirectionUnknown, "Cannot Analyze: unknown sync direction (SyncDirection -1)."},
    };
    for (const auto& c : cases) {
        TSyncTask job;
        job.LFolder.DeviceType = c.leftType;
        job.RFolder.DeviceType = c.rightType;
        job.SyncDirection = c.direction;
        // Both folders exist and are separate, so the paths give no reason for a refusal and only
        // the type or the direction can.
        job.LFolder.FolerAllName = t.Path("L");
        job.RFolder.FolerAllName = t.Path("R");
        const TStatus check = CheckJob(job);
        // The status tells only success or failure here; which check refused the job is proved by
        // the text compared next.
        EXPECT_EQ(check.Ok(), c.expected == FoldersOk) << c.message;
        EXPECT_EQ(check.Ok() ? "" : check.Error().Text, c.message);
    }
}

} // namespace
} // namespace velmora
