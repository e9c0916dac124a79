// SPDX-License-Identifier: GPL-3.0-or-later
// The synchronisation with one side served by a child `velmora-cli serve --stdio` (the helper
// mode without SSH) or over plain SFTP: the sync matrix with the same results as two local
// folders, a connection cut during a copy, a full far disk, two runs on one far folder at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>

#include "engine/UFileAnalyze.h"
#include "engine/UFileSync.h"
#include "engine/UItemData.h"
#include "engine/URowBuilder.h"
#include "engine/URunRecord.h"
#include "remote/UChildProcessStream.h"
#include "remote/UServeClient.h"
#include "remote/UServeFarFolder.h"
#include "remote/USshSide.h"
#include "tests/cli/CliProcess.h"
#include "tests/common/SshServer.h"
#include "tests/common/SyncMatrix.h"
#include "tests/common/TempTree.h"
#include "tests/engine/ChangesRows.h"
#include "tests/engine/SyncFixture.h"

namespace velmora {
namespace {

using synctest::TRecorder;
using synctest::TSyncTree;
using test::TSshServer;
using test::TTempTree;

// A stream that is cut once the near end has written a given number of bytes more: the bytes up
// to there go, the rest of that write never does, and the far end sees its input end.
class TCutStream : public IByteStream {
public:
    explicit TCutStream(IByteStream& inner) : inner_(inner) {}
    void CutAfter(std::size_t bytes) { left_ = bytes; }
    TResult<std::size_t> Read(void* buffer, std::size_t size) override { return inner_.Read(buffer, size); }
    TStatus WriteAll(const void* buffer, std::size_t size) override {
        std::lock_guard lock(mutex_);
        if (cut_)
            return TextError("the connection was cut", {}, ECONNRESET);
        if (size <= left_) {
            left_ -= size;
            return inner_.WriteAll(buffer, size);
        }
        (void)inner_.WriteAll(buffer, left_);
        cut_ = true;
        inner_.Close();
        return TextError("the connection was cut", {}, ECONNRESET);
    }
    void Close() override { inner_.Close(); }

private:
    IByteStream& inner_;
    std::mutex mutex_;
    std::size_t left_ = static_cast<std::size_t>(-1);
    bool cut_ = false;
};

// A far side: a child helper serving `root`, the client (through a stream that can be cut), and
// the far folder the run writes through. `fault`: the helper's VELMORA_TEST_SERVE_FAULT.
struct TFarSide {
    std::unique_ptr<TChildProcessStream> child;
    std::unique_ptr<TCutStream> stream;
    std::unique_ptr<TServeClient> client;
    std::shared_ptr<TServeFarFolder> folder;

