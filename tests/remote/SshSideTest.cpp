// SPDX-License-Identifier: GPL-3.0-or-later
// A side over SSH in helper mode against the tests' own sshd: the analysis's rows, the helper missing,
// the job check of such a side, and velmora-cli's host-key question and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "engine/UFileAnalyze.h"
#include "engine/UFolderCheck.h"
#include "engine/UItemData.h"
#include "engine/USyncTempName.h"
#include "remote/USshSide.h"
#include "tests/cli/CliProcess.h"
#include "tests/common/NetProxy.h"
#include "tests/common/SshServer.h"
#include "tests/common/TempTree.h"
#include "tests/remote/AnalysisRows.h"

namespace velmora {
namespace {

using test::TSshServer;
using test::TSshServerTest;
using test::TTempTree;

// Opens the right side of a job over SSH, runs the analysis or velmora-cli on it, and compares the
// result with a run on local folders or with the expected error. In the library tests an address
// is parsed, OpenSshSide logs in and starts the helper, and the side it returns goes into
// TSideSources for Analyze, whose outcome Rows turns into text. The far machine is this one, so
// the tests can prepare and inspect the far files directly. The host key must be trusted or
// accepted before a side can open, and several tests build on the state left by their earlier
// steps.
bool Contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// Takes the engine's events and keeps only the two that mean trouble; progress and single file
// results are dropped.
class TQuietEvents : public IEngineEvents {
public:
    void ProgressInfo(std::int64_t, std::int64_t) override {}
    void FolderUnreachable(int side) override { unreachable = side; }
    void FileResult(const TFileResult&) override {}
    // Appended, so an empty string at the end means that no failure was reported at any time.
    void RunFailed(const std::string& reason) override { failed += reason; }
    // Stays 0 until the engine names a side.
    int unreachable = 0;
    std::string failed;
};

// An empty sources value leaves both sides to be read as local folders; a side set in it is read
// through that object instead. The caller's own shared pointer keeps the side alive when the
// struct is passed by copy.
TAnalysisOutcome Analyze(const std::shared_ptr<TSyncTask>& job, TSideSources sources, TQuietEvents& events) {
    return test::AnalyzeWith(job, events, std::move(sources));
}

using test::Rows;

class SshSideTest : public TSshServerTest {
protected:
    // Returned as text because a job stores its folder as text; tests that open the side
    // themselves parse it back.
    std::string Address(const std::string& path) const {
        return TSshAddress{TSshServer::User(), "127.0.0.1", Server->Port(), path}.ToString();
    }
    // By default the helper is the velmora-cli of this build, so both ends speak the same
    // protocol. Tests pass another path to see how a bad helper is reported.
    TSshSideOptions Options(const std::string& helper = VELMORA_CLI) const {
        TSshSideOptions options;
        options.SshFolder = Server->ClientFolder();
        options.HelperCommand = helper;
        return options;
    }
    void TrustHost() const { TSshServer::WriteFile(Server->KnownHostsFile(), Server->KnownHostsLine()); }
    test::CliResult Cli(const std::vector<std::string>& args) {
        return test::RunProgram(VELMORA_CLI, args, out_.Path("out"), out_.Path("err"));
    }
    // A folder of its own for the captured output, so the files written there never turn up in the
    // trees being compared.
    TTempTree out_{"cli-out"};
};

TEST_F(SshSideTest, TheRightSideOverSshGivesTheRowsOfTheLocalAnalysis) {
    constexpr std::time_t t = TTempTree::kDefaultTime;
    TTempTree left("left"), right("right");
    left.File("same.txt", "same", t);
    right.File("same.txt", "same", t);
    left.File("a.txt", "left a", t);
    // Newer by 60 seconds and different in size, so the pair has a difference that the analysis
    // must report.
    right.File("a.txt", "right a, newer", t + 60);
    left.File("sub/deep/only-left.txt", "l", t + 4);
    right.File("sub/deep/only-right.txt", "r", t + 2);
    // Quotes, a dollar sign and a semicolon in a name would be changed or acted on if the name
    // ever passed through a shell.
    right.File("it's \"quoted\" $HOME;.txt", "a name the far shell must never read", t);
    right.File("skip.tmp", "excluded");
    right.File("__Save__/old.txt", "saved");
    right.Folder("empty", t + 8);
    ASSERT_EQ(::symlink("a.txt", right.Path("link").c_str()), 0);
    auto job = std::make_shared<TSyncTask>();
    // Both sides stay type 1 in both runs. The job is the same object each time and only sources
    // differs, so a difference in the rows can only come from the way the right side was read.
    job->LFolder.DeviceType = job->RFolder.DeviceType = 1;
    job->LFolder.FolerAllName = left.Root();
    // A root no shell may read: it reaches the far side in the protocol only.
    const std::string farRoot = right.Root() + "/it's $(touch velmora-sshside-pwned) ; `x`";
    // The new root lies inside the old one, and a folder cannot be renamed into itself. So the
    // tree is moved aside, an empty folder takes its place, and the tree is moved into that. From
    // here on right.Path() no longer points at the files.
    ASSERT_EQ(::rename(right.Root().c_str(), (right.Root() + "-moved").c_str()), 0);
    TTempTree::MakeFolder(right.Root());
    ASSERT_EQ(::rename((right.Root() + "-moved").c_str(), farRoot.c_str()), 0);
    job->RFolder.FolerAllName = farRoot;
    job->ExcludeFilterr = {"*.tmp"};
    TQuietEvents localEvents;
    // The local rows are taken after the move, so both runs look at the very same folder.
    const std::string local = Rows(Analyze(job, {}, localEvents));

    TrustHost();
    TResult<std::shared_ptr<TSshSide>> side = OpenSshSide(*TSshAddress::Parse(Address(farRoot)), Options());
    ASSERT_TRUE(side) << side.Error().Message();
    EXPECT_FALSE((*side)->HelperVersion().empty());
    TSideSources sources;
    sources.Right = *side;
    TQuietEvents farEvents;
    EXPECT_EQ(Rows(Analyze(job, sources, farEvents)), local);
    EXPECT_TRUE(farEvents.failed.empty()) << farEvents.failed;
    // Guards the comparison above: two empty results would be equal as well.
    EXPECT_TRUE(Contains(local, "/a.txt code")) << local;
    const char* home = std::getenv("HOME"); // where the far shell would have run it
    EXPECT_FALSE(std::ifstream(std::string(home ? home : "") + "/velmora-sshside-pwned").good());
}

// The connection lost on the way, in either direction and at any point (the login, the
// helper's start, the scan): one error in the user's words, never a hang and never a side taken
// for empty.
TEST_F(SshSideTest, AConnectionCutOnTheWayGivesAnErrorNeverAnEmptySide) {
    TTempTree left("left"), right("right");
    left.File("a.txt", "a");
    // 30 folders of 100 files each. The names alone come to about 89,000 bytes, and the scan has
    // to send more than the largest cut below; with far fewer files it could finish before the
    // connection breaks.
    for (int i = 0; i < 3000; ++i)
        right.File("many/folder" + std::to_string(i % 30) + "/file-with-a-long-name-" + std::to_string(i) +
                       ".txt",
                   "x");
    auto job = std::make_shared<TSyncTask>();
    job->LFolder.DeviceType = 1;
    job->RFolder.DeviceType = 3;
    job->LFolder.FolerAllName = left.Root();
    // The options for the proxy: the direction in which to cut, and after how many bytes.
    const std::vector<std::vector<std::string>> cuts = {
        {"--cut-down", "2000"},   // during the key exchange
        {"--cut-down", "60000"},  // after the login, around the helper's start or the scan
        {"--cut-down", "200000"}, // in the scan's stream
        {"--cut-up", "1500"},     // on the way there (all a client sends here is under 3000 bytes)
    };
    for (const std::vector<std::string>& cut : cuts) {
        std::vector<std::string> args{"--to", std::to_string(Server->Port())};
        args.insert(args.end(), cut.begin(), cut.end());
        test::TNetProxy proxy(VELMORA_NET_PROXY, args);
        ASSERT_GT(proxy.Port(), 0);
        const std::string where = cut[0] + " " + cut[1];
        job->RFolder.FolerAllName =
            TSshAddress{TSshServer::User(), "127.0.0.1", proxy.Port(), right.Root()}.ToString();
        TSshSideOptions options = Options();
        // Each proxy has a port of its own, which known_hosts treats as another host, so the
        // server's key is unknown there and has to be accepted.
        options.HostKeyQuestion = [](const std::string&, const std::string&) { return true; };
        auto side = OpenSshSide(*TSshAddress::Parse(job->RFolder.FolerAllName), options);
        // An early cut stops the side from opening, a later one shows up in the analysis. Both are
        // right, as long as there is a message and it fits on one line.
        if (!side) {
            EXPECT_FALSE(side.Error().Message().empty()) << where;
            EXPECT_FALSE(Contains(side.Error().Message(), "\n")) << where << ": " << side.Error().Message();
            continue;
        }
        TSideSources sources;
        sources.Right = *side;
        TQuietEvents events;
        const TAnalysisOutcome outcome = Analyze(job, sources, events);
        // A completed analysis here would show the far files as missing, and a sync built on it
        // would act on that.
        EXPECT_NE(outcome.End, TAnalysisEnd::Completed) << where << "\n" << Rows(outcome);
        // No partial tree is handed out either, so a caller cannot use half a scan by mistake.
        EXPECT_FALSE(outcome.Roots.Result) << where;
        // Only this way of ending carries a message. For the other cuts the analysis may also end
        // in another way that is not Completed.
        if (outcome.End == TAnalysisEnd::Failed) {
            EXPECT_FALSE(outcome.Failure.Message().empty()) << where;
        }
        if (cut[1] == "200000") { // the scan's stream is cut: the analysis fails with its reason
            EXPECT_EQ(outcome.End, TAnalysisEnd::Failed) << where;
        }
    }
}

TEST_F(SshSideTest, AFarFolderThatIsNotThereIsUnreachable) {
    TTempTree left("left");
    left.File("a.txt", "a");
    auto job = std::make_shared<TSyncTask>();
    job->LFolder.DeviceType = 1;
    job->RFolder.DeviceType = 3;
    job->LFolder.FolerAllName = left.Root();
    job->RFolder.FolerAllName = Address(left.Root() + "-missing");
    TrustHost();
    auto side = OpenSshSide(*TSshAddress::Parse(job->RFolder.FolerAllName), Options());
    // Opening covers the login and the helper. Whether the folder exists is found out by the
    // analysis, so this succeeds.
    ASSERT_TRUE(side) << side.Error().Message();
    TSideSources sources;
    sources.Right = *side;
    TQuietEvents events;
    EXPECT_EQ(Analyze(job, sources, events).End, TAnalysisEnd::Unreachable);
    EXPECT_EQ(events.unreachable, RightSide);
}

TEST_F(SshSideTest, AFarMachineWithoutAHelperThatAnswersGivesOneLine) {
    struct TCase {
        const char* Helper;
        // Pieces that must all stand in the one line of the error.
        std::vector<std::string> Words;
    };
    // The first path cannot be started at all. The second starts and ends with success but never
    // answers, so an exit status of 0 alone must not pass for a working helper.
    const TCase cases[] = {
        {"/nonexistent/velmora-cli",
         {"velmora-cli is not found on 127.0.0.1:", "at /nonexistent/velmora-cli", "install velmora-cli"}},
        {"/bin/true", {"The /bin/true on 127.0.0.1:", "cannot serve this Velmora", "install velmora-cli"}},
    };
    TrustHost();
    for (const TCase& c : cases) {
        // The folder plays no part: the helper fails before it is looked at.
        auto side = OpenSshSide(*TSshAddress::Parse(Address("/tmp")), Options(c.Helper));
        ASSERT_FALSE(side) << c.Helper;
        const std::string line = side.Error().Message();
        EXPECT_FALSE(Contains(line, "\n")) << line;
        for (const std::string& word : c.Words)
            EXPECT_TRUE(Contains(line, word)) << c.Helper << ": " << line;
    }
}

TEST(SshSideCommand, TheHelperIsStartedWithoutTheUsersTextInTheShell) {
    // Inside single quotes a shell leaves everything alone except the quote itself, so that one is
    // written as '\\'': close, an escaped quote, open again. With exec the helper takes the
    // shell's place instead of running under it.
    EXPECT_EQ(*HelperCommandLine("/opt/it's here/velmora-cli"),
              "exec '/opt/it'\\''s here/velmora-cli' serve --stdio");
    // Empty means that the user named no helper, and the built-in command is used.
    EXPECT_TRUE(Contains(*HelperCommandLine(""), "velmora-cli serve --stdio"));
    // A bare name is refused when given explicitly, and so is a path with a line break in it.
    EXPECT_FALSE(HelperCommandLine("velmora-cli"));
    EXPECT_FALSE(HelperCommandLine("/opt/a\nb"));
}

TEST(SshSideCheck, AFolderOverSshPassesTheJobCheckWithoutLocalChecks) {
    struct TCase {
        int LeftType;
        const char* Left;
        int RightType;
        const char* Right;
        TFolderCheck Expected;
    };
    const TCase cases[] = {
        {1, "/tmp/a-b", 3, "ssh://host/tmp/a-b", FoldersOk}, // not nested, not the same: another machine
        {3, "SSH://host/x", 1, "/x", FoldersOk},
        {1, "", 3, "ssh://host/x", FoldersEmpty},
        {3, "ssh://host/x", 3, "ssh://host/x", FoldersSame},
        {1, "/tmp/a", 3, "/tmp/b", SideNotLocal}, // another kind of side with this number stays refused
        {1, "/tmp/a", 2, "ssh://host/x", SideNotLocal},
    };
    for (const TCase& c : cases) {
        TSyncTask job;
        job.LFolder.DeviceType = c.LeftType;
        job.LFolder.FolerAllName = c.Left;
        job.RFolder.DeviceType = c.RightType;
        job.RFolder.FolerAllName = c.Right;
        const TStatus check = CheckJob(job);
        EXPECT_EQ(check.Ok(), c.Expected == FoldersOk) << c.Left << " | " << c.Right;
        // This message is checked by a piece of its text, the others against the whole text of
        // FolderCheckMessage.
        if (c.Expected == SideNotLocal) {
            EXPECT_TRUE(Contains(check.Error().Message(), "is not a local folder"))
                << check.Error().Message();
        } else if (c.Expected != FoldersOk) {
            EXPECT_EQ(check.Error().Message(), FolderCheckMessage(c.Expected)) << c.Left << " | " << c.Right;
        }
    }
}

TEST_F(SshSideTest, TheCommandLineAsksForAcceptingANewHostKeyAndAnalysesOverSsh) {
    TTempTree left("left"), right("right");
    left.File("a.txt", "a");
    right.File("b.txt", "b");
    right.File("sub/c.txt", "c");
    const std::string far = Address(right.Root());
    const std::vector<std::string> ssh = {"--ssh-folder", Server->ClientFolder(), "--ssh-helper",
                                          VELMORA_CLI};
    // Works on its own copy of the arguments, so each call starts from the list written at the
    // call.
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), ssh.begin(), ssh.end());
        return args;
    };

    const test::CliResult refused = Cli(with({"analyze", "--all", "--left", left.Root(), "--right", far}));
    EXPECT_EQ(refused.status, 3) << refused.err;
    EXPECT_TRUE(Contains(refused.err, "--accept-new-host-key")) << refused.err;
    // Exactly one line break, so the refusal is a single line with nothing else around it.
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    // Being refused must not leave the key behind, or the next run would connect without the
    // user's consent.
    EXPECT_TRUE(TSshServer::ReadFile(Server->KnownHostsFile()).empty());

    // The expected output comes from the same folders read locally, so the test holds no copy of
    // the format.
    const test::CliResult local = Cli({"analyze", "--all", "--left", left.Root(), "--right", right.Root()});
    ASSERT_EQ(local.status, 0) << local.err;
    const test::CliResult accepted =
        Cli(with({"analyze", "--all", "--accept-new-host-key", "--left", left.Root(), "--right", far}));
    EXPECT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_EQ(accepted.out, local.out);
    // The fingerprint goes to the error stream, which keeps the standard output identical to the
    // local run's.
    EXPECT_TRUE(Contains(accepted.err, Server->HostKeyFingerprint())) << accepted.err;
    EXPECT_TRUE(Contains(TSshServer::ReadFile(Server->KnownHostsFile()), "127.0.0.1"));

    // Written out without with(), which would add a second --ssh-helper. The accepting option is
    // not needed any more, because the run before stored the key.
    const test::CliResult noHelper =
        Cli({"analyze", "--left", left.Root(), "--right", far, "--ssh-folder", Server->ClientFolder(),
             "--ssh-helper", "/nonexistent/velmora-cli"});
    EXPECT_EQ(noHelper.status, 3);
    EXPECT_TRUE(Contains(noHelper.err, "velmora-cli is not found on 127.0.0.1:")) << noHelper.err;
    EXPECT_EQ(std::count(noHelper.err.begin(), noHelper.err.end(), '\n'), 1) << noHelper.err;
    EXPECT_TRUE(noHelper.out.empty()) << noHelper.out;
}

