// SPDX-License-Identifier: GPL-3.0-or-later
// Plan files: rows saved and read back as the same rows, names that JSON cannot carry, and the
// plans that are refused before anything runs.
#include "engine/UPlanFile.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "engine/UFileAnalyze.h"
#include "engine/URowBuilder.h"
#include "tests/common/TempTree.h"

namespace velmora {
namespace {

using test::TTempTree;

// Tests that the rows of an analysis survive the way into a plan's JSON text and back, and that a
// plan that cannot be run is refused with a message naming the row at fault. The fixture makes two
// sides, analyses them into a row tree and passes it through MakePlan, PlanText, ParsePlan and
// BuildPlanRows. Describe turns a tree into text, so that the trees before and after can be
// compared as a whole. Rows go on reading the scan's nodes, so each analysis result has to be kept
// until its test ends. The events class ignores every report, since only the outcome matters here.
class TQuietEvents : public IEngineEvents {
public:
    void ProgressInfo(std::int64_t, std::int64_t) override {}
    void FolderUnreachable(int) override {}
    void FileResult(const TFileResult&) override {}
};

// The rows in display order as lines of every field a run reads, so that two trees compare as
// text.
void Describe(const TItemNode& node, std::string& out, int depth = 0) {
    for (const auto& child : node.children) {
        const TItemData& d = child->data;
        out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + d.Name;
        // A folder row is described by its change counts and then by its children, one level
        // deeper; the fields of a file row are skipped for it.
        if (IsFolderRow(d)) {
            out += "/ changes " + std::to_string(d.LeftChanges) + " " + std::to_string(d.RightChanges) + "\n";
            Describe(*child, out, depth + 1);
            continue;
        }
        // Prints the size and time shown in the row as well as those in the identity, so a plan
        // that restored only one of the two would differ.
        const auto side = [](const std::string& path, std::int64_t size, std::int32_t time,
                             const TFileIdentity& id) {
            return "[" + path + " " + std::to_string(size) + " " + std::to_string(time) + " " +
                   std::to_string(id.Size) + " " + std::to_string(id.MtimeNs) + " " +
                   std::to_string(id.Stamp) + "]";
        };
        out += " code " + std::to_string(d.Code) + " dir " + std::to_string(d.Direction) + " images " +
               std::to_string(d.LeftImage) + " " + std::to_string(d.RightImage) + " " +
               std::to_string(d.DirectionImage) + " " +
               side(d.LeftPath, d.LeftSize, d.LeftTime, d.LeftIdentity) + " " +
               side(d.RightPath, d.RightSize, d.RightTime, d.RightIdentity) + "\n";
    }
}

// The row at a "/"-joined path below `node`.
const TItemData& Find(const TItemNode& node, const std::string& path) {
    // Takes one component for each level: "sub/deep/new.txt" looks for "sub", then "deep/new.txt"
    // below it, then "new.txt" below that. Without a slash, substr up to npos gives the whole
    // name.
    const auto slash = path.find('/');
    const std::string name = path.substr(0, slash);
    for (const auto& child : node.children)
        if (child->data.Name == name)
            return slash == std::string::npos ? child->data : Find(*child, path.substr(slash + 1));
    // There is no empty row to return by reference, so a missing one throws, which the test
    // framework reports as a failure.
    throw std::runtime_error("no row " + path);
}

class PlanFile : public ::testing::Test {
protected:
    // The default direction 0 is the one a plan's messages call "two-way". The folders are only
    // named here; MakeSides puts files in them.
    std::shared_ptr<TSyncTask> Job(int direction = 0) {
        auto job = std::make_shared<TSyncTask>();
        job->SyncName = "Docs";
        job->LFolder.DeviceType = 1;
        job->LFolder.FolerAllName = t.Path("L");
        job->RFolder.DeviceType = 1;
        job->RFolder.FolerAllName = t.Path("R");
        job->SyncDirection = direction;
        return job;
    }
    std::unique_ptr<TItemNode> Analyse(const std::shared_ptr<TSyncTask>& job, int view = ViewChanges) {
        TQuietEvents events;
        TAnalysisOutcome outcome;
        {
            // The callback fills `outcome` by reference, so `outcome` is declared outside the
            // block and outlives the analysis. Wait and the end of the block come before it is
            // read.
            TFileAnalyze analysis(job, events, [&](TAnalysisOutcome&& done) { outcome = std::move(done); });
            analysis.Wait();
        }
        EXPECT_EQ(outcome.End, TAnalysisEnd::Completed);
        auto root = std::make_unique<TItemNode>();
        // Readies the root for this job before BuildRows adds the rows below it.
        ResetTree(*root, *job);
        TRowBuildOptions options;
        options.View = view;
        options.SyncDirection = job->SyncDirection;
        BuildRows(*root, *outcome.Roots.Result, options);
        keep_.push_back(std::move(outcome.Roots)); // rows read through the scan nodes
        return root;
    }
    // Makes a row of each plain kind: equal files, a left file 10 s newer, a left file 10 s older,
    // and files on one side only. Two of them lie under "sub", one a level deeper, so nested
    // folders are covered too.
    void MakeSides() {
        t.File("L/same.txt", "1");
        t.File("R/same.txt", "1");
        t.File("L/sub/deep/new.txt", "22", TTempTree::kDefaultTime + 10);
        t.File("R/sub/deep/new.txt", "2");
        t.File("R/sub/older.txt", "2");
        t.File("L/sub/older.txt", "2", TTempTree::kDefaultTime - 10);
        t.File("R/ronly.txt", "3");
        t.File("L/lonly/x.txt", "3");
        // Names JSON cannot carry as they are, and names that drive a terminal.
        t.File("L/bad\xff name", "4");
        // Unlike the byte ff above, these are valid UTF-8: 7f is the delete character and c2 9b
        // encodes U+009B. The text therefore carries this name as a string, with both written as
        // escapes.
        t.File("L/del\x7f and \xc2\x9b csi", "5");
    }

