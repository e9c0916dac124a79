// The Qt-free update pieces: description file, versions, addresses, names, signatures, and the
// staging and swapping of files with roll-back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/UInstallation.h"
#include "tests/common/TempTree.h"
#include "updatecore/UInstallFiles.h"
#include "updatecore/UPublish.h"
#include "updatecore/UUpdateAddress.h"
#include "updatecore/UUpdateCrypto.h"
#include "updatecore/UUpdateIni.h"
#include "updatecore/UUpdatePlan.h"
#include "updatecore/UUpdateVersion.h"

namespace fs = std::filesystem;
using namespace velmora;
using namespace velmora::update;

namespace {

// Reads in binary so that line ends and NUL bytes arrive unchanged. A file that can't be opened
// gives an empty string, so a missing file shows up as a failed comparison.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the file or replaces its content, but makes no parent folders, so callers create those
// first. The temporary stream is closed at the end of the statement, and the bytes can be read
// back on the next line.
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The address is plain http to the loopback, which the address check accepts, and it ends in a
// slash because file names are appended directly.
const std::string kFolder = "http://127.0.0.1:8080/update/Velmora/";

} // namespace

TEST(UpdateIni, SectionsIgnoreCaseValuesAreTrimmedAndKeepEverythingBehindTheFirstEquals) {
    // The text mixes CRLF and LF line ends, spaces around a key and its value, and two spellings
    // of the HTTP section, to cover hand-edited descriptions.
    const auto ini =
        TUpdateIni::Parse("; comment\r\n[version]\r\n  Ver = 3.1.126 \r\n"
                          "[HTTP]\nA=http://h/x?a=b;c\n%x=\"q\",1%\nno equals line\n[Http]\nB=second\n");
    EXPECT_EQ(ini.Value("Version", "VER"), "3.1.126");
    const auto http = ini.Section("HTTP");
    // Three entries remain because [HTTP] and [Http] are joined into one section in file order,
    // while the line without an equals sign is dropped.
    ASSERT_EQ(http.size(), 3u);
    // Only the first "=" divides key from value, so the query's "a=b" survives; a semicolon inside
    // a value doesn't start a comment.
    EXPECT_EQ(http[0], (TUpdateIni::TEntry{"A", "http://h/x?a=b;c"}));
    // Quotes and percent signs are kept as they stand, with no unquoting or expansion.
    EXPECT_EQ(http[1], (TUpdateIni::TEntry{"%x", "\"q\",1%"}));
    EXPECT_EQ(http[2].second, "second");
    // A missing key gives an empty optional and a missing section an empty list, so callers can
    // ask without checking first.
    EXPECT_FALSE(ini.Value("Version", "Missing"));
    EXPECT_TRUE(ini.Section("None").empty());
}

