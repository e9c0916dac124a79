// SPDX-License-Identifier: GPL-3.0-or-later
// Publishing a release: the files and a signed description that the updater accepts.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/common/TempTree.h"
#include "tests/updatecore/UpdateFolder.h"
#include "updatecore/UInstallFiles.h"
#include "updatecore/UPublish.h"
#include "updatecore/UUpdateCrypto.h"
#include "updatecore/UUpdateIni.h"
#include "updatecore/UUpdatePlan.h"

namespace fs = std::filesystem;
using namespace velmora;
using namespace velmora::update;

using velmora::test::kFolder;

TEST(Publish, WritesTheFilesAndASignedDescriptionTheUpdaterAccepts) {
    test::TTempTree tree;
    const std::string keys = tree.Path("keys");
    // An empty string means success here and from PublishUpdate; other text reports a failure.
    ASSERT_EQ(WriteKeyPair(keys), "");
    EXPECT_NE(WriteKeyPair(keys), ""); // never overwrites a key pair
    // Comparing for equality, not just testing the owner bits, makes any access for group or
    // others fail the test.
    EXPECT_EQ(fs::status(keys + "/update-key.secret").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(tree.Path("release/lib"));
    test::TTempTree::Write(tree.Path("release/Velmora"), "program B");
    test::TTempTree::Write(tree.Path("release/lib/libx.so.5"), "library");

    // The fields are filled by position: release folder, version, folder address, secret key text
    // and output folder.
    TPublishRequest request{tree.Path("release"), "3.2.0", kFolder,
                            test::TTempTree::Read(keys + "/update-key.secret"), tree.Path("out")};
    ASSERT_EQ(PublishUpdate(request), "");
    const std::string ini = test::TTempTree::Read(tree.Path("out/Update.ini"));
    EXPECT_TRUE(VerifyDetached(ini, test::TTempTree::Read(tree.Path("out/Update.ini.sig")),
                               test::TTempTree::Read(keys + "/update-key.public")));
    // The plan is read with the same folder address it was published for, because file names are
    // what remains of an address behind that folder.
    const auto plan = ReadUpdatePlan(TUpdateIni::Parse(ini), kFolder, nullptr);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->version, "3.2.0");
    ASSERT_EQ(plan->files.size(), 2u);
    // The index relies on Velmora being listed before the library; the subfolder has to survive in
    // the name.
    EXPECT_EQ(plan->files[1].name, "lib/libx.so.5");
    EXPECT_EQ(plan->files[1].address, kFolder + "lib/libx.so.5");
    EXPECT_TRUE(StagedFileMatches(tree.Path("out/Velmora"), plan->files[0]));

    // One field is spoiled at a time. The address is restored before the key is broken, so the
    // second refusal can only come from the key.
    request.folderAddress = "http://example.org/update/";
    EXPECT_NE(PublishUpdate(request), "");
    request.folderAddress = kFolder;
    request.secretKey = "nonsense";
    EXPECT_NE(PublishUpdate(request), "");
}
