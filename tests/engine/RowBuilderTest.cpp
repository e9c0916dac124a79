// SPDX-License-Identifier: GPL-3.0-or-later
// Row building: views, one-way jobs, default actions.
#include "engine/URowBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace velmora {
namespace {

// Result rows built in memory over scan nodes that live as long as the fixture.
class RowFixture : public ::testing::Test {
protected:
    // Rows keep raw pointers to elements of scans_, so the vector must not reallocate while a test
    // runs. The reserve holds for up to 200 Scan calls in one test; one more could move the nodes
    // and leave every LeftNode and RightNode dangling.
    void SetUp() override { scans_.reserve(200); }

    // Every node hangs directly off scanRoot_, however deep its row sits in the result tree.
    const TFileAttri* Scan(const std::string& name, std::int32_t time, bool folder) {
        TFileAttri n;
        n.Name = name;
        n.Time = time;
        n.IsFolder = folder;
        n.Size = folder ? 0 : 7;
        n.Parent = &scanRoot_;
        scans_.push_back(std::move(n));
        return &scans_.back();
    }
    // A file row with the given code under parent, counted into every row given.
    TFileAttri& FileRow(TFileAttri& parent, const std::string& name, std::int32_t code) {
        TFileAttri row;
        row.Code = code;
        // The code decides which sides exist: LeftOnly leaves RightNode unset and RightOnly leaves
        // LeftNode unset. Both sides get time 10 even for RightNewer and LeftNewer, so
        // expectations rest on the code and not on the times.
        if (code != RightOnly)
            row.LeftNode = Scan(name, 10, false);
        if (code != LeftOnly)
            row.RightNode = Scan(name, 10, false);
        parent.AddChild(std::move(row));
        // The reference is to the stored child, since the local row has been moved from. The tests
        // finish filling a folder before adding its next sibling, so none relies on a reference
        // outliving a later AddChild on the same parent.
        return parent.Children.back();
    }
    // Both sides are present whatever the code, so a RightOnly folder made here still has a left
    // node.
    TFileAttri& FolderRow(TFileAttri& parent, const std::string& name, std::int32_t code) {
        TFileAttri row;
        row.Code = code;
        row.RowIsFolder = 1;
        row.LeftNode = Scan(name, 10, true);
        row.RightNode = Scan(name, 10, true);
        parent.AddChild(std::move(row));
        return parent.Children.back();
    }
    // Recomputes totals bottom-up from the file rows; a folder's own code adds nothing. It has to
    // run once the tree is complete. For "same", c1 and c3 give LeftChanges 2, c2 and c4 give
    // RightChanges 2, and FileCount is 5.
    static void Count(TFileAttri& row) {
        row.FileCount = row.LeftChanges = row.RightChanges = 0;
        for (auto& c : row.Children) {
            if (c.RowIsFolder) {
                Count(c);
                row.FileCount += c.FileCount;
                row.LeftChanges += c.LeftChanges;
                row.RightChanges += c.RightChanges;
            } else {
                ++row.FileCount;
                row.LeftChanges += c.Code == LeftOnly || c.Code == RightNewer;
                row.RightChanges += c.Code == RightOnly || c.Code == LeftNewer;
            }
        }
    }

    // Prints the rows below node, not node itself, one space deeper per level. A folder ends in
    // "/", a file row shows code>direction, so one string comparison covers order, nesting, code
    // and action.
    static std::string Show(const TItemNode& node, const std::string& indent = "") {
        std::string out;
        for (const auto& c : node.children) {
            const TItemData& d = c->data;
            out += indent + d.Name +
                   (d.Kind ? "/" : " " + std::to_string(d.Code) + ">" + std::to_string(d.Direction));
            out += "\n" + Show(*c, indent + " ");
        }
        return out;
    }

    // Starts from a fresh root each time, so calls with different views or directions don't affect
    // each other.
    std::string Build(int view, std::int32_t direction = 0) {
        TItemNode root;
        TRowBuildOptions o;
        o.View = view;
        o.SyncDirection = direction;
        BuildRows(root, result_, o);
        return Show(root);
    }

    // same/ (equal folder times) holding one change per code, and a folder of unchanged files
    void MakeMixedResult() {
        // The digit in each name equals the numeric code Show prints, so c3 appears as "c3 3>1".
        TFileAttri& same = FolderRow(result_, "same", Same);
        FileRow(same, "c0", Same);
        FileRow(same, "c1", LeftOnly);
        FileRow(same, "c2", RightOnly);
        FileRow(same, "c3", RightNewer);
        FileRow(same, "c4", LeftNewer);
        // The folder's own code says changed while its only file is unchanged: it must stay out of
        // the Changes view.
        TFileAttri& quiet = FolderRow(result_, "quiet", LeftNewer);
        FileRow(quiet, "q", Same);
        // Has no file below it, so it appears in neither view despite its code.
        FolderRow(result_, "empty", RightOnly);
        FileRow(result_, "top", RightOnly);
        Count(result_);
    }