TEST(UpdateVersion, PartsCompareAsNumbersAndTextOnlyWhereTheyAreNotNumbers) {
    const struct {
        const char* remote;
        const char* installed;
        bool newer;
    } cases[] = {
        {"3.1.126", "3.1.125", true},
        {"3.1.125", "3.1.125", false},
        {"3.1.100", "3.1.99", true},
        {"3.1.99", "3.1.125", false},
        {"3.2", "3.1.125", true},
        {"3.1", "3.1.0", false},
        {"3.1.0.1", "3.1", true},
        {"10.0", "9.9", true},
        {"3.1.125b", "3.1.125a", true},
        {"3.1.beta", "3.1.alpha", true},
        {"", "3.1.125", false},
        {"", "", false},
        {"3.1.125", "", true},
        {"3.01", "3.1", false},
        {"99999999999999999999.1", "9.1", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsNewerVersion(c.remote, c.installed), c.newer) << c.remote << " vs " << c.installed;
}

TEST(UpdateAddress, OnlyHttpsOrPlainHttpToLoopbackIsAccepted) {
    const struct {
        const char* address;
        bool accepted;
    } cases[] = {
        {"https://updates.example.org/update/Velmora/", true},
        {"http://127.0.0.1:4321/update/Velmora/", true},
        {"http://127.0.0.1/u/", true},
        {"http://example.org/update/Velmora/", false},
        {"http://127.0.0.1.evil.org/u/", false},
        {"http://127.0.0.1@evil.org/u/", false},
        {"https://updates.example.org/update/Velmora", false},
        {"ftp://127.0.0.1/u/", false},
        {"https:///u/", false},
        {"http://127.0.0.1:/u/", false},
        {"https://a b/u/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsAcceptedFolderAddress(c.address), c.accepted) << c.address;
    // Without an override the built-in folder is used; a refused override leads to the same
    // result, and only an accepted one is taken over.
    EXPECT_EQ(UpdateFolderAddress(std::nullopt), kBuiltInUpdateFolderAddress);
    EXPECT_EQ(UpdateFolderAddress(std::string("http://evil.org/u/")), kBuiltInUpdateFolderAddress);
    EXPECT_EQ(UpdateFolderAddress(kFolder), kFolder);
    EXPECT_TRUE(IsAcceptedFolderAddress(kBuiltInUpdateFolderAddress));
}

TEST(UpdatePlan, UnsafeNamesAndForeignAddressesRefuseTheWholeUpdate) {
    // This ending for a checksum line is well formed, a size of 3 and 64 hex digits, so a refusal
    // below can't be blamed on the checksum.
    const std::string sum = "=3 " + std::string(64, 'a') + "\n";
    // The control character row is split into two literals because a hex escape takes in as many
    // hex digits as follow: "\x01b" in one piece would be the single character 0x1b.
    const struct {
        const char* address; // behind "Bad=" in section HTTP
        // The checksum is listed under the very name the address would yield, so the entry is
        // complete and only its name or address can be the reason for refusal.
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
        // The Good entry is valid in each round, so a missing plan shows that one bad entry
        // refuses the whole description instead of being skipped.
        const std::string text = "[Version]\nVer=2\n[HTTP]\nGood=" + kFolder + "Velmora\nBad=" + c.address +
                                 "\n[SHA256]\nVelmora" + sum + c.listedName + sum;
        std::string error;
        EXPECT_FALSE(ReadUpdatePlan(TUpdateIni::Parse(text), kFolder, &error)) << c.address;
        EXPECT_FALSE(error.empty());
    }
    // A NUL inside a name.
    std::string text = "[HTTP]\nA=" + kFolder + "a";
    // The NUL is appended as a character because a C string literal would end at it. The checksum
    // is listed for plain "a", so code that cut the name at the NUL would find a match and wrongly
    // accept it.
    text += '\0';
    text += "b\n[SHA256]\na" + sum;
    EXPECT_FALSE(ReadUpdatePlan(TUpdateIni::Parse(text), kFolder, nullptr));
}

TEST(UpdatePlan, EveryFileNeedsItsSizeAndHashAndTheNamesAreDerivedFromTheAddresses) {
    // 63 zeros and an "f" make the 64 hex digits of a SHA-256; the cases below shorten it by one.
    const std::string sha = std::string(63, '0') + "f";
    // The checksums stand in the reverse order of the addresses, and the keys x and y say nothing
    // about the files, so sizes and hashes have to be matched by name.
    const std::string good = "[Version]\nVer=3.2\n[HTTP]\nx=" + kFolder + "Velmora\ny=" + kFolder +
                             "lib/libx.so.5\n[SHA256]\nlib/libx.so.5=12 " + sha + "\nVelmora=7 " + sha + "\n";
    const auto plan = ReadUpdatePlan(TUpdateIni::Parse(good), kFolder, nullptr);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->version, "3.2");
    ASSERT_EQ(plan->files.size(), 2u);
    // The name is the address with the folder taken off the front, and the files keep the order of
    // the HTTP section.
    EXPECT_EQ(plan->files[0].name, "Velmora");
    EXPECT_EQ(plan->files[0].size, 7u);
    EXPECT_EQ(plan->files[1].name, "lib/libx.so.5");
    EXPECT_EQ(plan->files[1].sha256, sha);

    // Each text spoils the checksum in one way: none at all, no hash, a size that is not a number,
    // a hash of 63 digits, and a name in another case. File names have to match exactly, although
    // section names and keys in lookups ignore case.
    for (const std::string& sums :
         std::vector<std::string>{"", "Velmora=7\n", "Velmora=x " + sha + "\n",
                                  "Velmora=7 " + sha.substr(1) + "\n", "velmora=7 " + sha + "\n"}) {
        const std::string text = "[HTTP]\nx=" + kFolder + "Velmora\n[SHA256]\n" + sums;
        EXPECT_FALSE(ReadUpdatePlan(TUpdateIni::Parse(text), kFolder, nullptr)) << sums;
    }
    // Two keys with the same address would stage one file twice, so a repeated name refuses the
    // plan.
    const std::string twice = "[HTTP]\nx=" + kFolder + "V\ny=" + kFolder + "V\n[SHA256]\nV=7 " + sha + "\n";
    EXPECT_FALSE(ReadUpdatePlan(TUpdateIni::Parse(twice), kFolder, nullptr));
    // A description without any files is still a valid plan.
    EXPECT_TRUE(ReadUpdatePlan(TUpdateIni::Parse("[Version]\nVer=1\n"), kFolder, nullptr));
}

TEST(UpdatePlan, BackupNamesOfFilesDifferingInTheirExtensionStayApart) {
    // The suffix is added behind the full name instead of replacing the extension; otherwise
    // libx.so.5 and libx.so.6 would share one backup and the second would overwrite the first.
    EXPECT_EQ(BackupName("libx.so.5"), "libx.so.5.BAK");
    EXPECT_NE(BackupName("libx.so.5"), BackupName("libx.so.6"));
    EXPECT_EQ(BackupName("Velmora"), "Velmora.BAK");
}

TEST(UpdateCrypto, OnlyTheExactSignedBytesVerifyWithTheRightKey) {
    const TKeyPair pair = MakeKeyPair();
    // The second pair supplies a well-formed key that didn't sign the message, so its refusal
    // below concerns the match and not the format.
    const TKeyPair other = MakeKeyPair();
    const std::string message = "[Version]\nVer=3.2\n";
    const auto signature = SignDetached(message, pair.secretKey);
    // Signing returns an empty optional on failure, so this has to stop the test before the
    // signature is dereferenced.
    ASSERT_TRUE(signature);
    EXPECT_TRUE(VerifyDetached(message, *signature, pair.publicKey));
    // A line end behind the signature is tolerated, as when it is read from a text file, but one
    // extra space in the message breaks it.
    EXPECT_TRUE(VerifyDetached(message, *signature + "\n", pair.publicKey));
    EXPECT_FALSE(VerifyDetached(message + " ", *signature, pair.publicKey));
    EXPECT_FALSE(VerifyDetached(message, *signature, other.publicKey));
    // Malformed input is answered with false, just like a wrong signature. "AAAA" is valid base64
    // but decodes to three bytes, too few for a 32-byte public key.
    EXPECT_FALSE(VerifyDetached(message, "", pair.publicKey));
    EXPECT_FALSE(VerifyDetached(message, "not base64!", pair.publicKey));
    EXPECT_FALSE(VerifyDetached(message, *signature, "AAAA"));
    // A public key in place of the secret one yields no signature at all, rather than one that
    // fails later.
    EXPECT_FALSE(SignDetached(message, pair.publicKey));
    // This is the well-known SHA-256 test value for "abc"; it also fixes the output as lower-case
    // hex.
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The built-in key is a usable public key; a test key replaces it until cleared.
    EXPECT_EQ(FromBase64(TrustedUpdateKey())->size(), 32u);
    // The replacement key is shared state that outlives this call, so it has to be cleared before
    // the test ends or later tests would see it. The check in between is an EXPECT, which lets the
    // clearing run even when it fails.
    SetTrustedUpdateKeyForTesting(pair.publicKey);
    EXPECT_EQ(TrustedUpdateKey(), pair.publicKey);
    SetTrustedUpdateKeyForTesting({});
    EXPECT_NE(TrustedUpdateKey(), pair.publicKey);
}

TEST(Publish, WritesTheFilesAndASignedDescriptionTheUpdaterAccepts) {
    test::TTempTree tree;
    const std::string keys = tree.Path("keys");
    // The key pair is written to a folder that doesn't exist yet, and success is reported as an
    // empty string.
    ASSERT_EQ(WriteKeyPair(keys), "");
    EXPECT_NE(WriteKeyPair(keys), ""); // never overwrites a key pair
    EXPECT_EQ(fs::status(keys + "/update-key.secret").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(tree.Path("release/lib"));
    WriteAll(tree.Path("release/Velmora"), "program B");
    WriteAll(tree.Path("release/lib/libx.so.5"), "library");

    // The secret key is passed as text read from its file, not as a path.
    TPublishRequest request{tree.Path("release"), "3.2.0", kFolder, ReadAll(keys + "/update-key.secret"),
                            tree.Path("out")};
    ASSERT_EQ(PublishUpdate(request), "");
    const std::string ini = ReadAll(tree.Path("out/Update.ini"));
    // The signature is checked over the exact bytes of the written Update.ini, before they are
    // parsed.
    EXPECT_TRUE(
        VerifyDetached(ini, ReadAll(tree.Path("out/Update.ini.sig")), ReadAll(keys + "/update-key.public")));
    const auto plan = ReadUpdatePlan(TUpdateIni::Parse(ini), kFolder, nullptr);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->version, "3.2.0");
    ASSERT_EQ(plan->files.size(), 2u);
    EXPECT_EQ(plan->files[1].name, "lib/libx.so.5");
    EXPECT_EQ(plan->files[1].address, kFolder + "lib/libx.so.5");
    // The published copy is compared with the size and hash the plan lists, which ties the
    // description to the files really written.
    EXPECT_TRUE(StagedFileMatches(tree.Path("out/Velmora"), plan->files[0]));

    // Plain http to another host is refused on publishing too, so a description the updater would
    // reject isn't produced.
    request.folderAddress = "http://example.org/update/";
    EXPECT_NE(PublishUpdate(request), "");
    request.folderAddress = kFolder;
    request.secretKey = "nonsense";
    EXPECT_NE(PublishUpdate(request), "");
}

TEST(Installation, AMarkerBesideTheProgramsTellsAnInstalledCopy) {
    test::TTempTree tree;
    const std::string folder = tree.Root() + "/";
    EXPECT_FALSE(IsInstalledCopy(folder));
    // The marker is written empty: its presence decides, not its content.
    WriteAll(folder + kInstalledCopyMarker, "");
    EXPECT_TRUE(IsInstalledCopy(folder));
}

namespace {

// File operations whose n-th rename fails.
class TFailingRename : public TInstallFileOps {
public:
    explicit TFailingRename(int failAt) : failAt_(failAt) {}
    bool Rename(const std::string& from, const std::string& to) override {
        // The failing call returns before the base class is reached, so the files stay where they
        // were, as with a real failed rename.
        if (++count_ == failAt_)
            return false;
        return TInstallFileOps::Rename(from, to);
    }
    // Counts the calls made so far, including the one that fails.
    int count_ = 0;

private:
    int failAt_;
};

} // namespace

TEST(InstallFiles, AFailureAnywhereInTheSwapPutsEveryFileBack) {
    // Three files: two replace old ones, one is new; seven renames when all goes well.
    for (int failAt = 1; failAt <= 5; ++failAt) {
        test::TTempTree tree;
        const std::string folder = tree.Root() + "/";
        WriteAll(folder + "Velmora", "old program");
        WriteAll(folder + "libx.so.5", "old lib");
        WriteAll(folder + "libx.so.5.BAK", "older lib");
        std::vector<TStagedFile> staged;
        // The order matters to the failure points: the files to be replaced come first and the new
        // one last, so later rounds fail when earlier files have already been moved.
        for (const char* name : {"Velmora", "libx.so.5", "new.dat"}) {
            std::string path;
            const int fd = CreateStagingFile(folder, name, path);
            ASSERT_GE(fd, 0);
            ::close(fd);
            WriteAll(path, std::string("new ") + name);
            staged.push_back({name, path});
        }
        // The operations object is created anew in each round because its counter has to start at
        // zero.
        TFailingRename ops(failAt);
        EXPECT_FALSE(SwapInStagedFiles(folder, staged, ops)) << failAt;
        EXPECT_EQ(ReadAll(folder + "Velmora"), "old program") << failAt;
        EXPECT_EQ(ReadAll(folder + "libx.so.5"), "old lib") << failAt;
        EXPECT_FALSE(fs::exists(folder + "new.dat")) << failAt;
    }
    test::TTempTree tree;
    const std::string folder = tree.Root() + "/";
    WriteAll(folder + "libx.so.5", "old 5");
    WriteAll(folder + "libx.so.6", "old 6");
    std::vector<TStagedFile> staged;
    for (const char* name : {"libx.so.5", "libx.so.6"}) {
        std::string path;
        ::close(CreateStagingFile(folder, name, path));
        WriteAll(path, std::string("new ") + name);
        staged.push_back({name, path});
    }
    // The plain operations let the same swap run to its end and show where the old contents go.
    TInstallFileOps ops;
    ASSERT_TRUE(SwapInStagedFiles(folder, staged, ops));
    EXPECT_EQ(ReadAll(folder + "libx.so.5"), "new libx.so.5");
    EXPECT_EQ(ReadAll(folder + "libx.so.5.BAK"), "old 5");
    EXPECT_EQ(ReadAll(folder + "libx.so.6.BAK"), "old 6");
}

TEST(InstallFiles, StagingNeverGoesThroughASymbolicLink) {
    test::TTempTree tree;
    const std::string folder = tree.Root() + "/prog/";
    fs::create_directories(folder);
    fs::create_directories(tree.Path("outside"));
    // "lib" looks like an ordinary subfolder by name, so only a look at the file system can reveal
    // that it leads outside.
    fs::create_directory_symlink(tree.Path("outside"), folder + "lib");
    std::string path;
    EXPECT_EQ(CreateStagingFile(folder, "lib/libx.so", path), -1);
    EXPECT_EQ(CreateStagingFile(folder, "../x", path), -1);
    // The refusal has to come before anything is created; a check afterwards would leave a stray
    // file in the linked folder.
    EXPECT_TRUE(fs::is_empty(tree.Path("outside")));

    // A link in the file's place is replaced by the new file, never written through.
    WriteAll(tree.Path("outside/target"), "keep");
    fs::create_symlink(tree.Path("outside/target"), folder + "Update");
    // Staging succeeds here because only the last part of the path is a link, and the swap will
    // replace that entry itself.
    const int fd = CreateStagingFile(folder, "Update", path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    WriteAll(path, "new");
    TInstallFileOps ops;
    ASSERT_TRUE(GiveInstalledMode(path, folder + "Update", "Update"));
    ASSERT_TRUE(SwapInStagedFiles(folder, {{"Update", path}}, ops));
    // The target's old content proves that neither setting the mode nor swapping wrote through the
    // link.
    EXPECT_EQ(ReadAll(tree.Path("outside/target")), "keep");
    EXPECT_FALSE(fs::is_symlink(folder + "Update"));
    EXPECT_EQ(ReadAll(folder + "Update"), "new");
}

TEST(InstallFiles, AReplacedFileKeepsItsModeAndNewProgramsAreExecutable) {
    test::TTempTree tree;
    const std::string folder = tree.Root() + "/";
    WriteAll(folder + "tool", "old");
    ::chmod((folder + "tool").c_str(), 0750);
    // 0750 for "tool" differs from both defaults, 0755 and 0644, so the check can't pass unless
    // the old file's mode was really taken over.
    const struct {
        const char* name;
        mode_t mode;
    } cases[] = {{"tool", 0750}, {"Velmora", 0755}, {"Update", 0755}, {"data.txt", 0644}};
    for (const auto& c : cases) {
        std::string path;
        ::close(CreateStagingFile(folder, c.name, path));
        ASSERT_TRUE(GiveInstalledMode(path, folder + c.name, c.name));
        struct stat st {};
        ::stat(path.c_str(), &st);
        // Only permission and special bits are compared; st_mode also holds the file type, which
        // the mask removes.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
        ::unlink(path.c_str());
    }
}