    TTempTree t{"plan"};
    // Grows with each call of Analyse, so the rows of an earlier call stay readable when a test
    // analyses twice.
    std::vector<TAnalysisResult> keep_;
};

TEST_F(PlanFile, ARoundTripGivesTheRowsTheAnalysisBuilt) {
    MakeSides();
    for (const int view : {ViewChanges, ViewAll}) {
        const auto job = Job();
        const auto rows = Analyse(job, view);
        // The last argument comes back as FromJobList, true here and false in the next test, so
        // both values make the trip.
        const TPlan plan = MakePlan(*rows, *job, true);
        const std::string text = PlanText(plan);
        const TResult<TPlan> read = ParsePlan(text);
        ASSERT_TRUE(read) << read.Error().Message();
        EXPECT_EQ(read->JobName, "Docs");
        EXPECT_TRUE(read->FromJobList);
        EXPECT_EQ(read->LeftRoot, t.Path("L"));
        EXPECT_EQ(read->RightRoot, t.Path("R"));
        EXPECT_EQ(read->Rows.size(), plan.Rows.size());

        std::string before, after;
        Describe(*rows, before);
        // The second tree is built from the parsed plan and the job, without the scan. Equal text
        // thus means that the plan holds, or lets one derive, everything Describe prints.
        Describe(*BuildPlanRows(*read, *job), after);
        EXPECT_EQ(after, before) << text;
        // The text shows no terminal command, yet reads back as the same bytes.
        EXPECT_EQ(text.find('\x7f'), std::string::npos);
        EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos);
        // The doubled backslash looks for the escape as six characters in the text, not for the
        // control character itself.
        EXPECT_NE(text.find("del\\u007f and \\u009b csi"), std::string::npos);
        // The name's bytes in hexadecimal: 626164 is "bad", ff the byte that is not UTF-8, 20 the
        // space and 6e616d65 "name".
        EXPECT_NE(text.find("\"pathBytes\":\"626164ff206e616d65\""), std::string::npos);
    }
}

TEST_F(PlanFile, EditedActionsAndTheJobsSettingsReadBack) {
    MakeSides();
    auto job = Job();
    // The job's setting for keeping older files; the plan carries it as KeepPrevious.
    job->SaveOldFile = 1;
    const auto rows = Analyse(job);
    TPlan plan = MakePlan(*rows, *job, false);
    // Edits the plan and not the tree, so what is built afterwards can have the new actions only
    // from the plan's text.
    for (TPlanRow& row : plan.Rows)
        if (row.Code == LeftNewer)
            row.Action = RightToLeft; // as a click on "L attri" does
        else if (row.Code == RightOnly)
            row.Action = NoCopy;
    const TResult<TPlan> read = ParsePlan(PlanText(plan));
    ASSERT_TRUE(read) << read.Error().Message();
    EXPECT_FALSE(read->FromJobList);
    EXPECT_TRUE(read->KeepPrevious);
    const auto built = BuildPlanRows(*read, *job);
    const TItemData& deep = Find(*built, "sub/deep/new.txt");
    EXPECT_EQ(deep.Direction, RightToLeft);
    // Only Action was edited, so images that fit the new direction must have been worked out from
    // it and not carried over from the analysis.
    EXPECT_EQ(deep.LeftImage, ImgMoveLeft);
    EXPECT_EQ(deep.RightImage, ImgCanMoveRight);
    const TItemData& ronly = Find(*built, "ronly.txt");
    EXPECT_EQ(ronly.Direction, NoCopy);
    EXPECT_EQ(ronly.DirectionImage, ImgDontMove);
}

TEST_F(PlanFile, PairedNamesDifferingInLetterCaseKeepEachSidesPath) {
    // Filled in by hand: no file exists and no analysis runs, as the paths and identities in the
    // plan are all that is needed.
    TPlan plan;
    plan.LeftRoot = t.Path("L");
    plan.RightRoot = t.Path("R");
    TPlanRow row;
    row.Path = "Sub/A.txt";
    row.LeftPath = "Sub/A.txt";
    row.RightPath = "sub/a.txt";
    row.Code = LeftNewer;
    row.Action = LeftToRight;
    row.LeftIdentity = {1, 2, 3};
    row.RightIdentity = {4, 5, 6};
    plan.Rows.push_back(row);
    const std::string text = PlanText(plan);
    // A side's path is written only where it differs from the row's path. The left one is the same
    // and is left out, and reading has to fill it in again.
    EXPECT_NE(text.find("\"rightPath\":\"sub/a.txt\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\"leftPath\""), std::string::npos) << text;
    const TResult<TPlan> read = ParsePlan(text);
    ASSERT_TRUE(read) << read.Error().Message();
    // The job is made from the plan itself, so a plan can be turned into rows without a saved job.
    const auto built = BuildPlanRows(*read, *PlanAdHocJob(*read));
    // The tree follows the row's path: the folder "Sub" first, then "A.txt" in it, although the
    // right side spells both differently.
    const TItemData& d = built->children.at(0)->children.at(0)->data;
    EXPECT_EQ(d.LeftPath, t.Path("L/Sub/A.txt"));
    EXPECT_EQ(d.RightPath, t.Path("R/sub/a.txt"));
}

// A plan that is good, then one change that makes it refused: the message says why and names
// the row.
TEST_F(PlanFile, EveryFaultOfAPlanIsNamed) {
    // The time is a string because 1600000000000000000 lies beyond 2^53, where a reader that keeps
    // numbers as doubles loses digits.
    const std::string id = R"({"size":1,"mtimeNs":"1600000000000000000","stamp":"00000000000000ab"})";
    // Puts a good row "ok.txt" first, so that the row under test is row 2 in the messages, which
    // count from 1. An empty `row` leaves a plan with the good one alone.
    const auto plan = [&](const std::string& direction, const std::string& row) {
        return R"({"format":"velmora-plan","version":1,"leftRoot":"/l","rightRoot":"/r","direction":")" +
               direction +
               R"(","keepPrevious":false,"rows":[{"path":"ok.txt","code":4,"action":"none","left":)" + id +
               R"(,"right":)" + id + "}" + (row.empty() ? "" : "," + row) + "]}";
    };
    // Sets to null the side that the code says has no file, so path, code or action is the only
    // fault. Cases whose sides contradict the code write their JSON out in full. The path goes in
    // unescaped and must need no escaping.
    const auto row = [&](const std::string& path, int code, const std::string& action) {
        return R"({"path":")" + path + R"(","code":)" + std::to_string(code) + R"(,"action":")" + action +
               R"(","left":)" + (code == RightOnly ? "null" : id) + R"(,"right":)" +
               (code == LeftOnly ? "null" : id) + "}";
    };
    // Both helpers must first yield plans that are accepted; otherwise the refusals below could
    // come from the helpers and not from the changed part. The second plan also shows that "none"
    // is allowed in a one-way plan.
    ASSERT_TRUE(ParsePlan(plan("two-way", row("a/b.txt", 3, "right to left"))));
    ASSERT_TRUE(ParsePlan(plan("left to right", row("a/b.txt", 2, "none"))));

    // Path rules hold for the decoded bytes and for every path in a row: "2e2e2f78" is "../x" and
    // is refused like the plain spelling, "610062" is an "a", a NUL and a "b", and leftPath and
    // moveFrom are checked as well.
    const struct {
        // Codes limit which sides may be empty: 1 and 2 allow one side only, 4 needs both, 5 needs
        // at least one. With code 6 and no left file, it is the copy from the left that is
        // refused. Choice 32 goes with moveFrom and is valid only for a file on one side that is
        // copied to the other.
        std::string text;
        // Only a part of the message, looked for anywhere in it, so the JSON reader's own words
        // may follow "it is not JSON: ".
        std::string error;
    } cases[] = {
        {"[1]", "it is not a Velmora plan (its \"format\" is not \"velmora-plan\")"},
        {"{", "it is not JSON: "},
        {R"({"format":"velmora-plan","version":2})", "its version is 2, and this program reads version 1"},
        {plan("sideways", ""), "its direction is not \"two-way\", \"right to left\" or \"left to right\""},
        {plan("two-way", row("/etc/passwd", 4, "left to right")),
         "row 2 (\"/etc/passwd\"): its path is absolute"},
        {plan("two-way", row("a//b", 4, "none")), "row 2 (\"a//b\"): its path has an empty component"},
        {plan("two-way", row("a/", 4, "none")), "row 2 (\"a/\"): its path has an empty component"},
        {plan("two-way", row("", 4, "none")), "row 2 (\"\"): its path is empty"},
        {plan("two-way", row("a/./b", 4, "none")), "row 2 (\"a/./b\"): its path has a \".\" component"},
        {plan("two-way", row("../x", 4, "none")), "row 2 (\"../x\"): its path has a \"..\" component"},
        {plan("two-way", row("a/__Save__/b", 4, "none")),
         "row 2 (\"a/__Save__/b\"): its path passes through \"__Save__\""},
        {plan("two-way", row("__FileSync__", 4, "none")),
         "row 2 (\"__FileSync__\"): its path passes through \"__FileSync__\""},
        {plan("two-way",
              R"({"pathBytes":"2e2e2f78","code":4,"action":"none","left":)" + id + R"(,"right":)" + id + "}"),
         "row 2 (\"../x\"): its path has a \"..\" component"},
        {plan("two-way",
              R"({"pathBytes":"610062","code":4,"action":"none","left":)" + id + R"(,"right":)" + id + "}"),
         "its path holds a NUL byte"},
        {plan("two-way", R"({"path":"a","leftPath":"../a","code":4,"action":"none","left":)" + id +
                             R"(,"right":)" + id + "}"),
         "row 2 (\"a\"): its left side: its path has a \"..\" component"},
        {plan("two-way", row("a", 1, "right to left")),
         "row 2 (\"a\"): \"right to left\" copies from the right side, which has no file"},
        {plan("two-way", row("a", 2, "left to right")),
         "row 2 (\"a\"): \"left to right\" copies from the left side, which has no file"},
        {plan("two-way", row("a", 0, "left to right")),
         "row 2 (\"a\"): its sides are the same, so its action can only be \"none\""},
        {plan("left to right", row("a", 3, "right to left")),
         "row 2 (\"a\"): \"right to left\" goes against the job's direction \"left to right\""},
        {plan("right to left", row("a", 4, "left to right")),
         "row 2 (\"a\"): \"left to right\" goes against the job's direction \"right to left\""},
        {plan("two-way", row("a", 4, "sideways")),
         "row 2 (\"a\"): its action is not \"none\", \"right to left\" or \"left to right\""},
        {plan("two-way", row("a", 11, "none")), "row 2 (\"a\"): its code 11 is not one of 0 to 10"},
        {plan("two-way", R"({"path":"a","code":6,"action":"left to right","left":null,"right":)" + id + "}"),
         "row 2 (\"a\"): \"left to right\" copies from the left side, which has no file"},
        {plan("two-way", R"({"path":"a","code":5,"action":"none","left":null,"right":null})"),
         "row 2 (\"a\"): neither side has a file, which code 5 does not allow"},
        {plan("two-way",
              R"({"path":"a","code":4,"action":"none","choice":3,"left":)" + id + R"(,"right":)" + id + "}"),
         "row 2 (\"a\"): its choice 3 is not a valid choice"},
        {plan("two-way", R"({"path":"a","code":1,"action":"left to right","choice":32,"left":)" + id +
                             R"(,"right":null})"),
         "row 2 (\"a\"): \"moveFrom\" is missing"},
        {plan("two-way", R"({"path":"a","code":1,"action":"left to right","choice":32,"moveFrom":"../b",)"
                         R"("moveFromSide":)" +
                             id + R"(,"left":)" + id + R"(,"right":null})"),
         "row 2 (\"a\"): its move: its path has a \"..\" component"},
        {plan("two-way", R"({"path":"a","code":3,"action":"left to right","choice":32,"moveFrom":"b",)"
                         R"("moveFromSide":)" +
                             id + R"(,"left":)" + id + R"(,"right":)" + id + "}"),
         "row 2 (\"a\"): only a file on one side, copied to the other, can be carried over as a move"},
        {plan("two-way", R"({"path":"a","code":1,"action":"none","left":)" + id + R"(,"right":)" + id + "}"),
         "row 2 (\"a\"): its right side has a file, which code 1 does not allow"},
        {plan("two-way", R"({"path":"a","code":4,"action":"none","left":)" + id + R"(,"right":null})"),
         "row 2 (\"a\"): its right side has no file, which code 4 does not allow"},
        {plan("two-way", R"({"path":"a","code":4,"action":"none","left":)" + id +
                             R"(,"right":{"size":1,"mtimeNs":"1","stamp":"0000000000000000"}})"),
         "row 2 (\"a\"): \"stamp\" is 0, which identifies no file"},
        {plan("two-way", R"({"path":"a","code":4,"action":"none","left":)" + id +
                             R"(,"right":{"size":1,"mtimeNs":1,"stamp":"00000000000000ab"}})"),
         "row 2 (\"a\"): \"mtimeNs\" is missing or not a string"},
        {plan("two-way", row("ok.txt", 4, "none")), "row 2 (\"ok.txt\"): its path appears twice"},
        {plan("two-way", row("ok.txt/x", 4, "none")),
         "row 2 (\"ok.txt/x\"): it lies below the file row \"ok.txt\""},
    };
    for (const auto& c : cases) {
        const TResult<TPlan> read = ParsePlan(c.text);
        // Stops here if the plan was accepted, since there would be no error to read on the next
        // line.
        ASSERT_FALSE(read) << c.text;
        EXPECT_NE(read.Error().Text.find(c.error), std::string::npos)
            << read.Error().Text << "\n  wanted: " << c.error;
    }
}

