// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-cli analyze --save-plan and sync --plan end to end: a saved plan runs as saved or
// edited, refused plans change nothing, and a row whose destination changed since is left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "CliProcess.h"
#include "jobs/USyncTaskList.h"
#include "jobs/UTSyncTask.h"
#include "tests/common/TempTree.h"

namespace velmora {
namespace {

using test::CliResult;
using test::Quote;
using test::RunCommand;
using test::TTempTree;
using Json = nlohmann::json;

class PlanCli : public ::testing::Test {
protected:
    CliResult Cli(const std::vector<std::string>& args) {
        return test::RunProgram(VELMORA_CLI, args, t.Path("stdout"), t.Path("stderr"));
    }
    std::vector<std::string> AdHoc(const std::string& command) const {
        return {command, "--left", t.Path("L"), "--right", t.Path("R")};
    }
    std::string Plan() const { return t.Path("plan.json"); }

    // Analyses the two folders (or the job) and saves the plan.
    Json SavePlan(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = AdHoc("analyze");
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"--save-plan", Plan()});
        const CliResult r = Cli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return Json::parse(TTempTree::Read(Plan()));
    }
    void WritePlan(const Json& plan) {
        TTempTree::Write(Plan(), plan.dump(2), TTempTree::kDefaultTime, 0600);
    }
    CliResult SyncPlan() { return Cli({"sync", "--plan", Plan()}); }

    static Json& Row(Json& plan, const std::string& path) {
        for (Json& row : plan["rows"])
            if (row["path"] == path)
                return row;
        throw std::runtime_error("no row " + path);
    }

    // Every entry below the folder with its bytes (files), target (links) and time.
    std::map<std::string, std::string> Snapshot(const std::string& relative) const {
        std::map<std::string, std::string> entries;
        namespace fs = std::filesystem;
        for (const auto& e : fs::recursive_directory_iterator(t.Path(relative))) {
            struct stat st {};
            ::lstat(e.path().c_str(), &st);
            std::string what = std::to_string(st.st_mtime) + " ";
            if (e.is_symlink())
                what += "-> " + fs::read_symlink(e.path()).string();
            else if (e.is_regular_file())
                what += TTempTree::Read(e.path().string());
            else
                what += "folder";
            entries[e.path().string()] = what;
        }
        return entries;
    }

    void MakeSides() {
        t.File("L/same.txt", "1");
        t.File("R/same.txt", "1");
        t.File("L/sub/newer.txt", "left new", TTempTree::kDefaultTime + 10);
        t.File("R/sub/newer.txt", "right old");
        t.File("R/sub/older.txt", "right new");
        t.File("L/sub/older.txt", "left old", TTempTree::kDefaultTime - 10);
        t.File("R/ronly.txt", "right only");
        t.File("L/lonly/x.txt", "left only");
    }

    TTempTree t{"plancli"};
};

