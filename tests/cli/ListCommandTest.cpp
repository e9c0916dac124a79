// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-cli list: the jobs of a job list, or, for a file that is refused, the reason and exit 2.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include "CliProcess.h"
#include "tests/common/TempTree.h"

namespace velmora {
namespace {

using test::CliResult;
using test::Quote;
using test::ReadAll;
using test::RunCommand;
using test::TTempTree;

CliResult ListJobs(const TTempTree& t, const std::string& taskList) {
    const std::string out = t.Path("stdout"), err = t.Path("stderr");
    return RunCommand(Quote(VELMORA_CLI) + " --tasklist " + Quote(taskList) + " list", out, err);
}

const std::string kOneJob =
    "<TaskList><Tast><SyncName>Photos</SyncName><SyncDirection>2</SyncDirection>"
    "<ForcedOrVerified>0</ForcedOrVerified><IsDeleteFile>0</IsDeleteFile>"
    "<SaveOldFile>0</SaveOldFile><UseTempFile>0</UseTempFile><CheckNoChange>0</CheckNoChange>"
    "<EstimateDiskSpace>0</EstimateDiskSpace>"
    "<LFolder><DeviceType>1</DeviceType><FolerAllName>/l</FolerAllName><validate>0</validate>"
    "<FactTime>0</FactTime><ActiveMode>0</ActiveMode></LFolder>"
    "<RFolder><DeviceType>1</DeviceType><FolerAllName>/r</FolerAllName><validate>0</validate>"
    "<FactTime>0</FactTime><ActiveMode>0</ActiveMode></RFolder>"
    "<Filter><ExcludeEmtpyFolder>0</ExcludeEmtpyFolder><ExcludeHiddenFile>0</ExcludeHiddenFile>"
    "<ExcludeSystemFile>0</ExcludeSystemFile><IncludeFilter><FileTimeMin>-1</FileTimeMin>"
    "<FileTimeMax>-1</FileTimeMax><FileSizeMin>-1</FileSizeMin><FileSizeMax>-1</FileSizeMax>"
    "</IncludeFilter><ExcludeFilter><FileTimeMin>-1</FileTimeMin><FileTimeMax>-1</FileTimeMax>"
    "<FileSizeMin>-1</FileSizeMin><FileSizeMax>-1</FileSizeMax></ExcludeFilter></Filter>"
    "<Auto><StartAnalyze>0</StartAnalyze><StartSync>0</StartSync><ConnectAnalyze>0</ConnectAnalyze>"
    "<ConnectSync>0</ConnectSync><LogoffAnalyze>0</LogoffAnalyze><LogoffSync>0</LogoffSync>"
    "<PeriodAnalyze>0</PeriodAnalyze><PeriodSync>0</PeriodSync><Hours>0</Hours>"
    "<minutes>0</minutes><TSsync>0</TSsync><TSanalyze>0</TSanalyze><Conflicts>0</Conflicts>"
    "<EnsureFolderTags>0</EnsureFolderTags></Auto></Tast></TaskList>";

TEST(ListCli, PrintsTheJobsOfAJobList) {
    TTempTree t;
    t.File("jobs.qf", kOneJob, TTempTree::kDefaultTime);
    const CliResult r = ListJobs(t, t.Path("jobs.qf"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0\tPhotos\t2\t/l\t/r\n");
}

TEST(ListCli, PrintsTheReasonForARefusedFileAndExits2) {
    TTempTree t;
    std::string flood = "<TaskList";
    for (int i = 0; i < 40000; ++i)
        flood += " a" + std::to_string(i) + "=\"v\"";
    std::string references;
    for (int i = 0; i < 20000; ++i)
        references += "&e;";
    t.File("entity.qf",
           "<!DOCTYPE TaskList [<!ENTITY e \"" + std::string(100000, 'x') +
               "\">]><TaskList><Tast><SyncName>" + references + "</SyncName></Tast></TaskList>",
           TTempTree::kDefaultTime);
    t.File("flood.qf", flood + "/>", TTempTree::kDefaultTime);
    t.File("broken.qf", "<TaskList><Tast>", TTempTree::kDefaultTime);
    t.File("sparse.qf", "<TaskList>", TTempTree::kDefaultTime);
    std::filesystem::resize_file(t.Path("sparse.qf"), 40ULL << 30);
    ASSERT_EQ(::mkfifo(t.Path("fifo.qf").c_str(), 0600), 0);
    std::filesystem::create_directory(t.Path("folder.qf"));

    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"entity.qf", "not a job list: it has a document type declaration"},
        {"flood.qf", "not a job list: an element has more than 1000 attributes"},
        {"broken.qf", "not a job list: it is not well-formed XML"},
        {"sparse.qf", "cannot be read: it is larger than 64 MiB"},
        {"fifo.qf", "cannot be read: it is not a regular file"},
        {"folder.qf", "cannot be read: it is a folder"},
        {"missing.qf", "No job list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const CliResult r = ListJobs(t, t.Path(c.file));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(t.Path(c.file)), std::string::npos) << r.err;
    }
}

// A list that could not be read whole is not listed in part: the message names the file, the job
// and the reason, as the window's does, and the status is 2.
TEST(ListCli, AListNotReadWholeIsRefusedWithTheFileTheJobAndTheReason) {
    TTempTree t;
    std::string twoJobs = kOneJob;
    const std::string job =
        kOneJob.substr(kOneJob.find("<Tast>"), kOneJob.find("</TaskList>") - kOneJob.find("<Tast>"));
    std::string bad = job;
    bad.replace(bad.find("Photos"), 6, "Music");
    const std::string bound = "<FileSizeMax>-1</FileSizeMax></IncludeFilter>";
    bad.replace(bad.find(bound), bound.size(), "<FileSizeMax>2147483648</FileSizeMax></IncludeFilter>");
    twoJobs.insert(twoJobs.find("</TaskList>"), bad);
    t.File("jobs.qf", twoJobs, TTempTree::kDefaultTime);
    const CliResult r = ListJobs(t, t.Path("jobs.qf"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(
        r.err,
        "The job list \"" + t.Path("jobs.qf") +
            "\" could not be read whole: job 2 (\"Music\"): \"Filter/IncludeFilter/FileSizeMax\" is not a "
            "32-bit whole number\n");
}

// Without --tasklist the list beside velmora-cli is read; when there is none, it says where it
// looked and exits 2. The program runs from a copy in a folder of its own, as a portable copy.
TEST(ListCli, WithoutAJobListSaysWhereItLookedAndExits2) {
    TTempTree t;
    t.Folder("copy");
    const std::string program = t.Path("copy/velmora-cli");
    std::filesystem::copy_file(VELMORA_CLI, program);
    const CliResult none = RunCommand(Quote(program) + " list", t.Path("stdout"), t.Path("stderr"));
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "No job list: " + t.Path("copy/tasklist.qf") + "\n");

    t.File("copy/tasklist.qf", kOneJob, TTempTree::kDefaultTime);
    const CliResult listed = RunCommand(Quote(program) + " list", t.Path("stdout"), t.Path("stderr"));
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "0\tPhotos\t2\t/l\t/r\n");
}

#ifdef VELMORA_PROGRAM
// A build keeps its programs in one folder, as an installed copy does: velmora-cli run there reads
// the job list of the Velmora beside it.
TEST(ListCli, TheBuildKeepsItsProgramsInOneFolder) {
    const auto folder = [](const char* program) { return std::filesystem::path(program).parent_path(); };
    EXPECT_EQ(folder(VELMORA_CLI_BUILT), folder(VELMORA_PROGRAM));
    EXPECT_EQ(folder(VELMORA_CLI_BUILT), folder(UPDATE_PROGRAM));
}
#endif

} // namespace
} // namespace velmora