    // Members are destroyed in reverse order, so the rows go first, then the scan nodes they point
    // to, then the parent of those nodes.
    TFileAttri scanRoot_;
    std::vector<TFileAttri> scans_;
    TFileAttri result_;
};

TEST_F(RowFixture, ViewsOfATwoWayJob) {
    MakeMixedResult();
    // A folder whose two sides have equal times still shows the changes below it.
    EXPECT_EQ(Build(ViewChanges), "same/\n c1 1>2\n c2 2>1\n c3 3>1\n c4 4>2\ntop 2>1\n");
    EXPECT_EQ(Build(ViewAll),
              "same/\n c0 0>0\n c1 1>2\n c2 2>1\n c3 3>1\n c4 4>2\nquiet/\n q 0>0\ntop 2>1\n");
}

TEST_F(RowFixture, OneWayJobsKeepTheCopiesOfTheirDirection) {
    MakeMixedResult();
    EXPECT_EQ(Build(ViewChanges, 2), "same/\n c1 1>2\n c4 4>2\n");
    // Even the All view drops rows that would copy the other way (c2, c3, top), while unchanged
    // files stay.
    EXPECT_EQ(Build(ViewAll, 2), "same/\n c0 0>0\n c1 1>2\n c4 4>2\nquiet/\n q 0>0\n");
    EXPECT_EQ(Build(ViewChanges, 1), "same/\n c2 2>1\n c3 3>1\ntop 2>1\n");
}

TEST_F(RowFixture, AddingTheAllViewsRowsKeepsTheChangesRowsAndTheirActions) {
    MakeMixedResult();
    for (std::int32_t direction : {0, 1, 2}) {
        SCOPED_TRACE(direction);
        TItemNode root;
        TRowBuildOptions o;
        o.View = ViewChanges;
        o.SyncDirection = direction;
        BuildRows(root, result_, o);
        // A choice made on a row of the Changes view, and the row itself, survive.
        TItemNode* first = root.children.empty() ? nullptr : root.children.front().get();
        TItemNode* chosen = first && !first->children.empty() ? first->children.front().get() : nullptr;
        if (chosen != nullptr)
            chosen->data.Direction = NoCopy;
        // o.View is still ViewChanges; the call itself brings in the missing rows, such as c0 and
        // quiet.
        AddAllViewRows(root, result_, o);
        std::string expected = Build(ViewAll, direction);
        if (chosen != nullptr) {
            const std::string was = chosen->data.Name + " " + std::to_string(chosen->data.Code) + ">";
            const std::size_t at = expected.find(was);
            ASSERT_NE(at, std::string::npos);
            // Replaces the one-digit direction after ">" with 0, the printed form of NoCopy. For
            // direction 0 the chosen row is c1, so "c1 1>2" becomes "c1 1>0".
            expected.replace(at + was.size(), 1, "0");
        }
        EXPECT_EQ(Show(root), expected);
        if (chosen != nullptr) {
            // Compares addresses, not just text: rows rebuilt with equal content would pass the
            // string check but break pointers held to them.
            EXPECT_EQ(root.children.front().get(), first);
            const auto& below = first->children;
            EXPECT_TRUE(std::any_of(below.begin(), below.end(),
                                    [chosen](const auto& c) { return c.get() == chosen; }));
            EXPECT_EQ(chosen->parent, first);
        }
    }
}

TEST_F(RowFixture, OneWayJobLeavesOutFoldersWithNothingItsWay) {
    TFileAttri& only = FolderRow(result_, "only-right", Same);
    FileRow(only, "r", RightOnly);
    TFileAttri& outer = FolderRow(result_, "outer", Same);
    // outer has no file of its own, so it is kept for direction 1 only because of the change two
    // levels down.
    TFileAttri& inner = FolderRow(outer, "inner", Same);
    FileRow(inner, "r2", RightNewer);
    Count(result_);
    EXPECT_EQ(Build(ViewChanges, 2), "");
    EXPECT_EQ(Build(ViewChanges, 1), "only-right/\n r 2>1\nouter/\n inner/\n  r2 3>1\n");
}

TEST_F(RowFixture, FileRowsCarryTheirSidesAndDefaultAction) {
    FileRow(result_, "a.txt", LeftOnly);
    Count(result_);
    TItemNode root;
    int added = 0;
    TRowBuildOptions o;
    o.FileRowAdded = [&] { ++added; };
    // The return value counts file rows, and the callback runs once for each.
    EXPECT_EQ(BuildRows(root, result_, o), 1);
    EXPECT_EQ(added, 1);
    const TItemData& d = root.children.at(0)->data;
    EXPECT_EQ(d.IconIndex, ImgDocument);
    EXPECT_EQ(d.LeftTime, 10);
    EXPECT_EQ(d.LeftSize, 7);
    // LeftOnly has no right node, so the right side holds the markers for a missing file: time -1,
    // all attribute bits set, empty path.
    EXPECT_EQ(d.RightTime, -1);
    EXPECT_EQ(d.RightAttr, 0xFFFFFFFFu);
    EXPECT_EQ(d.RightPath, "");
    EXPECT_EQ(d.LeftPath, "a.txt"); // the scan root's prefix is empty here
    EXPECT_EQ(d.Direction, LeftToRight);
    EXPECT_EQ(d.LeftImage, ImgCantMove);
    EXPECT_EQ(d.RightImage, ImgMoveRight);
    EXPECT_EQ(d.DirectionImage, ImgCanMove);

    // Without this callback the icon was ImgDocument. The 4 for other names would show up if
    // something other than the bare file name were passed.
    o.FileTypeIcon = [](const std::string& name) { return name == "a.txt" ? 30 : 4; };
    TItemNode again;
    BuildRows(again, result_, o);
    EXPECT_EQ(again.children.at(0)->data.IconIndex, 30);
}

TEST_F(RowFixture, FolderRowsAndTheRootRow) {
    MakeMixedResult();
    TItemNode root;
    TSyncTask job;
    job.SyncName = "Docs";
    // Fills in the root row's own data and drops old children, so it comes before BuildRows, which
    // must leave that data intact.
    ResetTree(root, job);
    BuildRows(root, result_, {});
    EXPECT_EQ(root.data.Kind, 1);
    EXPECT_EQ(root.data.Name, "Docs");
    EXPECT_EQ(root.data.IconIndex, ImgCanMove);
    EXPECT_EQ(root.data.LeftImage, ImgFolderLeft);
    EXPECT_EQ(root.data.RightImage, ImgFolderRight);
    EXPECT_EQ(root.data.DirectionImage, ImgCanMove);
    const TItemData& folder = root.children.at(0)->data;
    EXPECT_EQ(folder.Kind, 1);
    EXPECT_EQ(folder.Code, 0);
    EXPECT_EQ(folder.Direction, 0);
    EXPECT_EQ(folder.IconIndex, ImgFolder);
    EXPECT_EQ(folder.LeftChanges, 2);
    EXPECT_EQ(folder.RightChanges, 2);
    EXPECT_EQ(folder.LeftPath, "");
    ResetTree(root, job);
    EXPECT_TRUE(root.children.empty());
}

TEST_F(RowFixture, StopsWhenTheFlagIsUp) {
    MakeMixedResult();
    // Raised before the build starts, so not even the first folder row may be added.
    std::atomic<bool> cancelled{true};
    TItemNode root;
    TRowBuildOptions o;
    o.Cancelled = &cancelled;
    EXPECT_EQ(BuildRows(root, result_, o), 0);
    EXPECT_TRUE(root.children.empty());
}

TEST_F(RowFixture, AnEmptyFolderOfTheRecordIsARowOfItsOwnInEveryView) {
    // "made": an empty folder made on the left since the last run, to be made on the right; "gone":
    // one removed on the left, to be removed on the right. Each is a file row with a folder's icon.
    TFileAttri& sub = FolderRow(result_, "sub", Same);
    FileRow(sub, "a.txt", LeftOnly);
    // Built by hand because FolderRow sets both sides and no Choice, while these rows exist on one
    // side only.
    TFileAttri made;
    made.RowIsFolder = 1;
    made.Code = LeftOnly;
    made.Choice = ChoiceEmptyFolder;
    made.LeftNode = Scan("made", 10, true);
    result_.AddChild(std::move(made));
    TFileAttri gone;
    gone.RowIsFolder = 1;
    gone.Code = DeleteOnRight;
    gone.Choice = ChoiceEmptyFolder;
    gone.RightNode = Scan("gone", 10, true);
    result_.AddChild(std::move(gone));
    Count(result_);
    // Count treats both rows as childless folders and adds nothing for them, so the root's totals
    // are raised by hand, one for each.
    ++result_.LeftChanges;
    ++result_.RightChanges;

    EXPECT_EQ(Build(ViewChanges), "sub/\n a.txt 1>2\nmade 1>2\ngone 9>2\n");
    TItemNode root;
    TRowBuildOptions o;
    BuildRows(root, result_, o);
    EXPECT_EQ(root.children[1]->data.Kind, TRowKind::FileRow);
    EXPECT_EQ(root.children[1]->data.IconIndex, ImgFolder);
    // made and gone are already in the tree from the Changes view; adding them again would make
    // the text differ from a direct All build.
    AddAllViewRows(root, result_, o);
    EXPECT_EQ(Show(root), Build(ViewAll)) << "each row once";
}

} // namespace
} // namespace velmora