TEST_F(PlanCli, ASavedPlanRunsAsSavedWithoutANewAnalysis) {
    MakeSides();
    Json plan = SavePlan();
    struct stat st {};
    ASSERT_EQ(::stat(Plan().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(plan["format"], "velmora-plan");
    EXPECT_EQ(plan["version"], 1);
    EXPECT_FALSE(plan.contains("job"));
    EXPECT_EQ(plan["leftRoot"], t.Path("L"));
    EXPECT_EQ(plan["rightRoot"], t.Path("R"));
    EXPECT_EQ(plan["direction"], "two-way");
    EXPECT_EQ(plan["keepPrevious"], false);
    std::string rows;
    for (const Json& row : plan["rows"])
        rows += row["path"].get<std::string>() + " " + std::to_string(row["code"].get<int>()) + " " +
                row["action"].get<std::string>() + (row["left"].is_null() ? " -" : " L") +
                (row["right"].is_null() ? " -" : " R") + "\n";
    // In display order: the rows of left entries first, then those found only on the right.
    EXPECT_EQ(rows, "lonly/x.txt 1 left to right L -\n"
                    "sub/newer.txt 4 left to right L R\n"
                    "sub/older.txt 3 right to left L R\n"
                    "ronly.txt 2 right to left - R\n");
    const Json& newer = Row(plan, "sub/newer.txt");
    EXPECT_EQ(newer["left"]["size"], 8);
    EXPECT_EQ(newer["left"]["mtimeNs"], std::to_string(TTempTree::kDefaultTime + 10) + "000000000");
    EXPECT_EQ(newer["left"]["stamp"].get<std::string>().size(), 16u);

    // What appears after the analysis is not part of the plan.
    t.File("L/later.txt", "later");
    const CliResult r = SyncPlan();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Total numbers of error files : 0 ; Total numbers of synched files : 4"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(TTempTree::Read(t.Path("R/lonly/x.txt")), "left only");
    EXPECT_EQ(TTempTree::Read(t.Path("L/ronly.txt")), "right only");
    EXPECT_EQ(TTempTree::Read(t.Path("R/sub/newer.txt")), "left new");
    EXPECT_EQ(TTempTree::Read(t.Path("L/sub/older.txt")), "right new");
    EXPECT_FALSE(TTempTree::Exists(t.Path("R/later.txt")));

    const CliResult again = Cli(AdHoc("analyze"));
    EXPECT_NE(again.out.find("Changes(1)\n1 2 later.txt\n"), std::string::npos) << again.out;
}

TEST_F(PlanCli, ActionsEditedInThePlanRunAsEdited) {
    MakeSides();
    Json plan = SavePlan();
    Row(plan, "sub/newer.txt")["action"] = "right to left"; // the older right file wins
    Row(plan, "lonly/x.txt")["action"] = "none";
    WritePlan(plan);
    const CliResult r = SyncPlan();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(TTempTree::Read(t.Path("L/sub/newer.txt")), "right old");
    EXPECT_EQ(TTempTree::Read(t.Path("R/sub/newer.txt")), "right old");
    EXPECT_FALSE(TTempTree::Exists(t.Path("R/lonly")));
    EXPECT_EQ(TTempTree::Read(t.Path("L/ronly.txt")), "right only");
}

TEST_F(PlanCli, ARowWhoseDestinationChangedOrAppearedFailsAndTheOthersRun) {
    MakeSides();
    SavePlan();
    // Since the analysis: a destination rewritten, and one where the plan saw none.
    t.File("R/sub/newer.txt", "edited on the right since", TTempTree::kDefaultTime + 20);
    t.File("R/lonly/x.txt", "appeared on the right");
    const CliResult r = SyncPlan();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(TTempTree::Read(t.Path("R/sub/newer.txt")), "edited on the right since");
    EXPECT_EQ(TTempTree::Read(t.Path("R/lonly/x.txt")), "appeared on the right");
    EXPECT_NE(r.out.find(t.Path("R/sub/newer.txt") + " changed since the analysis: it is left as it is"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(t.Path("R/lonly/x.txt") + " already exists and is not overwritten"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(TTempTree::Read(t.Path("L/ronly.txt")), "right only");
    EXPECT_EQ(TTempTree::Read(t.Path("L/sub/older.txt")), "right new");
    EXPECT_NE(r.out.find("Total numbers of error files : 2 ; Total numbers of synched files : 2"),
              std::string::npos)
        << r.out;
}

// Each fault refuses the whole plan: exit status 2, one line naming it, nothing written anywhere.
TEST_F(PlanCli, ARefusedPlanChangesNothing) {
    MakeSides();
    t.File("outside/keep.txt", "outside");
    const Json saved = SavePlan();
    Json backupPlan;
    {
        const CliResult r = Cli({"analyze", "--left", t.Path("L"), "--right", t.Path("R"), "--backup",
                                 "--save-plan", t.Path("backup.json")});
        ASSERT_EQ(r.status, 0) << r.err;
        backupPlan = Json::parse(TTempTree::Read(t.Path("backup.json")));
    }
    const auto rowTo = [&](Json plan, const std::string& path, const std::string& action = "left to right") {
        Json& row = Row(plan, "lonly/x.txt");
        row["path"] = path;
        row["action"] = action;
        return plan;
    };
    const struct {
        const char* name;
        Json plan;
        std::string message;
    } cases[] = {
        {"absolute", rowTo(saved, t.Path("outside/new.txt")), "its path is absolute"},
        {"empty", rowTo(saved, "lonly//x.txt"), "its path has an empty component"},
        {"dot", rowTo(saved, "./x.txt"), "its path has a \".\" component"},
        {"dot dot", rowTo(saved, "../outside/x.txt"), "its path has a \"..\" component"},
        {"save", rowTo(saved, "__Save__/x.txt"), "its path passes through \"__Save__\""},
        {"tag", rowTo(saved, "lonly/__FileSync__"), "its path passes through \"__FileSync__\""},
        {"no source", rowTo(saved, "lonly/x.txt", "right to left"),
         "\"right to left\" copies from the right side, which has no file"},
        {"against one-way",
         [&] {
             Json plan = backupPlan;
             Row(plan, "sub/newer.txt")["action"] = "right to left";
             return plan;
         }(),
         "\"right to left\" goes against the job's direction \"left to right\""},
        {"format",
         [&] {
             Json plan = saved;
             plan["format"] = "other";
             return plan;
         }(),
         "it is not a Velmora plan"},
        {"version",
         [&] {
             Json plan = saved;
             plan["version"] = 2;
             return plan;
         }(),
         "its version is 2, and this program reads version 1"},
    };
    const auto before = Snapshot("");
    for (const auto& c : cases) {
        WritePlan(c.plan);
        const auto planFile = Snapshot("").at(Plan());
        const CliResult r = SyncPlan();
        EXPECT_EQ(r.status, 2) << c.name << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err.rfind("The plan " + Plan() + " is refused: ", 0), 0u) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        auto after = Snapshot("");
        after.erase(t.Path("stdout"));
        after.erase(t.Path("stderr"));
        auto expected = before;
        expected.erase(t.Path("stdout"));
        expected.erase(t.Path("stderr"));
        expected[Plan()] = planFile;
        EXPECT_EQ(after, expected) << c.name;
    }
    // The row is named by its number and path.
    WritePlan(cases[3].plan);
    EXPECT_NE(SyncPlan().err.find("row 1 (\"../outside/x.txt\"): "), std::string::npos);
}

TEST_F(PlanCli, APlanOfAJobRunsOnlyWhileTheJobHasItsFoldersAndDirection) {
    MakeSides();
    t.Folder("list");
    TSyncTaskList list(t.Path("list/"));
    auto job = std::make_shared<TSyncTask>();
    job->SyncName = "Docs";
    job->LFolder.DeviceType = 1;
    job->RFolder.DeviceType = 1;
    job->LFolder.FolerAllName = t.Path("L");
    job->RFolder.FolerAllName = t.Path("R");
    job->AddToTaskList(list);
    ASSERT_TRUE(list.SaveTaskList());
    const std::string tasklist = list.TaskListPath();
    const CliResult saved = Cli({"--tasklist", tasklist, "analyze", "Docs", "--save-plan", Plan()});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(Json::parse(TTempTree::Read(Plan()))["job"], "Docs");

    const auto before = Snapshot("L").size() + Snapshot("R").size();
    const auto refusedWith = [&](const std::string& message) {
        const CliResult r = Cli({"--tasklist", tasklist, "sync", "--plan", Plan()});
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_EQ(Snapshot("L").size() + Snapshot("R").size(), before);
    };
    job->RFolder.FolerAllName = t.Folder("R2");
    ASSERT_TRUE(list.SaveTaskList());
    refusedWith("is refused: the job's right folder is now " + t.Path("R2") + ", the plan's is " +
                t.Path("R"));
    job->RFolder.FolerAllName = t.Path("R");
    job->SyncDirection = 2;
    ASSERT_TRUE(list.SaveTaskList());
    refusedWith("is refused: the job's direction is now \"left to right\", the plan's is \"two-way\"");
    job->SyncName = "Renamed";
    job->SyncDirection = 0;
    ASSERT_TRUE(list.SaveTaskList());
    refusedWith("is refused: the job list has no job named Docs");

    job->SyncName = "Docs";
    ASSERT_TRUE(list.SaveTaskList());
    const CliResult r = Cli({"--tasklist", tasklist, "sync", "--plan", Plan()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(TTempTree::Read(t.Path("R/lonly/x.txt")), "left only");
}

TEST_F(PlanCli, APlanTakesNoJobOrFoldersBeside) {
    MakeSides();
    SavePlan();
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"sync", "--plan", Plan(), "Docs"},
             {"sync", "--plan", Plan(), "--left", t.Path("L"), "--right", t.Path("R")},
         }) {
        const CliResult r = Cli(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "sync --plan takes its job or folders from the plan: give no job, --left or --right "
                         "with it\n");
    }
    EXPECT_FALSE(TTempTree::Exists(t.Path("R/lonly")));
    const CliResult missing = Cli({"sync", "--plan", t.Path("none.json")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "The plan " + t.Path("none.json") + " is refused: there is no such file\n");
}

TEST_F(PlanCli, NoPlanIsWrittenWhereItCannotBe) {
    MakeSides();
    const CliResult r = Cli({"analyze", "--left", t.Path("L"), "--right", t.Path("R"), "--save-plan",
                             t.Path("no/folder/plan.json")});
    EXPECT_EQ(r.status, 1);
    // After the line on the record of the last run, which a first run on two folders has none of.
    EXPECT_NE(("\n" + r.err).find("\nCannot write the plan " + t.Path("no/folder/plan.json") + ": "),
              std::string::npos)
        << r.err;
}

TEST_F(PlanCli, JsonOutputEscapesDelAndTheC1Controls) {
    t.File("L/del\x7f", "1");
    t.File("L/csi\xc2\x9b"
           "2J",
           "1");
    t.Folder("R");
    t.Folder("list");
    TSyncTaskList list(t.Path("list/"));
    auto job = std::make_shared<TSyncTask>();
    job->SyncName = "job\x7f\xc2\x85";
    job->LFolder.FolerAllName = t.Path("L");
    job->RFolder.FolerAllName = t.Path("R");
    job->AddToTaskList(list);
    ASSERT_TRUE(list.SaveTaskList());
    const CliResult listed = Cli({"--tasklist", list.TaskListPath(), "list", "--format", "json"});
    const CliResult analysed =
        Cli({"analyze", "--left", t.Path("L"), "--right", t.Path("R"), "--format", "json"});
    for (const CliResult* r : {&listed, &analysed}) {
        ASSERT_EQ(r->status, 0) << r->err;
        EXPECT_EQ(r->out.find('\x7f'), std::string::npos) << r->out;
        EXPECT_EQ(r->out.find('\xc2'), std::string::npos) << r->out;
        EXPECT_TRUE(Json::accept(r->out)) << r->out;
    }
    EXPECT_NE(listed.out.find("\"job\\u007f\\u0085\""), std::string::npos) << listed.out;
    EXPECT_EQ(Json::parse(listed.out)[0]["name"], "job\x7f\xc2\x85");
    EXPECT_NE(analysed.out.find("\"del\\u007f\""), std::string::npos) << analysed.out;
    EXPECT_NE(analysed.out.find("\"csi\\u009b2J\""), std::string::npos) << analysed.out;
}

TEST_F(PlanCli, DeletionsMovesConflictChoicesAndEmptyFoldersTravelInAPlan) {
    // A first run starts the record; then each kind of row of the record goes through a plan.
    for (const char* side : {"L/", "R/"}) {
        t.File(std::string(side) + "gone.txt", "gone");
        t.File(std::string(side) + "f.txt", "moved");
        t.File(std::string(side) + "both.txt", "base");
        t.File(std::string(side) + "keep.txt", "keep");
        t.File(std::string(side) + "more.txt", "more");
        t.Folder(std::string(side) + "empty");
    }
    std::vector<std::string> settings = {"--propagate-deletions", "--conflicts", "keep-both"};
    std::vector<std::string> first = AdHoc("sync");
    first.insert(first.end(), settings.begin(), settings.end());
    ASSERT_EQ(Cli(first).status, 0);
    const ino_t movedInode = [&] {
        struct stat st {};
        ::lstat(t.Path("R/f.txt").c_str(), &st);
        return st.st_ino;
    }();
    ::unlink(t.Path("L/gone.txt").c_str());
    ASSERT_EQ(::rename(t.Path("L/f.txt").c_str(), t.Path("L/moved.txt").c_str()), 0);
    t.File("L/both.txt", "left edit", TTempTree::kDefaultTime + 120);
    t.File("R/both.txt", "right's edit", TTempTree::kDefaultTime + 60);
    t.Folder("L/made");
    ::rmdir(t.Path("R/empty").c_str());

    std::vector<std::string> json = AdHoc("analyze");
    json.insert(json.end(), settings.begin(), settings.end());
    json.insert(json.end(), {"--format", "json"});
    const CliResult analysed = Cli(json);
    ASSERT_EQ(analysed.status, 0) << analysed.err;
    std::map<std::string, int> choices;
    const Json doc = Json::parse(analysed.out);
    for (const Json& row : doc["rows"])
        choices[row["path"].get<std::string>()] = row.value("choice", 0);
    EXPECT_EQ(choices["moved.txt"], 32) << "the new path of a move";
    EXPECT_EQ(choices["f.txt"], 64) << "the old path of a move";
    EXPECT_EQ(choices["made"], 128) << "an empty folder";
    EXPECT_EQ(choices["keep.txt"], 0);

    Json plan = SavePlan(settings);
    EXPECT_EQ(Row(plan, "gone.txt")["code"], 9);
    EXPECT_EQ(Row(plan, "gone.txt")["action"], "left to right");
    EXPECT_EQ(Row(plan, "both.txt")["code"], 5);
    EXPECT_EQ(Row(plan, "both.txt")["choice"].get<int>() & 8, 8) << "keep both";
    EXPECT_EQ(Row(plan, "moved.txt")["moveFrom"], "f.txt");
    EXPECT_EQ(Row(plan, "made")["choice"].get<int>() & 128, 128);
    EXPECT_EQ(Row(plan, "empty")["code"], 8);
    EXPECT_EQ(plan["leftFiles"], 4);
    EXPECT_EQ(plan["rightFiles"], 5);

    const CliResult run = SyncPlan();
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(TTempTree::Exists(t.Path("R/gone.txt")));
    EXPECT_EQ(TTempTree::Read(t.Path("R/__Save__/gone.txt")), "gone");
    EXPECT_FALSE(TTempTree::Exists(t.Path("R/f.txt")));
    struct stat moved {};
    ASSERT_EQ(::lstat(t.Path("R/moved.txt").c_str(), &moved), 0);
    EXPECT_EQ(moved.st_ino, movedInode) << "renamed, not copied";
    EXPECT_EQ(TTempTree::Read(t.Path("R/both.txt")), "left edit");
    EXPECT_EQ(TTempTree::Read(t.Path("R/__Save__/both.txt")), "right's edit");
    std::vector<std::string> copies;
    for (const auto& e : std::filesystem::directory_iterator(t.Path("L")))
        if (e.path().filename().string().rfind("both.conflict-", 0) == 0)
            copies.push_back(e.path().filename().string());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(TTempTree::Read(t.Path("L/" + copies[0])), "right's edit");
    EXPECT_EQ(TTempTree::Read(t.Path("R/" + copies[0])), "right's edit");
    EXPECT_TRUE(std::filesystem::is_directory(t.Path("R/made")));
    EXPECT_FALSE(TTempTree::Exists(t.Path("L/empty")));

    // A plan whose deletions are a mass deletion of a side runs only when allowed.
    for (const char* name : {"keep.txt", "more.txt", "moved.txt"})
        ::unlink(t.Path(std::string("L/") + name).c_str());
    SavePlan(settings);
    const CliResult refused = SyncPlan();
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE((refused.out + refused.err).find("would be moved to __Save__ on the right"), std::string::npos)
        << refused.out << refused.err;
    EXPECT_TRUE(TTempTree::Exists(t.Path("R/keep.txt")));
    const CliResult allowed = Cli({"sync", "--plan", Plan(), "--allow-mass-delete"});
    EXPECT_EQ(allowed.status, 0) << allowed.out << allowed.err;
    EXPECT_FALSE(TTempTree::Exists(t.Path("R/keep.txt")));
    EXPECT_EQ(TTempTree::Read(t.Path("R/__Save__/keep.txt")), "keep");
}

} // namespace
} // namespace velmora
