// SPDX-License-Identifier: GPL-3.0-or-later
// A side over plain SFTP against the tests' own sshd: the analysis's rows against the local ones,
// the fallback when no helper is there, a cut connection, and the far folder's writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "engine/UFileAnalyze.h"
#include "engine/USyncTempName.h"
#include "remote/USftpSide.h"
#include "remote/USshSide.h"
#include "tests/cli/CliProcess.h"
#include "tests/common/NetProxy.h"
#include "tests/common/SshServer.h"
#include "tests/common/SyncMatrix.h"
#include "tests/common/TempTree.h"
#include "tests/remote/AnalysisRows.h"

namespace velmora {
namespace {

using test::TSshServer;
using test::TSshServerTest;
using test::TTempTree;

bool Contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

template <class T> TStatus StatusOf(const TResult<T>& result) {
    return result ? TStatus() : TStatus(result.Error());
}

class TQuietEvents : public IEngineEvents {
public:
    void ProgressInfo(std::int64_t, std::int64_t) override {}
    void FolderUnreachable(int side) override { unreachable = side; }
    void FileResult(const TFileResult&) override {}
    void RunFailed(const std::string& reason) override { failed += reason; }
    int unreachable = 0;
    std::string failed;
};

// What SFTP cannot tell is left out of the rows of both analyses: a file's change time, device
// and inode (the identity stamp and the inode) and the parts of a second of its time.
std::string WithoutWhatSftpCannotTell(const std::string& rows) {
    static const std::regex identity(" st[0-9]+ i[0-9]+");
    static const std::regex nanos(" m(-?[0-9]+)[0-9]{9}\\b");
    return std::regex_replace(std::regex_replace(rows, identity, ""), nanos, " m$1s");
}

using test::JobFor;

class SftpSideTest : public TSshServerTest {
protected:
    void SetUp() override {
        TSshServerTest::SetUp();
        if (Server)
            TSshServer::WriteFile(Server->KnownHostsFile(), Server->KnownHostsLine());
    }
    TSshAddress Address(const std::string& path) const {
        return TSshAddress{TSshServer::User(), "127.0.0.1", Server->Port(), path};
    }
    TSshSideOptions Options(int sessions = 4) const {
        TSshSideOptions options;
        options.SshFolder = Server->ClientFolder();
        options.ForceSftp = true;
        options.SftpSessions = sessions;
        return options;
    }
    std::shared_ptr<TSshSide> Open(const std::string& path, int sessions = 4) {
        TResult<std::shared_ptr<TSshSide>> side = OpenSshSide(Address(path), Options(sessions));
        EXPECT_TRUE(side) << side.Error().Message();
        return side ? *side : nullptr;
    }
    // The local analysis, then the same with the right side listed over SFTP; gives the rows.
    std::string ExpectSameRows(const std::shared_ptr<TSyncTask>& job, const std::string& name,
                               int sessions = 4) {
        TQuietEvents localEvents;
        const TAnalysisOutcome local = test::AnalyzeWith(job, localEvents, {});
        EXPECT_EQ(local.End, TAnalysisEnd::Completed) << name;
        std::shared_ptr<TSshSide> side = Open(job->RFolder.FolerAllName, sessions);
        if (!side)
            return {};
        EXPECT_TRUE(side->IsSftp()) << name;
        TSideSources sources;
        sources.Right = side;
        TQuietEvents farEvents;
        const TAnalysisOutcome far = test::AnalyzeWith(job, farEvents, sources);
        EXPECT_EQ(far.End, TAnalysisEnd::Completed) << name;
        EXPECT_TRUE(farEvents.failed.empty()) << name << ": " << farEvents.failed;
        const std::string rows = WithoutWhatSftpCannotTell(test::Rows(local));
        EXPECT_EQ(WithoutWhatSftpCannotTell(test::Rows(far)), rows) << name;
        EXPECT_GE(side->Sftp()->ScanSessionsUsed(), 1);
        return rows;
    }
};

TEST_F(SftpSideTest, TheSideOverSftpGivesTheRowsOfTheLocalAnalysis) {
    test::ExpectTheTreesOfTheLocalAnalysis(
        "sftp", [this](const std::shared_ptr<TSyncTask>& job, const std::string& name) {
            return ExpectSameRows(job, name);
        });
}

TEST_F(SftpSideTest, TheMatrixTreesGiveTheRowsOfTheLocalAnalysis) {
    test::ExpectTheMatrixTreesOfTheLocalAnalysis(
        "sftp", [this](const std::shared_ptr<TSyncTask>& job, const std::string& name) {
            return ExpectSameRows(job, name, 2);
        });
}

TEST_F(SftpSideTest, AFarFolderThatIsNotThereIsUnreachable) {
    TTempTree left("sftp-left");
    left.File("a.txt", "a");
    left.File("file", "not a folder");
    for (const std::string& far : {left.Path("missing"), left.Path("file")}) {
        auto job = JobFor(left.Root(), far);
        std::shared_ptr<TSshSide> side = Open(far, 2);
        ASSERT_TRUE(side);
        TSideSources sources;
        sources.Right = side;
        TQuietEvents events;
        EXPECT_EQ(test::AnalyzeWith(job, events, sources).End, TAnalysisEnd::Unreachable) << far;
        EXPECT_EQ(events.unreachable, 2) << far;
    }
}

// No velmora-cli on the far PATH: the side is reached over SFTP on the same connection.
TEST_F(SftpSideTest, AFarMachineWithoutTheHelperIsReachedOverSftp) {
    TTempTree left("sftp-left"), right("sftp-right");
    left.File("a.txt", "a");
    right.File("b/c.txt", "c");
    TSshSideOptions options = Options(2);
    options.ForceSftp = false; // the helper is looked for on the far PATH, where it is not
    TResult<std::shared_ptr<TSshSide>> side = OpenSshSide(Address(right.Root()), options);
    ASSERT_TRUE(side) << side.Error().Message();
    ASSERT_TRUE((*side)->IsSftp());
    EXPECT_TRUE((*side)->HelperVersion().empty());
    ASSERT_TRUE((*side)->SftpFolder());
    EXPECT_FALSE((*side)->SftpFolder()->KnowsInodes());
    auto job = JobFor(left.Root(), right.Root());
    TSideSources sources;
    sources.Right = *side;
    TQuietEvents events;
    const TAnalysisOutcome outcome = test::AnalyzeWith(job, events, sources);
    ASSERT_EQ(outcome.End, TAnalysisEnd::Completed) << events.failed;
    EXPECT_TRUE(Contains(test::Rows(outcome), "/b/c.txt code")) << test::Rows(outcome);
}

// The connections cut on the way: the analysis fails with an error, never takes the side for
// empty or for a part of itself.
TEST_F(SftpSideTest, AConnectionCutDuringTheScanGivesAnErrorNeverAPartOfTheSide) {
    TTempTree left("sftp-left"), right("sftp-right");
    left.File("a.txt", "a");
    for (int i = 0; i < 3000; ++i)
        right.File("many/folder" + std::to_string(i % 60) + "/file-with-a-long-name-" + std::to_string(i) +
                       ".txt",
                   "x");
    test::TNetProxy proxy(VELMORA_NET_PROXY, {"--to", std::to_string(Server->Port()), "--cut-down", "60000"});
    ASSERT_GT(proxy.Port(), 0);
    TSshSideOptions options = Options(3);
    options.HostKeyQuestion = [](const std::string&, const std::string&) { return true; };
    // Each connection is cut after 60,000 bytes from the far side: past the login, inside the listing.
    auto side =
        OpenSshSide(TSshAddress{TSshServer::User(), "127.0.0.1", proxy.Port(), right.Root()}, options);
    ASSERT_TRUE(side) << side.Error().Message();
    auto job = JobFor(left.Root(), right.Root());
    TSideSources sources;
    sources.Right = *side;
    TQuietEvents events;
    const TAnalysisOutcome outcome = test::AnalyzeWith(job, events, sources);
    EXPECT_EQ(outcome.End, TAnalysisEnd::Failed) << test::Rows(outcome);
    EXPECT_FALSE(outcome.Roots.Result);
    EXPECT_TRUE(Contains(outcome.Failure.Message(), "lost")) << outcome.Failure.Message();
}

// ---------------------------------------------------------------------------------------------
// The far folder

class SftpFolderTest : public SftpSideTest {
protected:
    void SetUp() override {
        SftpSideTest::SetUp();
        if (!Server)
            return;
        side_ = Open(far_.Root(), 1);
        ASSERT_TRUE(side_);
        folder_ = side_->SftpFolder();
        ASSERT_TRUE(folder_);
    }
    // Writes `bytes` to `path` through a temporary file, committed with `expect`.
    TResult<TFarFile> Put(const std::string& path, const std::string& bytes, TExpect expect,
                          const TFileIdentity& destination = {}, std::uint32_t mode = 0644,
                          const std::function<void()>& beforeCommit = {}) {
        TResult<TCreated> created = folder_->Create(path, mode);
        if (!created)
            return std::move(created).Error();
        if (TStatus written = folder_->Write(created->Handle, 0, bytes); !written)
            return std::move(written).Error();
        if (beforeCommit)
            beforeCommit();
        TCommitRequest commit;
        commit.Handle = created->Handle;
        commit.Expect = expect;
        commit.Destination = destination;
        commit.SetTime = true;
        commit.MtimeNs = std::int64_t{TTempTree::kDefaultTime + 100} * 1000000000 + 700000000;
        commit.SetMode = true;
        commit.Mode = mode;
        return folder_->Commit(commit);
    }
    // The names in the far folder `relative`, temporary files included.
    std::set<std::string> Names(const std::string& relative = "") const { return far_.Names(relative); }
    bool NoTempFiles(const std::string& relative = "") const {
        for (const std::string& name : Names(relative))
            if (Contains(name, ".velmora-tmp-"))
                return false;
        return true;
    }

