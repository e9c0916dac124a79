// SPDX-License-Identifier: GPL-3.0-or-later
// Many files copied at once to a side served by a child `velmora-cli serve --stdio`: every file
// arrives, each folder the run made there is asked for and given its permissions once, and files
// into a far folder that cannot be made fail as when its making is waited for.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/UFileSync.h"
#include "remote/UChildProcessStream.h"
#include "remote/UServeClient.h"
#include "remote/UServeFarFolder.h"
#include "tests/cli/CliProcess.h"
#include "tests/engine/SyncFixture.h"

namespace velmora {
namespace {

using synctest::TRecorder;
using synctest::TSyncTree;

// The helper's far folder, counting the permissions set per folder; a folder takes a while to
// make, so that the copies into it all find it missing at once.
class TCountingFarFolder : public TServeFarFolder {
public:
    using TServeFarFolder::TServeFarFolder;
    TStatus MakeFolder(const std::string& path, std::uint32_t mode) override {
        Count(path);
        return TServeFarFolder::MakeFolder(path, mode);
    }
    TResult<std::uint32_t> MakeFolderAhead(const std::string& path, std::uint32_t mode) override {
        Count(path);
        return TServeFarFolder::MakeFolderAhead(path, mode);
    }
    TStatus SetMeta(const TSetMeta& request) override {
        if (request.SetMode) {
            std::lock_guard lock(lock_);
            ++modesSet_[request.Path];
        }
        return TServeFarFolder::SetMeta(request);
    }
    std::map<std::string, int> ModesSet() {
        std::lock_guard lock(lock_);
        return modesSet_;
    }
    std::map<std::string, int> Made() {
        std::lock_guard lock(lock_);
        return made_;
    }

private:
    void Count(const std::string& path) {
        {
            std::lock_guard lock(lock_);
            ++made_[path];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::mutex lock_;
    std::map<std::string, int> modesSet_;
    std::map<std::string, int> made_; // the far side asked to make each folder, times
};

TEST(FarCopy, ManyFilesAtOnceIntoNewFarFoldersMakeEachFolderOnce) {
    constexpr int kFolders = 3;
    constexpr int kFiles = 40;
    const std::time_t t = synctest::At(2024, 3, 1, 10, 0, 0);
    TSyncTree tree;
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = "f" + std::to_string(f);
        TItemNode& node = tree.AddFolder(tree.root, folder);
        for (int k = 0; k < kFiles; ++k) {
            const std::string file = folder + "/n" + std::to_string(k) + ".txt";
            TSyncTree::Write(tree.Left(file), file, t);
            tree.AddFile(node, file);
        }
    }
    ASSERT_EQ(::chmod(tree.Left("f1").c_str(), 0750), 0);
    TSyncTree::Write(tree.Right("keep.txt"), "there", t); // the far root itself is there already

    auto started = TChildProcessStream::Start({VELMORA_CLI, "serve", "--stdio"});
    ASSERT_TRUE(started) << started.Error().Message();
    TServeClient client(**started);
    ASSERT_TRUE(client.Hello("test"));
    ASSERT_TRUE(client.Open(tree.Right()));
    auto far = std::make_shared<TCountingFarFolder>(client, "ssh://far.test" + tree.Right());
    EXPECT_GT(far->CopiesAtOnce(), 8u) << "more files under way than processors";

    TFileSyncOptions options;
    options.RightFar = far;
    TRecorder recorder;
    recorder.replaceBase = tree.Base();
    const synctest::TRunResult result = RunSync(tree, recorder, options);
    EXPECT_EQ(result.errors, 0);
    for (int f = 0; f < kFolders; ++f)
        for (int k = 0; k < kFiles; ++k) {
            const std::string file = "f" + std::to_string(f) + "/n" + std::to_string(k) + ".txt";
            EXPECT_EQ(TSyncTree::Read(tree.Right(file)), file);
        }
    std::map<std::string, int> once;
    for (int f = 0; f < kFolders; ++f)
        once["f" + std::to_string(f)] = 1;
    EXPECT_EQ(far->ModesSet(), once);
    // The copies into one new folder wait for the one making it rather than each asking again.
    EXPECT_EQ(far->Made(), once);
    struct stat st {};
    ASSERT_EQ(::stat(tree.Right("f1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_TRUE(TSyncTree::TempFilesIn(tree.Base()).empty());
    (void)client.Bye();
}

// The helper's far folder made to wait for each folder's making before the files into it.
class TFolderFirstFarFolder : public TServeFarFolder {
public:
    using TServeFarFolder::TServeFarFolder;
    bool MakesFoldersAhead() const override { return false; }
};

// The copies into a new far folder go without waiting for its making; where it cannot be made (a
// file in its place, a link on its way) each of them says so as when the making is waited for,
// and nothing is written there.
TEST(FarCopy, FilesIntoAFarFolderThatCannotBeMadeSaySoAndWriteNothing) {
    constexpr int kFiles = 12;
    const std::time_t t = synctest::At(2024, 3, 1, 10, 0, 0);
    std::vector<std::string> linesOf[2];
    for (const bool ahead : {true, false}) {
        TSyncTree tree;
        TItemNode& linked = tree.AddFolder(tree.root, "linked");
        const std::pair<TItemNode*, std::string> folders[] = {
            {&tree.AddFolder(tree.root, "blocked"), "blocked"},
            {&tree.AddFolder(linked, "linked/sub"), "linked/sub"},
            {&tree.AddFolder(tree.root, "ok"), "ok"},
        };
        for (const auto& [node, folder] : folders)
            for (int k = 0; k < kFiles; ++k) {
                const std::string file = folder + "/n" + std::to_string(k) + ".txt";
                TSyncTree::Write(tree.Left(file), file, t);
                tree.AddFile(*node, file);
            }
        TSyncTree::Write(tree.Right("blocked"), "a file where the folder would go", t);
        std::filesystem::create_directory(tree.Base() + "/elsewhere");
        ASSERT_EQ(::symlink((tree.Base() + "/elsewhere").c_str(), tree.Right("linked").c_str()), 0);

        auto started = TChildProcessStream::Start({VELMORA_CLI, "serve", "--stdio"});
        ASSERT_TRUE(started) << started.Error().Message();
        TServeClient client(**started);
        ASSERT_TRUE(client.Hello("test"));
        ASSERT_TRUE(client.Open(tree.Right()));
        const std::string where = "ssh://far.test" + tree.Right();
        TFileSyncOptions options;
        options.RightFar = ahead ? std::make_shared<TServeFarFolder>(client, where)
                                 : std::make_shared<TFolderFirstFarFolder>(client, where);
        TRecorder recorder;
        recorder.replaceBase = tree.Base();
        const synctest::TRunResult result = RunSync(tree, recorder, options);

        EXPECT_EQ(result.errors, 2 * kFiles) << ahead;
        for (const std::string& line : recorder.lines)
            if (line.rfind("problem ", 0) == 0)
                linesOf[ahead ? 0 : 1].push_back(line);
        for (int k = 0; k < kFiles; ++k) {
            const std::string file = "ok/n" + std::to_string(k) + ".txt";
            EXPECT_EQ(TSyncTree::Read(tree.Right(file)), file);
        }
        EXPECT_EQ(TSyncTree::Read(tree.Right("blocked")), "a file where the folder would go");
        EXPECT_FALSE(std::filesystem::exists(tree.Base() + "/elsewhere/sub"));
        EXPECT_TRUE(TSyncTree::TempFilesIn(tree.Base()).empty());
        EXPECT_FALSE(client.Broken());
        (void)client.Bye();
    }
    std::size_t link = 0, file = 0;
    for (const std::string& line : linesOf[0]) {
        link += line.find("/right/linked : is a link now") != std::string::npos ? 1 : 0;
        file += line.find("has a file where its folder should be") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(link, kFiles);
    EXPECT_EQ(file, kFiles);
    EXPECT_EQ(linesOf[0], linesOf[1]);
}

} // namespace
} // namespace velmora
