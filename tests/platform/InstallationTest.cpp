// SPDX-License-Identifier: GPL-3.0-or-later
// Telling an installed copy from a portable one.
#include <gtest/gtest.h>

#include "platform/UInstallation.h"
#include "tests/common/TempTree.h"

using namespace velmora;

TEST(Installation, AMarkerBesideTheProgramsTellsAnInstalledCopy) {
    test::TTempTree tree;
    const std::string folder = tree.Root() + "/";
    EXPECT_FALSE(IsInstalledCopy(folder));
    test::TTempTree::Write(folder + kInstalledCopyMarker, "");
    EXPECT_TRUE(IsInstalledCopy(folder));
}