    explicit TFarSide(const std::string& root, const char* fault = nullptr) {
        if (fault)
            ::setenv("VELMORA_TEST_SERVE_FAULT", fault, 1);
        auto started = TChildProcessStream::Start({VELMORA_CLI, "serve", "--stdio"});
        ::unsetenv("VELMORA_TEST_SERVE_FAULT");
        if (!started)
            throw std::runtime_error("cannot start velmora-cli serve: " + started.Error().Message());
        child = std::move(started).Value();
        stream = std::make_unique<TCutStream>(*child);
        client = std::make_unique<TServeClient>(*stream);
        if (!client->Hello("test") || !client->Open(root))
            throw std::runtime_error("the helper did not open " + root);
        folder = std::make_shared<TServeFarFolder>(*client, "ssh://far.test" + root);
    }
    // Ends the session, and waits for the helper to be gone.
    void End() {
        if (!child)
            return;
        (void)client->Bye();
        folder.reset();
        client.reset();
        stream.reset();
        child.reset();
    }
    ~TFarSide() { End(); }
};

// --- the matrix: every change on either side, analysed and synchronised, per kind of side.

class QuietEvents : public IEngineEvents {
public:
    void ProgressInfo(std::int64_t, std::int64_t) override {}
    void FolderUnreachable(int) override {}
    void FileResult(const TFileResult& result) override {
        std::ostringstream line;
        line << (result.wParam == kFileResultCopied ? "copied " : "failed ") << result.lParam << " "
             << result.SourcePath << " > " << result.DestinationPath;
        if (result.Problem)
            line << " : " << result.Problem->Message();
        std::string text = line.str();
        const std::string tag = ".conflict-";
        for (auto at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1))
            if (text.size() >= at + tag.size() + 15)
                text.replace(at + tag.size(), 15, "*");
        lines.push_back(text);
    }
    void RunFailed(const std::string& reason) override { lines.push_back("run failed: " + reason); }
    std::vector<std::string> lines;
};

enum class TKind { Local, RightFar, LeftFar };

using test::AnalyzeWithRecord;
using test::BuildChanges;
using test::RowsLeft;

// A side over plain SFTP for the whole table: one connection (each costs seconds) to one far
// folder, which every case empties and fills again; the job names it by its ssh:// address, so
// that the analysis lists it over SFTP and keeps its record under that address.
struct TSftpPlace {
    std::shared_ptr<TSshSide> side;
    std::string path;    // the far folder, here on this machine
    std::string address; // the same as the job names it
};

// Analyses (the rows of a helper's side are those of the same folder scanned here: the analysis
// tests show it; a side over SFTP is listed over SFTP) and synchronises with the kind's side. The
// run's lines.
std::vector<std::string> AnalyzeAndSync(const std::shared_ptr<TSyncTask>& job, const std::string& runFiles,
                                        TKind kind, std::shared_ptr<TRunRecord>* record = nullptr,
                                        const TSftpPlace* sftp = nullptr) {
    TSideSources sources;
    if (sftp)
        (kind == TKind::RightFar ? sources.Right : sources.Left) = sftp->side;
    const TAnalysisOutcome outcome = AnalyzeWithRecord(job, runFiles, sources);
    EXPECT_EQ(outcome.End, TAnalysisEnd::Completed) << outcome.Failure.Message();
    TItemNode root;
    BuildChanges(*job, outcome, root);
    std::unique_ptr<TFarSide> far;
    TFileSyncOptions options;
    if (kind != TKind::Local) {
        std::shared_ptr<IFarFolder> folder;
        if (sftp) {
            folder = sftp->side->Folder();
        } else {
            far = std::make_unique<TFarSide>(kind == TKind::RightFar ? job->RFolder.FolerAllName
                                                                     : job->LFolder.FolerAllName);
            folder = far->folder;
        }
        (kind == TKind::RightFar ? options.RightFar : options.LeftFar) = folder;
    }
    options.Record = outcome.Record;
    options.CopiesAtOnce = 2;
    options.LeftFiles = outcome.Roots.Left->FileCount;
    options.RightFiles = outcome.Roots.Right->FileCount;
    QuietEvents events;
    {
        TFileSync sync(root, events, *job, nullptr, options);
        sync.Wait();
        EXPECT_EQ(sync.FailureReason(), "");
    }
    if (record)
        *record = outcome.Record;
    return events.lines;
}

// MatrixListing without the far folder's "__FileSync__", where a run over SFTP keeps its lock
// file while its connection lasts.
std::string WithoutLockFolder(const std::string& root) {
    namespace fs = std::filesystem;
    const fs::path lock = fs::path(root) / "__FileSync__";
    if (!fs::exists(lock))
        return test::MatrixListing(root);
    TTempTree aside("lock-aside");
    fs::rename(lock, aside.Path("__FileSync__"));
    const std::string listing = test::MatrixListing(root);
    fs::rename(aside.Path("__FileSync__"), lock);
    return listing;
}

// Empties a folder but for its "__FileSync__".
void EmptyFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != "__FileSync__")
            fs::remove_all(entry.path());
}

