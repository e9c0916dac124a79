// SPDX-License-Identifier: GPL-3.0-or-later
// The plan of an update read from its description: names, addresses, sizes, hashes, backups.
#include <gtest/gtest.h>

#include "tests/updatecore/UpdateFolder.h"
#include "updatecore/UUpdateIni.h"
#include "updatecore/UUpdatePlan.h"

using namespace velmora;
using namespace velmora::update;

using velmora::test::kFolder;

// Builds update descriptions as text, parses them with TUpdateIni and hands the result to
// ReadUpdatePlan together with the folder address. A refused description gives no plan at all,
// even when some of its files are in order. An accepted one gives the version and the files with
// name, size and hash. Backup names are checked apart from this, as they need no description.
TEST(UpdatePlan, UnsafeNamesAndForeignAddressesRefuseTheWholeUpdate) {
    // Begins with the equals sign so that it completes a line behind a name: Velmora becomes
    // "Velmora=3 aaa..." with 64 digits.
    const std::string sum = "=3 " + std::string(64, 'a') + "\n";
    const struct {
        const char* address; // behind "Bad=" in section HTTP
        // Name used in section SHA256. The literals holding \x01 are split because the escape
        // would otherwise take the b behind it as another hex digit.
        const char* listedName;
    } cases[] = {
        {"http://127.0.0.1:8080/update/Velmora//etc/passwd", "/etc/passwd"},
        {"http://127.0.0.1:8080/update/Velmora/../outside", "../outside"},
        {"http://127.0.0.1:8080/update/Velmora/lib/../../x", "lib/../../x"},
        {"http://127.0.0.1:8080/update/Velmora/a..b", "a..b"},
        {"http://127.0.0.1:8080/update/Velmora/a\\b", "a\\b"},
        {"http://127.0.0.1:8080/update/Velmora/a\x01"
         "b",
         "a\x01"
         "b"},
        {"http://127.0.0.1:8080/update/Velmora/./a", "./a"},
        {"http://127.0.0.1:8080/update/Velmora/lib//a", "lib//a"},
        {"http://127.0.0.1:8080/update/Velmora/lib/", "lib/"},
        {"http://evil.org/update/Velmora/Velmora", "Velmora"},
        {"http://127.0.0.1:8080/other/Velmora", "Velmora"},
    };
    for (const auto& c : cases) {
        // The Bad file gets a hash line of its own, so a missing hash cannot be what refuses the
        // plan.
        const std::string text = "[Version]\nVer=2\n[HTTP]\nGood=" + kFolder + "Velmora\nBad=" + c.address +
                                 "\n[SHA256]\nVelmora" + sum + c.listedName + sum;
        std::string error;
        EXPECT_FALSE(ReadUpdatePlan(TUpdateIni::Parse(text), kFolder, &error)) << c.address;
        EXPECT_FALSE(error.empty());
    }
    // A NUL inside a name.
    std::string text = "[HTTP]\nA=" + kFolder + "a";
    // Appended as a single character, since a NUL inside a plain literal would end the string
    // there.
    text += '\0';
    text += "b\n[SHA256]\na" + sum;
    EXPECT_FALSE(ReadUpdatePlan(TUpdateIni::Parse(text), kFolder, nullptr));
}

TEST(UpdatePlan, EveryFileNeedsItsSizeAndHashAndTheNamesAreDerivedFromTheAddresses) {
    const std::string sha = std::string(63, '0') + "f";
    // The hash lines stand in the opposite order to the addresses, so the checks below show that
    // files follow section HTTP and find their hash by name.
    const std::string good = "[Version]\nVer=3.2\n[HTTP]\nx=" + kFolder + "Velmora\ny=" + kFolder +
                             "lib/libx.so.5\n[SHA256]\nlib/libx.so.5=12 " + sha + "\nVelmora=7 " + sha + "\n";
    const auto plan = ReadUpdatePlan(TUpdateIni::Parse(good), kFolder, nullptr);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->version, "3.2");
    ASSERT_EQ(plan->files.size(), 2u);
    EXPECT_EQ(plan->files[0].name, "Velmora");
    EXPECT_EQ(plan->files[0].size, 7u);
    EXPECT_EQ(plan->files[1].name, "lib/libx.so.5");
    EXPECT_EQ(plan->files[1].sha256, sha);

    // In turn: no hash line, a size without a hash, a size that is no number, a hash of 63 digits,
    // and a name differing only in case.
    for (const std::string& sums :
         std::vector<std::string>{"", "Velmora=7\n", "Velmora=x " + sha + "\n",
                                  "Velmora=7 " + sha.substr(1) + "\n", "velmora=7 " + sha + "\n"}) {
        const std::string text = "[HTTP]\nx=" + kFolder + "Velmora\n[SHA256]\n" + sums;
        EXPECT_FALSE(ReadUpdatePlan(TUpdateIni::Parse(text), kFolder, nullptr)) << sums;
    }
    // Two keys leading to the same file name are refused, although the hash line itself is valid.
    const std::string twice = "[HTTP]\nx=" + kFolder + "V\ny=" + kFolder + "V\n[SHA256]\nV=7 " + sha + "\n";
    EXPECT_FALSE(ReadUpdatePlan(TUpdateIni::Parse(twice), kFolder, nullptr));
    // A description without files is still a plan; the error pointer may be null.
    EXPECT_TRUE(ReadUpdatePlan(TUpdateIni::Parse("[Version]\nVer=1\n"), kFolder, nullptr));
}

TEST(UpdatePlan, BackupNamesOfFilesDifferingInTheirExtensionStayApart) {
    EXPECT_EQ(BackupName("libx.so.5"), "libx.so.5.BAK");
    EXPECT_NE(BackupName("libx.so.5"), BackupName("libx.so.6"));
    EXPECT_EQ(BackupName("Velmora"), "Velmora.BAK");
}
