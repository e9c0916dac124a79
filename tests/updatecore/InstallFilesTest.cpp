// SPDX-License-Identifier: GPL-3.0-or-later
// Staging the downloaded files and swapping them in, with every file put back on a failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/common/TempTree.h"
#include "updatecore/UInstallFiles.h"

namespace fs = std::filesystem;
using namespace velmora;
using namespace velmora::update;

namespace {

// File operations whose n-th rename fails.
class TFailingRename : public TInstallFileOps {
public:
    // failAt counts from 1, since Rename raises the counter before comparing; 0 or a negative
    // number matches no call, so no rename fails.
    explicit TFailingRename(int failAt) : failAt_(failAt) {}
    bool Rename(const std::string& from, const std::string& to) override {
        // The counter also rises on calls after the failing one, so a single rename fails and
        // later ones through this object, such as those putting files back, really run. With
        // failAt 3, calls 1 and 2 move files, call 3 returns false with nothing moved, and call 4
        // moves again.
        if (++count_ == failAt_)
            return false;
        return TInstallFileOps::Rename(from, to);
    }
    int count_ = 0;

private:
    int failAt_;
};

} // namespace

TEST(InstallFiles, AFailureAnywhereInTheSwapPutsEveryFileBack) {
    // Three files: two replace old ones, one is new; seven renames when all goes well.
    for (int failAt = 1; failAt <= 5; ++failAt) {
        // A fresh tree for each round keeps what one failed swap leaves behind out of the next.
        test::TTempTree tree;
        const std::string folder = tree.Root() + "/";
        test::TTempTree::Write(folder + "Velmora", "old program");
        test::TTempTree::Write(folder + "libx.so.5", "old lib");
        // A backup from an earlier update already holds the name the old libx.so.5 will be moved
        // to, so the swap also has to cope with an occupied backup name.
        test::TTempTree::Write(folder + "libx.so.5.BAK", "older lib");
        std::vector<TStagedFile> staged;
        for (const char* name : {"Velmora", "libx.so.5", "new.dat"}) {
            std::string path;
            const int fd = CreateStagingFile(folder, name, path);
            // The returned descriptor belongs to the caller, and a negative value means no staging
            // file, so this is checked before closing it and writing by path.
            ASSERT_GE(fd, 0);
            ::close(fd);
            test::TTempTree::Write(path, std::string("new ") + name);
            staged.push_back({name, path});
        }
        TFailingRename ops(failAt);
        EXPECT_FALSE(SwapInStagedFiles(folder, staged, ops)) << failAt;
        EXPECT_EQ(test::TTempTree::Read(folder + "Velmora"), "old program") << failAt;
        EXPECT_EQ(test::TTempTree::Read(folder + "libx.so.5"), "old lib") << failAt;
        // new.dat had no predecessor, so putting it back means that it is absent again.
        EXPECT_FALSE(fs::exists(folder + "new.dat")) << failAt;
    }
    // The successful swap uses two names that differ only behind the last dot. A backup name that
    // replaced the extension would be libx.so.BAK for both, and one old library would be lost.
    test::TTempTree tree;
    const std::string folder = tree.Root() + "/";
    test::TTempTree::Write(folder + "libx.so.5", "old 5");
    test::TTempTree::Write(folder + "libx.so.6", "old 6");
    std::vector<TStagedFile> staged;
    for (const char* name : {"libx.so.5", "libx.so.6"}) {
        std::string path;
        ::close(CreateStagingFile(folder, name, path));
        test::TTempTree::Write(path, std::string("new ") + name);
        staged.push_back({name, path});
    }
    TInstallFileOps ops;
    ASSERT_TRUE(SwapInStagedFiles(folder, staged, ops));
    EXPECT_EQ(test::TTempTree::Read(folder + "libx.so.5"), "new libx.so.5");
    EXPECT_EQ(test::TTempTree::Read(folder + "libx.so.5.BAK"), "old 5");
    EXPECT_EQ(test::TTempTree::Read(folder + "libx.so.6.BAK"), "old 6");
}

TEST(InstallFiles, StagingNeverGoesThroughASymbolicLink) {
    test::TTempTree tree;
    // The program folder lies one level below the tree's root, so "outside" is its sibling and
    // "../x" would still land within the temporary tree.
    const std::string folder = tree.Root() + "/prog/";
    fs::create_directories(folder);
    fs::create_directories(tree.Path("outside"));
    fs::create_directory_symlink(tree.Path("outside"), folder + "lib");
    std::string path;
    EXPECT_EQ(CreateStagingFile(folder, "lib/libx.so", path), -1);
    EXPECT_EQ(CreateStagingFile(folder, "../x", path), -1);
    EXPECT_TRUE(fs::is_empty(tree.Path("outside")));

    // A link in the file's place is replaced by the new file, never written through.
    test::TTempTree::Write(tree.Path("outside/target"), "keep");
    fs::create_symlink(tree.Path("outside/target"), folder + "Update");
    const int fd = CreateStagingFile(folder, "Update", path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    test::TTempTree::Write(path, "new");
    TInstallFileOps ops;
    // The mode is set on the staged file before the swap, so the file already has it when it
    // appears under its final name.
    ASSERT_TRUE(GiveInstalledMode(path, folder + "Update", "Update"));
    ASSERT_TRUE(SwapInStagedFiles(folder, {{"Update", path}}, ops));
    // Reading Update alone would prove little: had the bytes gone through the link, it would also
    // read "new". The untouched target and the missing link tell the two apart.
    EXPECT_EQ(test::TTempTree::Read(tree.Path("outside/target")), "keep");
    EXPECT_FALSE(fs::is_symlink(folder + "Update"));
    EXPECT_EQ(test::TTempTree::Read(folder + "Update"), "new");
}

TEST(InstallFiles, AReplacedFileKeepsItsModeAndNewProgramsAreExecutable) {
    test::TTempTree tree;
    const std::string folder = tree.Root() + "/";
    test::TTempTree::Write(folder + "tool", "old");
    ::chmod((folder + "tool").c_str(), 0750);
    // Only "tool" exists beforehand, so it has a mode to keep; the other modes follow from the
    // name, executable for the two programs and 0644 for plain data.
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
        // The mask drops the file type bits and keeps the permission and special bits: a regular
        // file's 0100750 becomes 0750.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
        ::unlink(path.c_str());
    }
}