// One case of the matrix with one kind of side: the base synchronised, the change made on one side,
// analysed and synchronised again, the trees, the saved versions, the record and the next run
// checked. The run's lines, the folders' paths as "<base>/L" and "<base>/R". `sftp`: the kind's far
// side is that one (its folder stands for "<base>/R" or "<base>/L"); else two new folders here.
std::vector<std::string> RunMatrixCase(const test::TMatrixCase& c, bool onLeft, TKind kind,
                                       const TSftpPlace* sftp = nullptr) {
    TTempTree t;
    TTempTree runFiles;
    const std::string folder = runFiles.Root() + "/";
    std::string left = t.Path("L");
    std::string right = t.Path("R");
    auto job = std::make_shared<TSyncTask>();
    job->LFolder.DeviceType = job->RFolder.DeviceType = 1;
    job->LFolder.FolerAllName = left;
    job->RFolder.FolerAllName = right;
    if (sftp) {
        EmptyFolder(sftp->path);
        TFolderSource& far = kind == TKind::RightFar ? job->RFolder : job->LFolder;
        (kind == TKind::RightFar ? right : left) = sftp->path;
        far.DeviceType = 3;
        far.FolerAllName = sftp->address;
    }
    test::MakeMatrixBase(left, right);
    job->IsDeleteFile = c.Deletions ? 1 : 0;
    job->Conflicts = c.Conflicts;
    (void)AnalyzeAndSync(job, folder, kind, nullptr, sftp);

    const test::TMatrixSides sides{onLeft ? left : right, onLeft ? right : left};
    const ino_t before = test::MatrixInode(sides.Other + "/f.txt");
    c.Change(sides);
    std::shared_ptr<TRunRecord> record;
    std::vector<std::string> lines = AnalyzeAndSync(job, folder, kind, &record, sftp);
    const auto replace = [&lines](const std::string& from, const std::string& to) {
        for (std::string& line : lines)
            for (auto at = line.find(from); at != std::string::npos; at = line.find(from, at + to.size()))
                line.replace(at, from.size(), to);
    };
    if (sftp) { // the far side's paths, as an address or as a path there
        replace(sftp->address, kind == TKind::RightFar ? t.Path("R") : t.Path("L"));
        replace(sftp->path, kind == TKind::RightFar ? t.Path("R") : t.Path("L"));
    }
    replace(t.Root(), "<base>");
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("failed", 0), std::string::npos) << line;
    EXPECT_EQ(WithoutLockFolder(sides.This), c.ThisTree);
    EXPECT_EQ(WithoutLockFolder(sides.Other), c.OtherTree);
    EXPECT_EQ(test::MatrixListing(sides.This + "/__Save__"), c.ThisSave);
    EXPECT_EQ(test::MatrixListing(sides.Other + "/__Save__"), c.OtherSave);
    if (c.RenamedOnOther) {
        EXPECT_EQ(test::MatrixInode(sides.Other + "/" + c.RenamedOnOther), before) << "renamed, not copied";
    }
    EXPECT_TRUE(TSyncTree::TempFilesIn(left).empty());
    EXPECT_TRUE(TSyncTree::TempFilesIn(right).empty());

    // The record follows the run as for two local folders: the next run settles.
    EXPECT_NE(record, nullptr);
    if (record && std::string(c.ThisTree).find("f.txt=") == std::string::npos &&
        std::string(c.OtherTree).find("f.txt=") == std::string::npos) {
        EXPECT_FALSE(record->Find("f.txt").has_value()) << "gone from both: forgotten";
    }
    TSideSources sources;
    if (sftp)
        (kind == TKind::RightFar ? sources.Right : sources.Left) = sftp->side;
    const TAnalysisOutcome again = AnalyzeWithRecord(job, folder, sources);
    EXPECT_TRUE(again.RecordTrusted);
    TItemNode root;
    BuildChanges(*job, again, root);
    EXPECT_EQ(RowsLeft(root) == 0, c.Settled) << "the next run";
    return lines;
}

std::string CaseName(const test::TMatrixCase& c, bool onLeft) {
    return std::string(c.Name) + (onLeft ? ", on the left" : ", on the right");
}

TEST(FarSync, TheSyncMatrixGivesTheSameResultsForEveryKindOfSide) {
    for (const test::TMatrixCase& c : test::MatrixCases())
        for (const bool onLeft : {true, false}) {
            std::vector<std::string> localLines;
            for (const TKind kind : {TKind::Local, TKind::RightFar, TKind::LeftFar}) {
                SCOPED_TRACE(CaseName(c, onLeft) + (kind == TKind::Local      ? ", two local folders"
                                                    : kind == TKind::RightFar ? ", the right side far"
                                                                              : ", the left side far"));
                const std::vector<std::string> lines = RunMatrixCase(c, onLeft, kind);
                if (kind == TKind::Local)
                    localLines = lines;
                else
                    EXPECT_EQ(lines, localLines) << "the rows' outcomes as two local folders give them";
            }
        }
}