TEST_F(PlanFile, APlanOfAJobFitsOnlyWhileTheJobHasTheSameFoldersAndDirection) {
    auto job = Job();
    // An empty tree is enough, as only the folders and the direction are compared. The plan keeps
    // them as they were, so the changes to the job below do not reach it.
    TPlan plan = MakePlan(TItemNode{}, *job, true);
    EXPECT_TRUE(PlanFitsJob(plan, *job));
    job->LFolder.FolerAllName = t.Path("L") + "/"; // the same folder
    EXPECT_TRUE(PlanFitsJob(plan, *job));
    job->LFolder.FolerAllName = t.Path("Other");
    EXPECT_EQ(PlanFitsJob(plan, *job).Error().Text,
              "the job's left folder is now " + t.Path("Other") + ", the plan's is " + t.Path("L"));
    // A new job has the first folders again, so the direction is the only thing that differs.
    job = Job(LeftToRight);
    EXPECT_EQ(PlanFitsJob(plan, *job).Error().Text,
              "the job's direction is now \"left to right\", the plan's is \"two-way\"");
}

TEST_F(PlanFile, SavingReplacesTheFileInOneStepForItsOwnerOnly) {
    MakeSides();
    const auto job = Job();
    // The row tree is destroyed at the end of this statement, so the plan must own the rows it is
    // saved from later.
    const TPlan plan = MakePlan(*Analyse(job), *job, true);
    const std::string path = t.Path("plan.json");
    // An older plan that others may read is already there, so the test sees both that the content
    // is replaced and that the old mode is not taken over.
    t.File("plan.json", "old", TTempTree::kDefaultTime, 0644);
    const TStatus saved = SavePlan(path, plan);
    ASSERT_TRUE(saved) << saved.Error().Message();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Nothing but the plan stands beside the two sides, so saving left no temporary file behind.
    EXPECT_EQ(t.Names(), (std::set<std::string>{"L", "R", "plan.json"}));
    const TResult<TPlan> read = LoadPlan(path);
    ASSERT_TRUE(read) << read.Error().Message();
    EXPECT_EQ(read->Rows.size(), plan.Rows.size());

    // Saving does not create missing folders; the error code and the system's own text for it come
    // back.
    const TStatus unsaved = SavePlan(t.Path("no/such/folder/plan.json"), plan);
    ASSERT_FALSE(unsaved);
    EXPECT_EQ(unsaved.Error().Errno, ENOENT);
    EXPECT_EQ(unsaved.Error().Message(), std::strerror(ENOENT));
    const TResult<TPlan> none = LoadPlan(t.Path("none.json"));
    ASSERT_FALSE(none);
    // Loading has its own words for a missing file where saving gives the system's, but Errno is
    // ENOENT in both, so callers should test the code and not the text.
    EXPECT_EQ(none.Error().Message(), "there is no such file");
    EXPECT_EQ(none.Error().Errno, ENOENT);
}

} // namespace
} // namespace velmora
