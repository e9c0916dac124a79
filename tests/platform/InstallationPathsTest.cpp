// SPDX-License-Identifier: GPL-3.0-or-later
// Where an installed, a portable and a build copy keep their programs, job list and guide.
#include "platform/UInstallationPaths.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/UInstallation.h"
#include "tests/common/TempTree.h"

namespace velmora {
namespace {

// A prefix holding an installed copy (usr/lib/velmora/ with the marker, usr/bin/), a portable
// copy (portable/ with Velmora but no marker) and a folder of a copy that lost its marker.
class InstallationPathsTest : public ::testing::Test {
protected:
    // The files are all empty. usr/ itself gets no marker, so it can stand for the copy that lost
    // its one.
    void SetUp() override {
        tree_.File("usr/lib/velmora/Velmora", "", test::TTempTree::kDefaultTime);
        tree_.File(std::string("usr/lib/velmora/") + kInstalledCopyMarker, "", test::TTempTree::kDefaultTime);
        tree_.Folder("usr/bin");
        tree_.File("portable/Velmora", "", test::TTempTree::kDefaultTime);
        tree_.File("portable/tasklist.qf", "", test::TTempTree::kDefaultTime);
    }
    std::string At(const std::string& rel) const { return tree_.Path(rel); }

    test::TTempTree tree_;
};

// The marker is looked for in the given folder and, from bin/, in lib/velmora/ next to it. So
// usr/bin leads to usr/lib/velmora/ and counts as installed, while usr/ has no marker in reach and
// stays portable.
TEST_F(InstallationPathsTest, TheMarkerDecidesWhereTheJobsLive) {
    struct Case {
        const char* what;
        std::string executableFolder;
        std::string configHome;
        bool installed;
        std::string programFolder;
        std::string jobListFolder;
        std::string guideFolder;
    };
    // Expected folders end in a slash whether or not the input did.
    const std::string lib = At("usr/lib/velmora/");
    const std::string share = At("usr/share/velmora/");
    const std::string portable = At("portable/");
    const Case cases[] = {
        {"Velmora of an installed copy", lib, "/cfg", true, lib, "/cfg/Velmora/", share},
        {"velmora-cli in bin/ finds lib/velmora/", At("usr/bin/"), "/cfg", true, lib, "/cfg/Velmora/", share},
        {"folder given without its slash", At("usr/bin"), "/cfg/", true, lib, "/cfg/Velmora/", share},
        {"no XDG_CONFIG_HOME: ~/.config", lib, "", true, lib, "/home/u/.config/Velmora/", share},
        {"a relative XDG_CONFIG_HOME counts as unset", lib, "cfg", true, lib, "/home/u/.config/Velmora/",
         share},
        {"a portable copy keeps everything beside Velmora", portable, "/cfg", false, portable, portable,
         portable},
        {"a build folder without the marker is portable", At("usr/"), "/cfg", false, At("usr/"), At("usr/"),
         At("usr/")},
    };
    for (const Case& c : cases) {
        // The config and home folders are passed in, so no case has to change the environment of
        // the test process.
        const TInstallationPaths paths = LocateInstallation(c.executableFolder, c.configHome, "/home/u");
        EXPECT_EQ(paths.Installed, c.installed) << c.what;
        EXPECT_EQ(paths.ProgramFolder, c.programFolder) << c.what;
        EXPECT_EQ(paths.JobListFolder, c.jobListFolder) << c.what;
        EXPECT_EQ(paths.GuideFolder, c.guideFolder) << c.what;
        // The folder's closing slash lets the file name be appended directly; without it the two
        // would run together.
        EXPECT_EQ(paths.VelmoraPath(), c.programFolder + "Velmora") << c.what;
        EXPECT_EQ(paths.TaskListPath(), c.jobListFolder + "tasklist.qf") << c.what;
    }
}

TEST_F(InstallationPathsTest, TheJobListFolderIsMadeOwnerOnlyWhenMissing) {
    // The fixture has no config/ folder, so MakeJobListFolder() must create the parent as well as
    // Velmora/ in it.
    TInstallationPaths paths = LocateInstallation(At("usr/bin/"), At("config"), "/home/u");
    ASSERT_TRUE(paths.Installed);
    ASSERT_TRUE(MakeJobListFolder(paths));
    struct stat st {};
    ASSERT_EQ(::stat(At("config/Velmora").c_str(), &st), 0);
    // The mask drops the file type, leaving exactly owner read, write and search.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(MakeJobListFolder(paths)); // already there

    // A regular file stands where a parent folder is needed, so creation fails with ENOTDIR, even
    // for root, whom missing permissions would not stop.
    tree_.File("blocked", "", test::TTempTree::kDefaultTime);
    paths.JobListFolder = At("blocked/Velmora/");
    const TStatus made = MakeJobListFolder(paths);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.Errno(), ENOTDIR);
    // The error names the folder that was asked for, not the file in its way.
    EXPECT_EQ(made.Error().Path, paths.JobListFolder);
}

} // namespace
} // namespace velmora