// The same table with one side over plain SFTP (against the tests' own sshd), either side: the
// same lines, trees, saved versions and next runs as two local folders. The table's times are
// whole seconds, which is all SFTP carries.
class FarSyncOverSftp : public test::TSshServerTest {
protected:
    // A side over SFTP at `path`, on one connection.
    std::shared_ptr<TSshSide> Open(const std::string& path) {
        TSshServer::WriteFile(Server->KnownHostsFile(), Server->KnownHostsLine());
        TSshSideOptions options;
        options.SshFolder = Server->ClientFolder();
        options.ForceSftp = true;
        options.SftpSessions = 1;
        TResult<std::shared_ptr<TSshSide>> side =
            OpenSshSide(TSshAddress{TSshServer::User(), "127.0.0.1", Server->Port(), path}, options);
        EXPECT_TRUE(side) << side.Error().Message();
        if (!side)
            return nullptr;
        EXPECT_TRUE((*side)->IsSftp());
        return *side;
    }
    // The far folder of a side over SFTP at `root`, kept open until the test ends.
    std::shared_ptr<IFarFolder> OpenFolder(const std::string& root) {
        side_ = Open(root);
        return side_ ? side_->Folder() : nullptr;
    }
    std::shared_ptr<TSshSide> side_;
};

// What SFTP cannot tell, and where its results part from two local folders'. A move on the side
// over SFTP: without an inode a size and a time are no proof of one file, so the file is copied
// to its new path and the old one goes into that side's "__Save__" as the run's deletion. Two
// files changed alike on both sides: a far side's bytes are not read by the analysis, so the row
// stays a conflict (skipped) at every run instead of settling.
struct TSftpDifference {
    const char* Case;
    const char* NewPath;   // a move's: copied across, not renamed
    const char* OldPath;   // saved into "__Save__" on the far side
    const char* OtherSave; // that "__Save__" afterwards
    bool Settled;
};
const TSftpDifference kSftpDifferences[] = {
    {"moved, deletions on", "d/moved.txt", "f.txt", "f.txt=base", true},
    {"folder renamed, deletions on", "renamed/g.txt", "d/g.txt", "d/ d/g.txt=g", true},
    {"both edited alike, other times", nullptr, nullptr, "", false},
};

TEST_F(FarSyncOverSftp, TheSyncMatrixGivesTheResultsOfTwoLocalFolders) {
    TTempTree farTree("sftp-matrix");
    TSftpPlace place;
    place.path = farTree.Folder("far");
    place.address = TSshAddress{TSshServer::User(), "127.0.0.1", Server->Port(), place.path}.ToString();
    place.side = Open(place.path);
    ASSERT_TRUE(place.side);
    for (const test::TMatrixCase& c : test::MatrixCases())
        for (const bool onLeft : {true, false}) {
            const std::vector<std::string> localLines = RunMatrixCase(c, onLeft, TKind::Local);
            for (const TKind kind : {TKind::RightFar, TKind::LeftFar}) {
                SCOPED_TRACE(CaseName(c, onLeft) + (kind == TKind::RightFar ? ", the right side over SFTP"
                                                                            : ", the left side over SFTP"));
                test::TMatrixCase expected = c;
                std::vector<std::string> expectedLines = localLines;
                const bool changedFar = onLeft == (kind == TKind::LeftFar);
                for (const TSftpDifference& d : kSftpDifferences) {
                    if (std::string(d.Case) != c.Name)
                        continue;
                    expected.Settled = d.Settled;
                    if (d.NewPath && changedFar) {
                        const std::string here = onLeft ? "<base>/L/" : "<base>/R/";
                        const std::string there = onLeft ? "<base>/R/" : "<base>/L/";
                        const std::string way = onLeft ? "2 " : "1 "; // the direction: 2 to the right
                        expected.OtherSave = d.OtherSave;
                        expected.RenamedOnOther = nullptr;
                        expectedLines = {"copied " + way + here + d.NewPath + " > " + there + d.NewPath,
                                         "copied " + way + there + d.OldPath + " > " + there + "__Save__/" +
                                             d.OldPath};
                    }
                }
                std::vector<std::string> lines = RunMatrixCase(expected, onLeft, kind, &place);
                std::sort(lines.begin(), lines.end());
                std::sort(expectedLines.begin(), expectedLines.end());
                EXPECT_EQ(lines, expectedLines) << "the rows' outcomes as two local folders give them";
            }
        }
}

// --- the copy's own cases, with rows built by hand.