// The reserved temporary files below `root` (a copy's leftovers).
std::vector<std::string> TempFilesBelow(const std::string& root) {
    std::vector<std::string> found;
    // With an error code the iterator does not throw when the root cannot be opened; the list is
    // then empty.
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec))
        if (IsSyncTempName(entry.path().filename().string()))
            found.push_back(entry.path().string());
    return found;
}

// velmora-cli sync with its right side over SSH: the copies both ways with their times, the same
// plan carried out later, a connection cut by the proxy during a copy and a full far disk, each
// failure a line and exit status 1, no half file left on either side.
TEST_F(SshSideTest, TheCommandLineSynchronisesAFarSide) {
    TrustHost();
    TTempTree left("left"), right("right"), work("work");
    left.File("a.txt", "a", TTempTree::kDefaultTime + 60);
    left.File("sub/c.txt", "c");
    // Larger than the far side's window, its chunks sent ahead of their replies.
    std::string large(64 * 1024 * 1024 + 5, '\0');
    // The values repeat every 253 bytes, which is no power of two, so a chunk of such a size put
    // in the wrong place does not match. For i = 36 the value is 252, for i = 37 it is 259 % 253 =
    // 6. The 5 extra bytes make the size odd, so the last chunk is a short one.
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7 % 253);
    left.File("large.bin", large);
    right.File("b.txt", "b", TTempTree::kDefaultTime + 120);
    const std::string far = Address(right.Root());
    const std::vector<std::string> ssh = {"--ssh-folder", Server->ClientFolder(), "--ssh-helper",
                                          VELMORA_CLI};
    // A second list replaces the usual SSH options instead of adding to them, so that another
    // helper can be named without giving the option twice.
    auto with = [&](std::vector<std::string> args, const std::vector<std::string>& more = {}) {
        args.insert(args.end(), more.empty() ? ssh.begin() : more.begin(),
                    more.empty() ? ssh.end() : more.end());
        return args;
    };

    const test::CliResult sync = Cli(with({"sync", "--left", left.Root(), "--right", far}));
    EXPECT_EQ(sync.status, 0) << sync.out << sync.err;
    EXPECT_EQ(TTempTree::Read(right.Path("a.txt")), "a");
    EXPECT_EQ(TTempTree::Read(right.Path("sub/c.txt")), "c");
    // Compared inside EXPECT_TRUE, so a failure does not print 64 MiB.
    EXPECT_TRUE(TTempTree::Read(right.Path("large.bin")) == large);
    EXPECT_EQ(TTempTree::Read(left.Path("b.txt")), "b");
    struct stat st {};
    ASSERT_EQ(::stat(right.Path("a.txt").c_str(), &st), 0);
    // Each copy carries the time of its source, 60 seconds past the default here and 120 on the
    // way back. With the time of copying instead, the next analysis would see a difference again.
    EXPECT_EQ(st.st_mtime, TTempTree::kDefaultTime + 60);
    ASSERT_EQ(::stat(left.Path("b.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, TTempTree::kDefaultTime + 120);

    // A plan saved by the analysis of the far side, carried out later.
    left.File("planned.txt", "planned");
    // Kept outside both sides, so the plan is not itself something to synchronise.
    const std::string plan = work.Path("plan.json");
    const test::CliResult analysed =
        Cli(with({"analyze", "--left", left.Root(), "--right", far, "--save-plan", plan}));
    ASSERT_EQ(analysed.status, 0) << analysed.err;
    // The two folders come from the plan, but the SSH folder and the helper are still given on the
    // command line.
    const test::CliResult planned = Cli(with({"sync", "--plan", plan}));
    EXPECT_EQ(planned.status, 0) << planned.out << planned.err;
    EXPECT_EQ(TTempTree::Read(right.Path("planned.txt")), "planned");

    // The connection cut on its way there in the middle of a copy.
    const std::string big(2 * 1024 * 1024, 'x');
    // After the runs above both sides agree, so this file is the only thing left to copy.
    left.File("big.bin", big);
    {
        // 600,000 bytes are less than a third of the 2,097,152 in big.bin, so the cut falls inside
        // the copy, after the login and the scan.
        test::TNetProxy proxy(VELMORA_NET_PROXY,
                              {"--to", std::to_string(Server->Port()), "--cut-up", "600000"});
        ASSERT_GT(proxy.Port(), 0);
        const std::string cutFar =
            TSshAddress{TSshServer::User(), "127.0.0.1", proxy.Port(), right.Root()}.ToString();
        // The proxy's port is another host for known_hosts: the same key.
        const std::string line = Server->KnownHostsLine();
        // Keeps the server's own line and adds a second with the same key: everything from the
        // first space on, behind the proxy's port. No question is then asked, and the run gets as
        // far as the copy.
        TSshServer::WriteFile(Server->KnownHostsFile(), line + "[127.0.0.1]:" + std::to_string(proxy.Port()) +
                                                            line.substr(line.find(' ')));
        const test::CliResult cut = Cli(with({"sync", "--left", left.Root(), "--right", cutFar}));
        // 1 stands for a run that took place with a file failing. A side that cannot be opened
        // gives 3, as the test before this shows.
        EXPECT_EQ(cut.status, 1) << cut.out << cut.err;
        EXPECT_TRUE(Contains(cut.out + cut.err, right.Path("big.bin"))) << cut.out << cut.err;
        // Nothing may stand under the final name, since a half file there would look like a
        // finished copy in the next analysis.
        EXPECT_FALSE(std::ifstream(right.Path("big.bin")).good());
    }
    // The far helper drops its temporary file once it sees its input end.
    for (int i = 0; i < 100 && !TempFilesBelow(right.Root()).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The loop above waits at most 100 times 100 ms, 10 seconds in all. The far helper ends on its
    // own time after the cut, so checking at once could still find its file.
    EXPECT_TRUE(TempFilesBelow(right.Root()).empty());
    EXPECT_TRUE(TempFilesBelow(left.Root()).empty());

    // A full far disk, through the far helper's fault-injecting file operations.
    const std::string helper = work.Path("full-disk-helper");
    // The script sets the variable for this one helper and passes its arguments on unchanged
    // through \"$@\". The exec puts the real helper in the script's place, on the same input and
    // output.
    TSshServer::WriteFile(helper, "#!/bin/sh\nVELMORA_TEST_SERVE_FAULT=enospc-after=1000000 exec " +
                                      std::string(VELMORA_CLI) + " \"$@\"\n");
    // The file is started by its path, so it needs the execute bit.
    ASSERT_EQ(::chmod(helper.c_str(), 0755), 0);
    // Goes straight to the server again. big.bin is still missing on the right after the cut, so
    // this run tries it once more and passes the limit of 1,000,000 bytes partway through.
    const test::CliResult full = Cli(with({"sync", "--left", left.Root(), "--right", far},
                                          {"--ssh-folder", Server->ClientFolder(), "--ssh-helper", helper}));
    EXPECT_EQ(full.status, 1) << full.out << full.err;
    const std::string all = full.out + full.err;
    // The line names the file and the system's reason, so the user learns that space ran out and
    // not just that a copy failed.
    const std::string line = right.Path("big.bin") + " cannot be written (No space left on device)";
    EXPECT_TRUE(Contains(all, line)) << all;
    EXPECT_FALSE(std::ifstream(right.Path("big.bin")).good());
    // Checked without waiting, unlike after the cut: the connection still stands here, so the
    // helper has to clean up before the run is over.
    EXPECT_TRUE(TempFilesBelow(right.Root()).empty());
}

} // namespace
} // namespace velmora