    TTempTree far_{"sftp-far"};
    TTempTree elsewhere_{"sftp-elsewhere"};
    std::shared_ptr<TSshSide> side_;
    std::shared_ptr<IFarFolder> folder_;
};

TEST_F(SftpFolderTest, AFileIsWrittenThroughATemporaryFileWithItsTimeAndMode) {
    far_.Folder("sub");
    const TResult<TFarFile> made = Put("sub/new.txt", "new bytes", TExpect::Absent, {}, 0640);
    ASSERT_TRUE(made) << made.Error().Message();
    EXPECT_EQ(TTempTree::Read(far_.Path("sub/new.txt")), "new bytes");
    struct stat st {};
    ASSERT_EQ(::lstat(far_.Path("sub/new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtime, TTempTree::kDefaultTime + 100); // whole seconds over SFTP
    EXPECT_EQ(made->Identity.Size, 9);
    EXPECT_EQ(made->Identity.MtimeNs, std::int64_t{TTempTree::kDefaultTime + 100} * 1000000000);
    EXPECT_EQ(made->Inode, 0u);
    EXPECT_TRUE(NoTempFiles("sub"));

    // Replaced while it is the version the caller saw; its Stat gives that version.
    const TResult<TFarEntry> entry = folder_->Stat("sub/new.txt");
    ASSERT_TRUE(entry) << entry.Error().Message();
    EXPECT_FALSE(entry->IsFolder || entry->IsLink);
    EXPECT_EQ(entry->Mode, 0640u);
    EXPECT_EQ(entry->Identity.Stamp, made->Identity.Stamp);
    const TResult<TFarFile> replaced = Put("sub/new.txt", "newer", TExpect::Identity, entry->Identity);
    ASSERT_TRUE(replaced) << replaced.Error().Message();
    EXPECT_EQ(TTempTree::Read(far_.Path("sub/new.txt")), "newer");
    EXPECT_EQ(*folder_->Read("sub/new.txt", 1, 3, replaced->Identity), "ewe");
    EXPECT_EQ(*folder_->Read("sub/new.txt", 0, 100, {}), "newer");
    // Reads of many pieces: whole, a range across pieces, past the end.
    std::string big;
    for (int i = 0; i < 300000; ++i)
        big += static_cast<char>('a' + i % 23);
    far_.File("big.bin", big);
    const TFileIdentity bigIdentity = folder_->Stat("big.bin")->Identity;
    struct TRange {
        std::uint64_t Offset;
        std::uint32_t Length;
    };
    for (const TRange r : {TRange{0, 300000}, TRange{1, 1 << 20}, TRange{65535, 131074}, TRange{299990, 100},
                           TRange{300000, 10}, TRange{400000, 10}}) {
        const TResult<std::string> read = folder_->Read("big.bin", r.Offset, r.Length, bigIdentity);
        ASSERT_TRUE(read) << r.Offset << ": " << read.Error().Message();
        EXPECT_EQ(*read, r.Offset >= big.size() ? std::string() : big.substr(r.Offset, r.Length)) << r.Offset;
    }
    EXPECT_TRUE(NoTempFiles("sub"));

    // Writes of many pieces (more than are sent before the first answer), at offsets, out of order.
    std::string large;
    for (int i = 0; i < (3 << 20) + 17; ++i)
        large += static_cast<char>('A' + i % 29);
    TResult<TCreated> long_ = folder_->Create("sub/large.bin", 0644);
    ASSERT_TRUE(long_);
    const std::size_t half = large.size() / 2 + 3;
    ASSERT_TRUE(folder_->Write(long_->Handle, half, large.substr(half)));
    ASSERT_TRUE(folder_->Write(long_->Handle, 0, large.substr(0, half)));
    TCommitRequest commitLarge;
    commitLarge.Handle = long_->Handle;
    const TResult<TFarFile> wroteLarge = folder_->Commit(commitLarge);
    ASSERT_TRUE(wroteLarge) << wroteLarge.Error().Message();
    EXPECT_EQ(wroteLarge->Identity.Size, static_cast<std::int64_t>(large.size()));
    EXPECT_TRUE(TTempTree::Read(far_.Path("sub/large.bin")) == large);
    ASSERT_EQ(::unlink(far_.Path("sub/large.bin").c_str()), 0);

    // Aborted: nothing stays.
    TResult<TCreated> created = folder_->Create("sub/gone.txt", 0644);
    ASSERT_TRUE(created);
    ASSERT_TRUE(folder_->Write(created->Handle, 0, "x"));
    ASSERT_TRUE(folder_->Abort(created->Handle));
    EXPECT_EQ(Names("sub"), (std::set<std::string>{"new.txt"}));
}

TEST_F(SftpFolderTest, ADestinationThatIsNotWhatTheCallerExpectsIsLeftAlone) {
    far_.File("seen.txt", "seen", TTempTree::kDefaultTime);
    const TResult<TFarEntry> seen = folder_->Stat("seen.txt");
    ASSERT_TRUE(seen);
    // Changed after the analysis, before the rename: same size, another second; another size.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"another time", [&] { far_.File("seen.txt", "SEEN", TTempTree::kDefaultTime + 1); }},
        {"another size", [&] { far_.File("seen.txt", "seen longer", TTempTree::kDefaultTime); }},
        {"gone", [&] { ::unlink(far_.Path("seen.txt").c_str()); }},
    };
    for (const auto& [name, change] : changes) {
        far_.File("seen.txt", "seen", TTempTree::kDefaultTime);
        std::string before;
        const TResult<TFarFile> put = Put("seen.txt", "copy", TExpect::Identity, seen->Identity, 0644, [&] {
            change();
            before = TTempTree::Exists(far_.Path("seen.txt")) ? TTempTree::Read(far_.Path("seen.txt")) : "-";
        });
        ASSERT_FALSE(put) << name;
        EXPECT_EQ(put.Errno(), ESTALE) << name;
        EXPECT_TRUE(Contains(put.Error().Message(), "has changed")) << put.Error().Message();
        EXPECT_EQ(TTempTree::Exists(far_.Path("seen.txt")) ? TTempTree::Read(far_.Path("seen.txt")) : "-",
                  before)
            << name;
        EXPECT_TRUE(NoTempFiles()) << name;
    }
    // Nothing was there at the analysis, something is now: never replaced.
    const TResult<TFarFile> appeared =
        Put("late.txt", "copy", TExpect::Absent, {}, 0644, [&] { far_.File("late.txt", "theirs"); });
    ASSERT_FALSE(appeared);
    EXPECT_EQ(appeared.Errno(), EEXIST);
    EXPECT_EQ(TTempTree::Read(far_.Path("late.txt")), "theirs");
    EXPECT_TRUE(NoTempFiles());
    // A read of another version than the one expected is refused.
    const TResult<std::string> read = folder_->Read("late.txt", 0, 10, seen->Identity);
    EXPECT_EQ(read.Errno(), ESTALE);
}

// A link among the folders on the way is never written through: checked before each request,
// and again just before a rename, when a folder was swapped for a link after the file was made.
TEST_F(SftpFolderTest, ALinkOnTheWayIsRefused) {
    far_.Folder("real");
    far_.File("real/file.txt", "real", TTempTree::kDefaultTime);
    ASSERT_EQ(::symlink(elsewhere_.Root().c_str(), far_.Path("link").c_str()), 0);
    elsewhere_.File("file.txt", "elsewhere", TTempTree::kDefaultTime);
    TFileIdentity identity{8, std::int64_t{TTempTree::kDefaultTime} * 1000000000, 0};
    struct TCase {
        const char* Name;
        std::function<TStatus()> Call;
    };
    const TCase cases[] = {
        {"create", [&] { return StatusOf(folder_->Create("link/new.txt", 0644)); }},
        {"read", [&] { return StatusOf(folder_->Read("link/file.txt", 0, 10, identity)); }},
        {"make a folder", [&] { return folder_->MakeFolder("link/sub/deeper", 0755); }},
        {"move into __Save__", [&] { return StatusOf(folder_->MoveToSave("link/file.txt", {})); }},
        {"remove", [&] { return folder_->Remove("link/file.txt", {}); }},
        {"rename from", [&] { return folder_->Rename("link/file.txt", "moved.txt", {}); }},
        {"rename to", [&] { return folder_->Rename("real/file.txt", "link/moved.txt", {}); }},
        {"set the time",
         [&] {
             return folder_->SetMeta({"link/file.txt", true, 0, false, 0});
         }},
        {"stat", [&] { return StatusOf(folder_->Stat("link/file.txt")); }},
    };
    for (const TCase& c : cases) {
        const TStatus done = c.Call();
        ASSERT_FALSE(done) << c.Name;
        EXPECT_EQ(done.Errno(), ELOOP) << c.Name << ": " << done.Error().Message();
        EXPECT_TRUE(Contains(done.Error().Message(), "is a link")) << done.Error().Message();
    }
    EXPECT_EQ(elsewhere_.Names(), (std::set<std::string>{"file.txt"}));
    EXPECT_EQ(TTempTree::Read(elsewhere_.Path("file.txt")), "elsewhere");
    EXPECT_EQ(TTempTree::Read(far_.Path("real/file.txt")), "real");

    // The folder swapped for a link between the temporary file's making and its rename.
    const TResult<TFarFile> swapped = Put("real/new.txt", "new", TExpect::Absent, {}, 0644, [&] {
        ASSERT_EQ(::rename(far_.Path("real").c_str(), far_.Path("real-moved").c_str()), 0);
        ASSERT_EQ(::symlink(elsewhere_.Root().c_str(), far_.Path("real").c_str()), 0);
    });
    ASSERT_FALSE(swapped);
    EXPECT_EQ(swapped.Errno(), ELOOP) << swapped.Error().Message();
    // Nothing reached through the link; the temporary file stays where it was made (the scan
    // skips its name) rather than be removed through the link.
    EXPECT_EQ(elsewhere_.Names(), (std::set<std::string>{"file.txt"}));
    EXPECT_EQ(far_.Names("real-moved").size(), 2u);

    // Paths that leave the folder are refused before any request.
    for (const char* path : {"../x", "/etc/passwd", "a/../../x", ""}) {
        const TResult<TCreated> outside = folder_->Create(path, 0644);
        EXPECT_EQ(outside.Errno(), EINVAL) << path;
    }
}

TEST_F(SftpFolderTest, FoldersMovesIntoSaveRenamesAndRemovals) {
    constexpr std::time_t t = TTempTree::kDefaultTime;
    // Folders on the way made, one already there fine; removed only while empty.
    ASSERT_TRUE(folder_->MakeFolder("a/b/c", 0750));
    ASSERT_TRUE(folder_->MakeFolder("a/b", 0755));
    struct stat st {};
    ASSERT_EQ(::lstat(far_.Path("a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    far_.File("a/b/file.txt", "f", t);
    EXPECT_EQ(folder_->RemoveEmptyFolder("a/b").Errno(), ENOTEMPTY);
    EXPECT_TRUE(folder_->RemoveEmptyFolder("a/b/c"));
    EXPECT_FALSE(TTempTree::Exists(far_.Path("a/b/c")));
    far_.File("a/plain", "not a folder");
    EXPECT_EQ(folder_->MakeFolder("a/plain/x", 0755).Errno(), ENOTDIR);

    // Into "__Save__" at the same place; an older saved version moves aside under its time.
    const TFileIdentity file = folder_->Stat("a/b/file.txt")->Identity;
    far_.File("__Save__/a/b/file.txt", "older", t - 86400);
    const TResult<std::string> saved = folder_->MoveToSave("a/b/file.txt", file);
    ASSERT_TRUE(saved) << saved.Error().Message();
    EXPECT_EQ(*saved, "__Save__/a/b/file.txt");
    EXPECT_EQ(TTempTree::Read(far_.Path("__Save__/a/b/file.txt")), "f");
    EXPECT_EQ(far_.Names("__Save__/a/b").size(), 2u);
    EXPECT_FALSE(TTempTree::Exists(far_.Path("a/b/file.txt")));
    // Only while it is the version expected.
    far_.File("a/changed.txt", "changed", t);
    EXPECT_EQ(folder_->MoveToSave("a/changed.txt", file).Errno(), ESTALE);
    EXPECT_TRUE(TTempTree::Exists(far_.Path("a/changed.txt")));

    // A rename never replaces; then it goes.
    far_.File("a/from.txt", "from", t);
    far_.File("a/to.txt", "to", t);
    const TFileIdentity from = folder_->Stat("a/from.txt")->Identity;
    EXPECT_EQ(folder_->Rename("a/from.txt", "a/to.txt", from).Errno(), EEXIST);
    EXPECT_EQ(folder_->Rename("a/from.txt", "a/b/moved.txt", file).Errno(), ESTALE);
    ASSERT_TRUE(folder_->Rename("a/from.txt", "a/b/moved.txt", from));
    EXPECT_EQ(TTempTree::Read(far_.Path("a/b/moved.txt")), "from");
    EXPECT_EQ(TTempTree::Read(far_.Path("a/to.txt")), "to");

    // Removed only while the version expected.
    EXPECT_EQ(folder_->Remove("a/to.txt", from).Errno(), ESTALE);
    EXPECT_TRUE(folder_->Remove("a/to.txt", folder_->Stat("a/to.txt")->Identity));
    EXPECT_FALSE(TTempTree::Exists(far_.Path("a/to.txt")));

    // Time and mode; a link's own are not reachable over SFTP.
    ASSERT_TRUE(folder_->SetMeta({"a/b/moved.txt", true, std::int64_t{t + 5} * 1000000000, true, 0600}));
    ASSERT_EQ(::lstat(far_.Path("a/b/moved.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, t + 5);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::symlink("moved.txt", far_.Path("a/b/link").c_str()), 0);
    EXPECT_EQ(folder_->SetMeta({"a/b/link", true, 0, false, 0}).Errno(), ENOTSUP);
    ASSERT_EQ(::lstat(far_.Path("a/b/moved.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, t + 5);
    const TResult<TFarEntry> link = folder_->Stat("a/b/link");
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->IsLink);
    EXPECT_TRUE(folder_->Lock());
}

// The copies of one run write at once: each file whole, under its own name, no temporary left.
// SFTP has no flock: two runs on one far folder meet at the lock file in "__FileSync__".
TEST_F(SftpFolderTest, TwoRunsOnOneFarFolderMeetAtItsLockFile) {
    ASSERT_TRUE(folder_->Lock());
    EXPECT_TRUE(TTempTree::Exists(far_.Path("__FileSync__/lock")));
    std::shared_ptr<TSshSide> second = Open(far_.Root(), 1);
    ASSERT_TRUE(second);
    const TStatus refused = second->Folder()->Lock();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.Errno(), EBUSY);
    EXPECT_TRUE(Contains(refused.Error().Message(), "is being synchronised")) << refused.Error().Message();

    folder_.reset(); // the first run ends: its lock file goes with its far folder
    side_.reset();
    EXPECT_FALSE(TTempTree::Exists(far_.Path("__FileSync__/lock")));
    EXPECT_TRUE(second->Folder()->Lock());
}

TEST_F(SftpFolderTest, SeveralThreadsWriteAtOnce) {
    far_.Folder("d");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const std::string name = "d/t" + std::to_string(t) + "-" + std::to_string(i);
                const std::string bytes(static_cast<std::size_t>(70000 + t * 1000 + i),
                                        static_cast<char>('a' + t));
                TResult<TCreated> created = folder_->Create(name, 0644);
                if (!created || !folder_->Write(created->Handle, 0, bytes.substr(0, 40000)) ||
                    !folder_->Write(created->Handle, 40000, bytes.substr(40000))) {
                    ++failures;
                    continue;
                }
                TCommitRequest commit;
                commit.Handle = created->Handle;
                if (!folder_->Commit(commit))
                    ++failures;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Names("d").size(), 20u);
    EXPECT_TRUE(NoTempFiles("d"));
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(TTempTree::Read(far_.Path("d/t" + std::to_string(t) + "-4")),
                  std::string(static_cast<std::size_t>(70004 + t * 1000), static_cast<char>('a' + t)));
}

// The connection cut while a file is written: the destination keeps its old version whole; what
// was written stays only under a reserved temporary name, which the scan skips.
TEST_F(SftpSideTest, AConnectionCutDuringAWriteLeavesNoHalfFile) {
    TTempTree far("sftp-far");
    far.File("big.bin", "the old version", TTempTree::kDefaultTime);
    test::TNetProxy proxy(VELMORA_NET_PROXY, {"--to", std::to_string(Server->Port()), "--cut-up", "300000"});
    ASSERT_GT(proxy.Port(), 0);
    TSshSideOptions options = Options(1);
    options.HostKeyQuestion = [](const std::string&, const std::string&) { return true; };
    auto side = OpenSshSide(TSshAddress{TSshServer::User(), "127.0.0.1", proxy.Port(), far.Root()}, options);
    ASSERT_TRUE(side) << side.Error().Message();
    std::shared_ptr<IFarFolder> folder = (*side)->SftpFolder();
    const TResult<TFarEntry> old = folder->Stat("big.bin");
    ASSERT_TRUE(old);
    TResult<TCreated> created = folder->Create("big.bin", 0644);
    ASSERT_TRUE(created) << created.Error().Message();
    const std::string piece(64 * 1024, 'n');
    TStatus written;
    for (int i = 0; i < 16 && written; ++i)
        written = folder->Write(created->Handle, static_cast<std::uint64_t>(i) * piece.size(), piece);
    TCommitRequest commit;
    commit.Handle = created->Handle;
    commit.Expect = TExpect::Identity;
    commit.Destination = old->Identity;
    const TResult<TFarFile> committed =
        written ? folder->Commit(commit) : TResult<TFarFile>(TError(written.Error()));
    ASSERT_FALSE(committed);
    EXPECT_TRUE(Contains(committed.Error().Message(), "lost")) << committed.Error().Message();
    EXPECT_EQ(TTempTree::Read(far.Path("big.bin")), "the old version");
    for (const std::string& name : far.Names())
        EXPECT_TRUE(name == "big.bin" || IsSyncTempName(name)) << name;
}

TEST_F(SftpSideTest, TheCommandLineAnalysesOverSftpWhenAskedTo) {
    TTempTree left("sftp-left"), right("sftp-right"), out("cli-out");
    left.File("a.txt", "a");
    left.File("sub/same.txt", "same");
    right.File("sub/same.txt", "same");
    right.File("b.txt", "b");
    auto cli = [&](std::vector<std::string> args) {
        return test::RunProgram(VELMORA_CLI, args, out.Path("out"), out.Path("err"));
    };
    const test::CliResult local = cli({"analyze", "--all", "--left", left.Root(), "--right", right.Root()});
    ASSERT_EQ(local.status, 0) << local.err;
    const std::string far =
        TSshAddress{TSshServer::User(), "127.0.0.1", Server->Port(), right.Root()}.ToString();
    const test::CliResult sftp = cli({"analyze", "--all", "--left", left.Root(), "--right", far,
                                      "--ssh-folder", Server->ClientFolder(), "--ssh-sftp"});
    EXPECT_EQ(sftp.status, 0) << sftp.err;
    EXPECT_EQ(sftp.out, local.out);
}

// velmora-cli sync --ssh-sftp, the far side on the right and then on the left: the copies both
// ways with their times (whole seconds over SFTP), a second run with nothing to do, and a
// connection cut by the proxy during a copy either way: exit status 1, a line naming the file, no half file
// on either side (what the far side had written stays only under a reserved temporary name, which
// the scan skips).
TEST_F(SftpSideTest, TheCommandLineSynchronisesAFarSideOverSftp) {
    constexpr std::time_t t = TTempTree::kDefaultTime;
    TTempTree left("sftp-left"), right("sftp-right"), out("cli-out");
    auto cli = [&](std::vector<std::string> args) {
        for (const char* more : {"--ssh-folder", Server->ClientFolder().c_str(), "--ssh-sftp"})
            args.emplace_back(more);
        return test::RunProgram(VELMORA_CLI, args, out.Path("out"), out.Path("err"));
    };
    auto far = [&](const std::string& path, int port = 0) {
        return TSshAddress{TSshServer::User(), "127.0.0.1", port ? port : Server->Port(), path}.ToString();
    };
    left.File("a.txt", "a", t + 60);
    left.File("sub/c.txt", "c", t);
    // Many SFTP writes, more than are sent before the first answer.
    std::string large(5 * 1024 * 1024 + 3, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7 % 253);
    left.File("large.bin", large, t);
    right.File("b.txt", "b", t + 120);
    right.File("deep/down/d.txt", "d", t + 180);
    // A time with parts of a second: SFTP carries the whole seconds only.
    left.File("fine.txt", "fine", t);
    const timespec fine[2] = {{t, 0}, {t + 7, 700000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, left.Path("fine.txt").c_str(), fine, 0), 0);

    const test::CliResult sync = cli({"sync", "--left", left.Root(), "--right", far(right.Root())});
    EXPECT_EQ(sync.status, 0) << sync.out << sync.err;
    EXPECT_EQ(TTempTree::Read(right.Path("a.txt")), "a");
    EXPECT_EQ(TTempTree::Read(right.Path("sub/c.txt")), "c");
    EXPECT_TRUE(TTempTree::Read(right.Path("large.bin")) == large);
    EXPECT_EQ(TTempTree::Read(left.Path("b.txt")), "b");
    EXPECT_EQ(TTempTree::Read(left.Path("deep/down/d.txt")), "d");
    struct stat st {};
    ASSERT_EQ(::stat(right.Path("a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, t + 60);
    ASSERT_EQ(::stat(right.Path("fine.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, t + 7);
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
    ASSERT_EQ(::stat(left.Path("deep/down/d.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, t + 180);

    // The far side on the left this time: a file each way again, then nothing more to do.
    right.File("from-right.txt", "from right", t + 240);
    left.File("from-left.txt", "from left", t + 300);
    const test::CliResult swapped = cli({"sync", "--left", far(right.Root()), "--right", left.Root()});
    EXPECT_EQ(swapped.status, 0) << swapped.out << swapped.err;
    EXPECT_EQ(TTempTree::Read(left.Path("from-right.txt")), "from right");
    EXPECT_EQ(TTempTree::Read(right.Path("from-left.txt")), "from left");
    ASSERT_EQ(::stat(left.Path("from-right.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, t + 240);
    const test::CliResult local = cli({"analyze", "--left", right.Root(), "--right", left.Root()});
    ASSERT_EQ(local.status, 0) << local.err;
    const test::CliResult again = cli({"analyze", "--left", far(right.Root()), "--right", left.Root()});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, local.out) << "nothing left to do, as the two folders here say";
    EXPECT_TRUE(Contains(again.out, "Changes(0)")) << again.out;

    // The connection cut on its way there in the middle of a copy.
    left.File("big.bin", std::string(2 * 1024 * 1024, 'x'), t + 360);
    right.File("big.bin", "the old version", t);
    test::TNetProxy proxy(VELMORA_NET_PROXY, {"--to", std::to_string(Server->Port()), "--cut-up", "600000"});
    ASSERT_GT(proxy.Port(), 0);
    // The proxy's port is another host for known_hosts: the same key.
    const std::string line = Server->KnownHostsLine();
    TSshServer::WriteFile(Server->KnownHostsFile(),
                          line + "[127.0.0.1]:" + std::to_string(proxy.Port()) + line.substr(line.find(' ')));
    const test::CliResult cut =
        cli({"sync", "--left", left.Root(), "--right", far(right.Root(), proxy.Port())});
    EXPECT_EQ(cut.status, 1) << cut.out << cut.err;
    EXPECT_TRUE(Contains(cut.out + cut.err, right.Path("big.bin"))) << cut.out << cut.err;
    EXPECT_EQ(TTempTree::Read(right.Path("big.bin")), "the old version");
    const std::set<std::string> whole = {"__FileSync__", "a.txt",    "b.txt",         "big.bin",
                                         "deep",         "fine.txt", "from-left.txt", "from-right.txt",
                                         "large.bin",    "sub"};
    for (const std::string& name : right.Names())
        EXPECT_TRUE(whole.count(name) == 1 || IsSyncTempName(name)) << name;
    for (const std::string& name : left.Names())
        EXPECT_FALSE(IsSyncTempName(name)) << name;
    EXPECT_EQ(TTempTree::Read(left.Path("big.bin")), std::string(2 * 1024 * 1024, 'x'));

    // And on its way back, in the middle of a copy from the far side: the file here stays whole.
    right.File("down.bin", std::string(3 * 1024 * 1024, 'y'), t + 420);
    left.File("down.bin", "the old version here", t);
    test::TNetProxy downProxy(VELMORA_NET_PROXY,
                              {"--to", std::to_string(Server->Port()), "--cut-down", "1000000"});
    ASSERT_GT(downProxy.Port(), 0);
    TSshServer::WriteFile(Server->KnownHostsFile(), line + "[127.0.0.1]:" + std::to_string(downProxy.Port()) +
                                                        line.substr(line.find(' ')));
    const test::CliResult cutDown =
        cli({"sync", "--left", left.Root(), "--right", far(right.Root(), downProxy.Port())});
    EXPECT_EQ(cutDown.status, 1) << cutDown.out << cutDown.err;
    EXPECT_TRUE(Contains(cutDown.out + cutDown.err, "down.bin")) << cutDown.out << cutDown.err;
    EXPECT_EQ(TTempTree::Read(left.Path("down.bin")), "the old version here");
    for (const std::string& name : left.Names())
        EXPECT_FALSE(IsSyncTempName(name)) << name;
    EXPECT_EQ(TTempTree::Read(right.Path("down.bin")), std::string(3 * 1024 * 1024, 'y'));
}

} // namespace
} // namespace velmora