// Times and permissions cross both ways; a previous version kept goes into the far "__Save__";
// a destination changed there since the analysis is left alone.
// `open`: the far folder of a root, with what keeps it open.
using TOpenFar = std::function<std::shared_ptr<IFarFolder>(const std::string& root)>;

void TimesModesAndPreviousVersionsCrossBothWays(const TOpenFar& open) {
    const std::time_t t1 = synctest::At(2024, 3, 1, 10, 0, 0);
    const std::time_t t2 = synctest::At(2024, 3, 2, 10, 0, 0);
    TSyncTree tree;
    tree.job.SaveOldFile = 1;
    TSyncTree::Write(tree.Left("up/new.sh"), "#!/bin/sh\n", t1, 0750);
    TSyncTree::Write(tree.Left("same.txt"), "new version", t2, 0640);
    TSyncTree::Write(tree.Right("same.txt"), "old", t1, 0644);
    TSyncTree::Write(tree.Right("down.txt"), "from far", t1, 0600);
    TSyncTree::Write(tree.Left("changed.txt"), "left", t2);
    TSyncTree::Write(tree.Right("changed.txt"), "right", t1);
    TFileSyncOptions options;
    options.RightFar = open(tree.Right());
    ASSERT_TRUE(options.RightFar);
    for (const char* path : {"changed.txt", "down.txt", "same.txt"}) {
        TItemData& row = tree.AddFile(tree.root, path).data;
        // The far file's version as a scan of that side tells it (over SFTP: size and seconds).
        const TResult<TFarEntry> far = options.RightFar->Stat(path);
        ASSERT_TRUE(far) << path << ": " << far.Error().Message();
        row.RightIdentity = far->Identity;
    }
    TItemNode& up = tree.AddFolder(tree.root, "up");
    tree.AddFile(up, "up/new.sh");
    // Changed on the far side after the analysis: never replaced.
    TSyncTree::Write(tree.Right("changed.txt"), "right, edited", t1 + 60);

    TRecorder recorder;
    recorder.replaceBase = tree.Base();
    const synctest::TRunResult result = RunSync(tree, recorder, options);
    EXPECT_EQ(result.copied, 3);
    EXPECT_EQ(result.errors, 1) << ::testing::PrintToString(recorder.lines);
    EXPECT_EQ(recorder.Count("problem <base>/right/changed.txt : changed since the analysis"), 1u);
    EXPECT_EQ(TSyncTree::Read(tree.Right("changed.txt")), "right, edited");

    struct stat st {};
    ASSERT_EQ(::stat(tree.Right("up/new.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(st.st_mtime, t1);
    ASSERT_EQ(::stat(tree.Right("same.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(TSyncTree::Read(tree.Right("same.txt")), "new version");
    EXPECT_EQ(TSyncTree::Read(tree.Right("__Save__/same.txt")), "old");
    ASSERT_EQ(::stat(tree.Left("down.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_mtime, t1);
    EXPECT_EQ(TSyncTree::Read(tree.Left("down.txt")), "from far");
    // The folder made on the far side has its source's permissions once the run is over.
    ASSERT_EQ(::stat(tree.Right("up").c_str(), &st), 0);
    struct stat source {};
    ASSERT_EQ(::stat(tree.Left("up").c_str(), &source), 0);
    EXPECT_EQ(st.st_mode & 07777, source.st_mode & 07777);
    EXPECT_TRUE(TSyncTree::TempFilesIn(tree.Base()).empty());
}

// A link on the far side's way is never gone through, and a link is not copied across.
void LinksAreNeitherFollowedNorCopiedAcross(const TOpenFar& open) {
    TSyncTree tree;
    TTempTree elsewhere;
    TSyncTree::Write(tree.Left("sub/a.txt"), "a", synctest::At(2024, 3, 1, 10, 0, 0));
    TSyncTree::Write(tree.Left("l.txt"), "l", synctest::At(2024, 3, 1, 10, 0, 0));
    TItemNode& sub = tree.AddFolder(tree.root, "sub");
    tree.AddFile(sub, "sub/a.txt");
    ASSERT_EQ(::symlink(elsewhere.Root().c_str(), tree.Right("sub").c_str()), 0);
    ASSERT_EQ(::unlink(tree.Left("l.txt").c_str()), 0);
    ASSERT_EQ(::symlink("a.txt", tree.Left("l.txt").c_str()), 0);
    tree.AddFile(tree.root, "l.txt");

    TFileSyncOptions options;
    options.RightFar = open(tree.Right());
    ASSERT_TRUE(options.RightFar);
    TRecorder recorder;
    const synctest::TRunResult result = RunSync(tree, recorder, options);
    EXPECT_EQ(result.errors, 2);
    EXPECT_FALSE(TSyncTree::Exists(elsewhere.Path("a.txt"))) << "nothing written through the link";
    EXPECT_FALSE(TSyncTree::Exists(tree.Right("l.txt")));
}

// The far folder served by a child helper.
std::shared_ptr<IFarFolder> OpenHelperFolder(std::unique_ptr<TFarSide>& keep, const std::string& root) {
    keep = std::make_unique<TFarSide>(root);
    return keep->folder;
}

TEST(FarSync, TimesModesAndPreviousVersionsCrossBothWays) {
    std::unique_ptr<TFarSide> far;
    TimesModesAndPreviousVersionsCrossBothWays(
        [&](const std::string& root) { return OpenHelperFolder(far, root); });
}

TEST(FarSync, LinksAreNeitherFollowedNorCopiedAcross) {
    std::unique_ptr<TFarSide> far;
    LinksAreNeitherFollowedNorCopiedAcross(
        [&](const std::string& root) { return OpenHelperFolder(far, root); });
}

// The same over SFTP: whole seconds (the times here are whole), the far folders checked on the way.
TEST_F(FarSyncOverSftp, TimesModesAndPreviousVersionsCrossBothWays) {
    TimesModesAndPreviousVersionsCrossBothWays([this](const std::string& root) { return OpenFolder(root); });
}

TEST_F(FarSyncOverSftp, LinksAreNeitherFollowedNorCopiedAcross) {
    LinksAreNeitherFollowedNorCopiedAcross([this](const std::string& root) { return OpenFolder(root); });
}

// --- failures

// A connection cut in the middle of a copy, either way: no half file on either side, the row
// fails with a line, and the run ends with its error count.
TEST(FarSync, AConnectionCutDuringACopyLeavesNoHalfFile) {
    const std::string big(3 * 1024 * 1024 + 17, 'x');
    for (const bool upload : {true, false}) {
        SCOPED_TRACE(upload ? "to the far side" : "from the far side");
        TSyncTree tree;
        const std::time_t t = synctest::At(2024, 3, 1, 10, 0, 0);
        TSyncTree::Write(upload ? tree.Left("big.bin") : tree.Right("big.bin"), big, t);
        // The other file of the pair, older: replaced by the copy, or kept whole.
        TSyncTree::Write(upload ? tree.Right("big.bin") : tree.Left("big.bin"), "old", t - 3600);
        TSyncTree::Write(upload ? tree.Left("next.txt") : tree.Right("next.txt"), "next", t);
        tree.AddFile(tree.root, "big.bin");
        tree.AddFile(tree.root, "next.txt");

        TFarSide far(tree.Right());
        // Upload: in the middle of the second chunk; download: in the middle of the requests.
        far.stream->CutAfter(upload ? 1600 * 1024 : 150);
        TFileSyncOptions options;
        options.RightFar = far.folder;
        options.CopiesAtOnce = 1;
        TRecorder recorder;
        const synctest::TRunResult result = RunSync(tree, recorder, options);
        EXPECT_EQ(result.copied, 0);
        EXPECT_EQ(result.errors, 2);
        EXPECT_GE(recorder.Count("problem "), 1u);
        far.End(); // the far helper has ended: whatever it left is there now
        EXPECT_EQ(TSyncTree::Read(upload ? tree.Right("big.bin") : tree.Left("big.bin")), "old");
        EXPECT_TRUE(TSyncTree::TempFilesIn(tree.Base()).empty());
        EXPECT_FALSE(TSyncTree::Exists(upload ? tree.Right("next.txt") : tree.Left("next.txt")));
    }
}

// The far disk full during a write: one line naming the far file and why; the other rows go on.
TEST(FarSync, AFullFarDiskFailsTheRowWithOneLine) {
    TSyncTree tree;
    const std::time_t t = synctest::At(2024, 3, 1, 10, 0, 0);
    TSyncTree::Write(tree.Left("a.txt"), "small", t);
    TSyncTree::Write(tree.Left("big.bin"), std::string(3 * 1024 * 1024, 'y'), t);
    tree.AddFile(tree.root, "a.txt");
    tree.AddFile(tree.root, "big.bin");

    TFarSide far(tree.Right(), "enospc-after=1500000");
    TFileSyncOptions options;
    options.RightFar = far.folder;
    TRecorder recorder;
    recorder.replaceBase = tree.Base();
    const synctest::TRunResult result = RunSync(tree, recorder, options);
    EXPECT_EQ(result.copied, 1);
    EXPECT_EQ(result.errors, 1);
    EXPECT_EQ(recorder.Count("problem <base>/right/big.bin : cannot be written (No space left on device)"),
              1u)
        << ::testing::PrintToString(recorder.lines);
    EXPECT_EQ(TSyncTree::Read(tree.Right("a.txt")), "small");
    EXPECT_FALSE(TSyncTree::Exists(tree.Right("big.bin")));
    EXPECT_TRUE(TSyncTree::TempFilesIn(tree.Right()).empty()) << "the far helper dropped its file";
}

// Two runs on one far folder: the second waits, saying so, until the first is over; nothing of it
// is written meanwhile.
TEST(FarSync, ASecondRunOnAFarFolderWaitsForTheFirst) {
    TSyncTree tree;
    TSyncTree::Write(tree.Left("a.txt"), "a", synctest::At(2024, 3, 1, 10, 0, 0));
    tree.AddFile(tree.root, "a.txt");

    auto first = std::make_unique<TFarSide>(tree.Right());
    ASSERT_TRUE(first->client->Lock());
    TFarSide second(tree.Right());
    TFileSyncOptions options;
    options.RightFar = second.folder;
    TRecorder recorder;
    std::promise<void> waiting;
    struct TWaitEvents : TRecorder {
        std::promise<void>* waiting = nullptr;
        void WaitingForRoot(const std::string& root) override {
            TRecorder::WaitingForRoot(root);
            waiting->set_value();
        }
    } events;
    events.waiting = &waiting;
    tree.job.Cancelled = false;
    TFileSync sync(tree.root, events, tree.job, nullptr, options);
    ASSERT_EQ(waiting.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(events.Count("waiting ssh://far.test" + tree.Right()), 1u);
    EXPECT_FALSE(TSyncTree::Exists(tree.Right("a.txt")));
    first.reset(); // the first run ends: its lock goes with its session
    sync.Wait();
    EXPECT_EQ(sync.ErrorTotal(), 0);
    EXPECT_EQ(sync.CopiedTotal(), 1);
    EXPECT_EQ(TSyncTree::Read(tree.Right("a.txt")), "a");
}

// The same over SFTP, where the two runs meet at the lock file in "__FileSync__".
TEST_F(FarSyncOverSftp, ASecondRunOnAFarFolderWaitsForTheFirst) {
    TSyncTree tree;
    TSyncTree::Write(tree.Left("a.txt"), "a", synctest::At(2024, 3, 1, 10, 0, 0));
    tree.AddFile(tree.root, "a.txt");

    std::shared_ptr<TSshSide> first = Open(tree.Right());
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->Folder()->Lock());
    TFileSyncOptions options;
    options.RightFar = OpenFolder(tree.Right());
    ASSERT_TRUE(options.RightFar);
    std::promise<void> waiting;
    struct TWaitEvents : TRecorder {
        std::promise<void>* waiting = nullptr;
        int waits = 0;
        void WaitingForRoot(const std::string& root) override {
            TRecorder::WaitingForRoot(root);
            if (waits++ == 0)
                waiting->set_value();
        }
    } events;
    events.waiting = &waiting;
    tree.job.Cancelled = false;
    TFileSync sync(tree.root, events, tree.job, nullptr, options);
    ASSERT_EQ(waiting.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(TSyncTree::Exists(tree.Right("a.txt")));
    first.reset(); // the first run ends: its lock file goes with its connection
    sync.Wait();
    EXPECT_EQ(sync.ErrorTotal(), 0);
    EXPECT_EQ(sync.CopiedTotal(), 1);
    EXPECT_EQ(TSyncTree::Read(tree.Right("a.txt")), "a");
}

} // namespace
} // namespace velmora
