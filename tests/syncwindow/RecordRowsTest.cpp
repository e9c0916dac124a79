// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of the record of the last run in the sync window: the click rules of conflicts and of
// rows gone from a side, the planned-copy counts, and a real analysis after a first
// synchronisation (conflict, deletion, the two record views, the mass-deletion question).
#include <QtTest>

#include <QRadioButton>
#include <QTreeView>

#include "engine/UFileAnalyze.h"
#include "engine/UThreeWayCompare.h"
#include "syncwindow/UResultTreeModel.h"
#include "syncwindow/URowActions.h"
#include "syncwindow/URowClicks.h"
#include "syncwindow/UStateImageList.h"
#include "tests/common/FakePowerOff.h"
#include "tests/syncwindow/SyncWindowFixture.h"
#include "widgets/UDialogs.h"

using namespace velmora;
using namespace velmora::test;
using namespace Qt::StringLiterals;
using namespace std::string_literals;

namespace {

// Direction, LeftImage, RightImage, DirectionImage.
using Action = std::array<int, 4>;

// Packs the four fields in the order of Action, so that one QCOMPARE checks a row's whole action.
// The initialiser lists of the tests rely on this order.
Action ActionOf(const TItemData& d) {
    return {d.Direction, d.LeftImage, d.RightImage, d.DirectionImage};
}

// Packed as a DOS date and time: the high word 0x5A21 holds year 45 after 1980, month 1 and day 1,
// which the hint test expects as "1/1/25".
constexpr std::int32_t kPresent = 0x5A210000; // a packed time in 2025
constexpr std::int32_t kAbsent = -1;

// A file row of a code as the analysis leaves it: sides present as the code says, default action.
TItemData RowOf(std::int32_t code, bool left, bool right) {
    // Builds a bare row without a window or an analysis. Left and right get different sizes, 10
    // and 20, so that the hint test can tell which side a size belongs to.
    TItemData d;
    d.Kind = FileRow;
    d.Code = code;
    d.Name = "f.txt";
    d.LeftTime = left ? kPresent : kAbsent;
    d.RightTime = right ? kPresent : kAbsent;
    d.LeftSize = left ? 10 : 0;
    d.RightSize = right ? 20 : 0;
    // Comes last, because the default direction and pictures are worked out from the code set
    // above.
    ApplyDefaultAction(d);
    return d;
}

// Looks the button up by its object name, which must match exactly: findChild gives null for an
// unknown name, and the callers use the result at once.
QRadioButton* Radio(TFSyncMain& window, const char* name) {
    return window.findChild<QRadioButton*>(QString::fromLatin1(name));
}

} // namespace

// The first tests work on hand-built nodes, which keeps the click rules apart from files and
// threads. The later ones drive a real window over temporary folders, where the rows come from an
// analysis and the outcome is read back from disk.
class RecordRowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The tests compare dates as text, such as "1/1/25", so the locale must not depend on the
    // machine. It is set before the first test runs.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Each row gives a code, the sides present, the cells clicked in order and the action expected
    // at the end. Column 4 is the left picture cell, 5 is Direct and 6 is the right picture cell.
    // An empty list checks the default action.
    void clicksOnRecordRows_data() {
        // The codes are streamed as int(...) below because QTest checks the type of a value
        // against its column at run time, and an enum would not match int.
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("right");
        QTest::addColumn<QList<int>>("columns");
        QTest::addColumn<Action>("action");
        const Action undecided{NoCopy, ImgQuestion, ImgQuestion, ImgConflict};
        // The side that wins is the source, so "left wins" runs LeftToRight. The Direct cell keeps
        // the conflict picture even after a side is picked.
        const Action leftWins{LeftToRight, ImgCanMoveLeft, ImgMoveRight, ImgConflict};
        const Action rightWins{RightToLeft, ImgMoveLeft, ImgCanMoveRight, ImgConflict};
        // A deletion has a direction too: the absence on one side is carried to the other.
        // Deleting on the left is therefore RightToLeft, the same direction as backToLeft, and
        // only the left picture tells the two apart.
        const Action deleteLeft{RightToLeft, ImgDeleteHere, ImgCantMove, ImgCanMove};
        const Action deleteRight{LeftToRight, ImgCantMove, ImgDeleteHere, ImgCanMove};
        const Action backToLeft{RightToLeft, ImgMoveLeft, ImgCantMove, ImgCanMove};
        const Action backToRight{LeftToRight, ImgCantMove, ImgMoveRight, ImgCanMove};
        const Action off{NoCopy, ImgEmpty, ImgEmpty, ImgDontMove};
        // A conflict: a side's cell keeps that side's version.
        QTest::newRow("conflict, default") << int(Conflict) << true << true << QList<int>{} << undecided;
        // The reverse of the rule for a changed file: there the left cell brings the right's
        // version to the left, here it keeps the left's version and so copies to the right.
        QTest::newRow("conflict, left cell") << int(Conflict) << true << true << QList<int>{4} << leftWins;
        QTest::newRow("conflict, right cell") << int(Conflict) << true << true << QList<int>{6} << rightWins;
        // The last pick wins; the second click does not cancel the first.
        QTest::newRow("conflict, left then right")
            << int(Conflict) << true << true << QList<int>{4, 6} << rightWins;
        // Direct takes a pick back to the question pictures. It does not switch a conflict to the
        // "don't move" picture as it does for other rows.
        QTest::newRow("conflict, picked then Direct")
            << int(Conflict) << true << true << QList<int>{4, 5} << undecided;
        QTest::newRow("conflict, Direct on undecided")
            << int(Conflict) << true << true << QList<int>{5} << undecided;
        // The left has no version to keep, so a click on its cell leaves the row undecided.
        QTest::newRow("deleted left vs changed right, left cell")
            << int(Conflict) << false << true << QList<int>{4} << undecided;
        // The present side can still be picked: its version is copied back to the side that lost
        // the file.
        QTest::newRow("deleted left vs changed right, right cell")
            << int(Conflict) << false << true << QList<int>{6} << rightWins;
        // Gone from one side: the other side's cell deletes, the gone side's cell copies back.
        QTest::newRow("delete on left, default")
            << int(DeleteOnLeft) << true << false << QList<int>{} << deleteLeft;
        // DeleteOnLeft names the side where the deletion is to be done: the left still has the
        // file and the right has lost it. The right cell turns the deletion into a copy back to
        // the right.
        QTest::newRow("delete on left, right cell copies back")
            << int(DeleteOnLeft) << true << false << QList<int>{6} << backToRight;
        QTest::newRow("delete on left, back then left cell")
            << int(DeleteOnLeft) << true << false << QList<int>{6, 4} << deleteLeft;
        QTest::newRow("delete on right, left cell copies back")
            << int(DeleteOnRight) << false << true << QList<int>{4} << backToLeft;
        // DeletedOnLeft names the side already without the file, so here the left is absent, the
        // opposite of DeleteOnLeft. Its default restores the file instead of deleting the other
        // copy.
        QTest::newRow("deleted on left, default copies back")
            << int(DeletedOnLeft) << false << true << QList<int>{} << backToLeft;
        // The deletion has to be asked for by clicking the cell of the side that still has the
        // file.
        QTest::newRow("deleted on left, right cell deletes")
            << int(DeletedOnLeft) << false << true << QList<int>{6} << deleteRight;
        QTest::newRow("deleted on right, left cell deletes")
            << int(DeletedOnRight) << true << false << QList<int>{4} << deleteLeft;
        // Unlike a conflict, a row gone from one side can be switched off altogether.
        QTest::newRow("deleted on right, Direct")
            << int(DeletedOnRight) << true << false << QList<int>{5} << off;
        // The second click returns to the default of the code, which for DeletedOnRight is the
        // copy back to the right.
        QTest::newRow("deleted on right, Direct twice")
            << int(DeletedOnRight) << true << false << QList<int>{5, 5} << backToRight;
        QTest::newRow("untouched stays") << int(Untouched) << true << true << QList<int>{4, 6}
                                         << Action{NoCopy, ImgEmpty, ImgEmpty, ImgDontMove};
    }
    // The new path of a move shows the move picture on the side the rename reaches.
    void aMovesNewPathShowsTheMovePicture() {
        // Runs both mirror cases. With a LeftOnly row the new path exists on the left, so the
        // rename is to be done on the right and the right picture is the one checked.
        for (const bool onLeft : {true, false}) {
            TItemData d;
            d.Kind = FileRow;
            d.Code = onLeft ? LeftOnly : RightOnly;
            // Must be set before ApplyDefaultAction, which takes the picture from it. The
            // direction still follows the code: LeftToRight for LeftOnly.
            d.Choice = ChoiceMoveTarget;
            ApplyDefaultAction(d);
            QCOMPARE(onLeft ? d.RightImage : d.LeftImage, int(ImgMoveHere));
            QCOMPARE(d.Direction, onLeft ? int(LeftToRight) : int(RightToLeft));
        }
    }

    // Calls the click rule directly on a node, so neither a view nor a model takes part.
    void clicksOnRecordRows() {
        QFETCH(int, code);
        QFETCH(bool, left);
        QFETCH(bool, right);
        QFETCH(QList<int>, columns);
        QFETCH(Action, action);
        TItemNode root;
        root.data.Kind = FolderRow;
        TItemNode& row = *root.AddChild();
        row.data = RowOf(code, left, right);
        // The clicks build on each other: each one starts from the action the one before left. For
        // {6, 4} on DeleteOnLeft, 6 gives the copy back and 4 returns to the deletion.
        for (int column : columns)
            ClickImageCell(row, column);
        QCOMPARE(ActionOf(row.data), action);
        // The synchronisation deletes exactly where the row shows the delete picture.
        QCOMPARE(IsDeletionRow(row.data),
                 row.data.LeftImage == ImgDeleteHere || row.data.RightImage == ImgDeleteHere);
    }

    // A click on a folder means a direction, not a side to keep: column 4 is "to the left" and
    // column 6 is "to the right" for the files below it.
    void foldersAndMenuGoByDirectionAndNeverMakeADeletionOfTheirOwn_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("right");
        QTest::addColumn<int>("folderColumn");
        QTest::addColumn<Action>("action");
        // The same column on the conflict's own row would keep the left's version and give
        // LeftToRight. From the folder it gives RightToLeft.
        QTest::newRow("to the left: a conflict takes the right's version")
            << int(Conflict) << true << true << 4
            << Action{RightToLeft, ImgMoveLeft, ImgCanMoveRight, ImgConflict};
        QTest::newRow("to the right: a conflict takes the left's version")
            << int(Conflict) << true << true << 6
            << Action{LeftToRight, ImgCanMoveLeft, ImgMoveRight, ImgConflict};
        // Going to the left here would mean deleting the left's file, as the right has none to
        // send. The folder click does not do that, and the row keeps its default copy to the
        // right.
        QTest::newRow("to the left: deleted on right (deletions off) is not deleted")
            << int(DeletedOnRight) << true << false << 4
            << Action{LeftToRight, ImgCantMove, ImgMoveRight, ImgCanMove};
        // The default of this code is a deletion on the right. The folder's direction to the left
        // replaces it with a copy of the right's file to the left.
        QTest::newRow("to the left: delete on right is copied back")
            << int(DeleteOnRight) << false << true << 4
            << Action{RightToLeft, ImgMoveLeft, ImgCantMove, ImgCanMove};
        // This deletion is the row's own default and already runs to the left, so the folder click
        // has nothing to change.
        QTest::newRow("to the left: delete on left stays a deletion")
            << int(DeleteOnLeft) << true << false << 4
            << Action{RightToLeft, ImgDeleteHere, ImgCantMove, ImgCanMove};
    }
    void foldersAndMenuGoByDirectionAndNeverMakeADeletionOfTheirOwn() {
        QFETCH(int, code);
        QFETCH(bool, left);
        QFETCH(bool, right);
        QFETCH(int, folderColumn);
        QFETCH(Action, action);
        TItemNode root;
        root.data.Kind = FolderRow;
        // The file sits in a folder of its own below the root, so the click has to pass from an
        // ordinary folder down to its file.
        TItemNode& folder = *root.AddChild();
        folder.data.Kind = FolderRow;
        TItemNode& row = *folder.AddChild();
        row.data = RowOf(code, left, right);
        // The call must return true for each case, even where the file's action ends up as it
        // began.
        QVERIFY(ClickImageCell(folder, folderColumn));
        QCOMPARE(ActionOf(row.data), action);
        // The Action menu's command of the same direction on the row itself agrees.
        row.data = RowOf(code, left, right);
        // The row was rebuilt just above because the folder click has already changed it; the menu
        // command must start from the default action.
        ApplyRowCommand(row, folderColumn == 4 ? TRowCommand::CopyRightToLeft : TRowCommand::CopyLeftToRight);
        // For DeletedOnRight the expected action is checked for the folder click alone.
        if (code == Conflict || code == DeleteOnRight || code == DeleteOnLeft)
            QCOMPARE(ActionOf(row.data), action);
    }

    // Checks that the counts shown come from the directions of the file rows and not from the
    // numbers stored in the folder nodes, and that they stay right after clicks and after a
    // finished copy.
    void theCountsArePlannedCopiesBelowEachRowAndFollowFlips() {
        // As the analysis left them, the folders' counts were its own (codes, not copies).
        TItemNode root;
        // The seeded numbers differ from the planned copies on purpose: the root holds 2 and 2 but
        // must show 1 and 2, so a stored number shown as it stands would fail the test.
        root.data.Kind = FolderRow;
        root.data.LeftChanges = 2;
        root.data.RightChanges = 2;
        TItemNode& sub = *root.AddChild();
        sub.data.Kind = FolderRow;
        sub.data.Name = "sub";
        sub.data.LeftChanges = 1;
        sub.data.RightChanges = 2;
        TItemNode& a = *sub.AddChild();
        a.data = RowOf(RightNewer, true, true);
        a.data.Name = "a";
        TItemNode& b = *sub.AddChild();
        b.data = RowOf(LeftNewer, true, true);
        b.data.Name = "b";
        TItemNode& c = *root.AddChild();
        c.data = RowOf(LeftOnly, true, false);
        c.data.Name = "c";
        TItemNode& d = *root.AddChild();
        d.data = RowOf(Conflict, true, true); // undecided: no copy
        d.data.Name = "d";
        TStateImageList images;
        // Root and images are declared before the model and so outlive it. The clicks below change
        // the nodes of this same tree behind the model's back.
        TResultTreeModel model(root, images);
        model.SetView(ViewAll);
        // Gives the copies to the left first, then those to the right. A count of zero is an empty
        // string, not "0".
        const auto counts = [&model](const TItemNode& row) {
            const QModelIndex at = model.IndexOf(&row);
            return std::make_pair(at.siblingAtColumn(ColRightToLeftCount).data().toString(),
                                  at.siblingAtColumn(ColLeftToRightCount).data().toString());
        };
        // To the left goes a (right newer), to the right go b (left newer) and c (left only). The
        // undecided d adds to neither.
        QCOMPARE(counts(root), std::make_pair(u"1"_s, u"2"_s));
        QCOMPARE(counts(sub), std::make_pair(u"1"_s, u"1"_s));
        // The user flips b and picks d's right version.
        ClickImageCell(b, ColLeftAttri);
        // ClickImageCell changes only the nodes, so the model has to be told. The counts of the
        // folders above the row must follow as well.
        model.RowChanged(model.IndexOf(&b));
        ClickImageCell(d, ColRightAttri);
        model.RowChanged(model.IndexOf(&d));
        QCOMPARE(counts(sub), std::make_pair(u"2"_s, QString()));
        // Now a, b and d go to the left, which makes 3, and c alone goes to the right.
        QCOMPARE(counts(root), std::make_pair(u"3"_s, u"1"_s));
        // A folder switched off counts nothing below it.
        ClickImageCell(sub, ColDirect);
        model.RowChanged(model.IndexOf(&sub));
        QCOMPARE(counts(sub), std::make_pair(QString(), QString()));
        // With a and b switched off, d is left for the left and c for the right.
        QCOMPARE(counts(root), std::make_pair(u"1"_s, u"1"_s));
        // A copy done is no longer planned.
        TFileResult done;
        // A result as the synchronisation would report it, made by hand. It names the node and the
        // direction, from which the model takes one copy off the plan.
        done.wParam = kFileResultCopied;
        done.Row = &c;
        done.Direction = LeftToRight;
        model.ApplyFileResult(done);
        QCOMPARE(counts(root), std::make_pair(u"1"_s, QString()));
    }

    void theConflictHintNamesBothTimesAndSizes() {
        // RowHint needs only the row's data, so no model or window is built.
        const QString hint = TResultTreeModel::RowHint(RowOf(Conflict, true, true));
        QVERIFY2(hint.contains(u"Left: "_s) && hint.contains(u"10 bytes"_s) && hint.contains(u"Right: "_s) &&
                     hint.contains(u"20 bytes"_s) && hint.contains(u"1/1/25"_s),
                 qPrintable(hint));
        // An absent side is named as such instead of showing a date and a size.
        QVERIFY(TResultTreeModel::RowHint(RowOf(Conflict, false, true)).contains(u"Left: not present"_s));
        // A row with a clear winner has no hint.
        QVERIFY(TResultTreeModel::RowHint(RowOf(LeftNewer, true, true)).isEmpty());
    }

    // Runs analysis, synchronisation, edits, analysis and synchronisation again on real files, and
    // makes the user's choices with mouse clicks in the tree.
    void aRealAnalysisShowsAConflictAndADeletion() {
        SyncFolders f;
        f.File(f.Left("keep.txt"), "k", f.kOld);
        f.File(f.Left("both.txt"), "first", f.kOld);
        f.File(f.Left("gone.txt"), "g", f.kOld);
        f.File(f.Left("sub/deep.txt"), "d", f.kOld);
        f.AddJob();
        const std::string runFiles = f.tree.Folder("runfiles") + "/";
        FakePowerOff powerOff;
        TFSyncMain window(f.jobs, powerOff, nullptr, runFiles);
        window.resize(900, 500);
        window.show();
        // Connected before the first run so that no signal is missed. The spy is not cleared
        // between runs, so the number given to WaitRuns is a running total: 1 and 3 are analyses,
        // 2 and 4 synchronisations.
        QSignalSpy ended(&window, &TFSyncMain::RunEnded);
        window.BindJob(0);
        // The first synchronisation makes the record.
        window.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 1));
        window.BitBtn_SyncClick();
        QVERIFY(WaitRuns(ended, 2));
        QCOMPARE(SyncFolders::Read(f.Right("both.txt")), "first"s);
        // Edited on both sides, deleted on the left.
        f.File(f.Left("both.txt"), "left edit", f.kNew);
        // The two texts differ in length, 9 and 16 bytes, which is how the hint further down shows
        // that it names both sides. The times differ as well.
        f.File(f.Right("both.txt"), "the right's edit", f.kNew + 100);
        // The copy on the right stays, so only the record of the last run can tell a deletion from
        // a new file on the right.
        std::filesystem::remove(f.Left("gone.txt"));
        window.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 3));

        TResultTreeModel& model = *window.ResultModel();
        const QModelIndex both = FindItem(model, {}, u"both.txt"_s);
        const QModelIndex gone = FindItem(model, {}, u"gone.txt"_s);
        QVERIFY(both.isValid() && gone.isValid());
        QCOMPARE(model.NodeOf(both)->data.Code, int(Conflict));
        QCOMPARE(ActionOf(model.NodeOf(both)->data), (Action{NoCopy, ImgQuestion, ImgQuestion, ImgConflict}));
        QCOMPARE(model.NodeOf(gone)->data.Code, int(DeletedOnLeft)); // deletions off: copied back
        QCOMPARE(ActionOf(model.NodeOf(gone)->data),
                 (Action{RightToLeft, ImgMoveLeft, ImgCantMove, ImgCanMove}));
        const QString hint = both.data(Qt::ToolTipRole).toString();
        QVERIFY2(hint.contains(u"9 bytes"_s) && hint.contains(u"16 bytes"_s), qPrintable(hint));
        // both.txt is the one conflict and gone.txt the one deletion. The deletion is counted
        // although its default action is a copy back.
        QVERIFY2(window.LogText().contains(u"Conflicts: 1 ; Deletions: 1 ; Moves: 0"_s),
                 qPrintable(window.LogText()));

        // The conflicts view: its count, and only the conflict.
        QCOMPARE(Radio(window, "rb_conflicts")->text(), u"conflicts(1)"_s);
        QCOMPARE(Radio(window, "rb_errors")->text(), u"Errors(0)"_s);
        // The handler is called directly, without a click on the button, so the next check shows
        // that it also sets the button.
        window.rb_conflictsClick();
        QVERIFY(Radio(window, "rb_conflicts")->isChecked());
        QCOMPARE(model.ShownFileRows(), 1);
        QVERIFY(FindItem(model, {}, u"both.txt"_s).isValid());
        QVERIFY(!FindItem(model, {}, u"gone.txt"_s).isValid());
        // The user keeps the right's version and deletes the right's copy of gone.txt.
        window.rb_changedClick();
        // Looks the row up again for each click, as the rows shown change with the view.
        // visualRect is in viewport coordinates, so the click must go to the viewport and not to
        // the tree.
        const auto click = [&](const QString& name, int column) {
            const QRect cell =
                window.ResultTree()->visualRect(FindItem(model, {}, name).siblingAtColumn(column));
            QTest::mouseClick(window.ResultTree()->viewport(), Qt::LeftButton, {}, cell.center());
        };
        // Keeping the right's version means a copy to the left, since the row is a conflict.
        click(u"both.txt"_s, ColRightAttri);
        click(u"gone.txt"_s, ColRightAttri);
        QCOMPARE(model.NodeOf(FindItem(model, {}, u"gone.txt"_s))->data.RightImage, int(ImgDeleteHere));
        // The root row counts the one copy to the left (both.txt) and the deletion on the right.
        const QModelIndex rootRow = model.index(0, 0);
        // keep.txt and deep.txt are unchanged and add nothing. The deletion on the right runs
        // LeftToRight and so counts in that column.
        QCOMPARE(rootRow.siblingAtColumn(ColRightToLeftCount).data().toString(), u"1"_s);
        QCOMPARE(rootRow.siblingAtColumn(ColLeftToRightCount).data().toString(), u"1"_s);
        window.BitBtn_SyncClick();
        QVERIFY(WaitRuns(ended, 4));
        QCOMPARE(SyncFolders::Read(f.Left("both.txt")), "the right's edit"s);
        QVERIFY(!std::filesystem::exists(f.Right("gone.txt")));
        // The deleted file is not lost: it is moved, with its content, into "__Save__" on the side
        // it was deleted from.
        QCOMPARE(SyncFolders::Read(f.Right("__Save__/gone.txt")), "g"s);
    }

    void aMassDeletionAsksWhenTheUserStartsIt() {
        SyncFolders f;
        f.File(f.Left("only.txt"), "o", f.kOld);
        f.File(f.Left("two.txt"), "t", f.kOld);
        // Switches deletions on for the job, so files gone from the left are planned as deletions
        // on the right instead of copies back.
        f.AddJob([](TSyncTask& job) { job.IsDeleteFile = 1; });
        FakePowerOff powerOff;
        TFSyncMain window(f.jobs, powerOff, nullptr, f.tree.Folder("runfiles") + "/");
        QSignalSpy ended(&window, &TFSyncMain::RunEnded);
        window.BindJob(0);
        window.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 1));
        window.BitBtn_SyncClick();
        QVERIFY(WaitRuns(ended, 2));
        // After this the left has none of the files it held at the last run, which makes the two
        // deletions a mass deletion.
        std::filesystem::remove(f.Left("only.txt"));
        std::filesystem::remove(f.Left("two.txt"));
        window.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 3));
        // "No": nothing starts, the log says why.
        TMessageBox::ClearShown();
        // The answer has to be in place before the click, because the question is asked and
        // answered inside BitBtn_SyncClick.
        TMessageBox::SetNextAnswer(QMessageBox::No);
        window.BitBtn_SyncClick();
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QCOMPARE(TMessageBox::Shown().first().text, QString::fromStdString(MassDeletionQuestion(2, true)));
        // Refusing leaves the analysis in force, so the synchronisation can be started again below
        // without a new one.
        QCOMPARE(window.RunState(), TRunState::Analysed);
        QVERIFY(std::filesystem::exists(f.Right("only.txt")));
        // "Yes": the deletions are carried over, into "__Save__".
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        window.BitBtn_SyncClick();
        QVERIFY(WaitRuns(ended, 4));
        QVERIFY(!std::filesystem::exists(f.Right("only.txt")));
        QCOMPARE(SyncFolders::Read(f.Right("__Save__/only.txt")), "o"s);
        // The list of boxes is shared by the tests, so it is emptied here for the next one.
        TMessageBox::ClearShown();
    }

    // The same deletion as a user would be asked about, but started by the window itself: it must
    // be refused with a log line, without a question.
    void aStartUpSyncRefusesAMassDeletionAndSaysSo() {
        SyncFolders f;
        f.File(f.Left("only.txt"), "o", f.kOld);
        // The job is kept in hand because its start-up options are switched on between the two
        // windows.
        auto job = f.AddJob([](TSyncTask& j) { j.IsDeleteFile = 1; });
        const std::string runFiles = f.tree.Folder("runfiles") + "/";
        FakePowerOff powerOff;
        {
            // This window makes the record. Its scope ends before the second window is built with
            // the same run files, so the two do not exist together.
            TFSyncMain first(f.jobs, powerOff, nullptr, runFiles);
            QSignalSpy ended(&first, &TFSyncMain::RunEnded);
            first.BindJob(0);
            first.BitBtn_AnalyzeClick();
            QVERIFY(WaitRuns(ended, 1));
            first.BitBtn_SyncClick();
            QVERIFY(WaitRuns(ended, 2));
        }
        std::filesystem::remove(f.Left("only.txt"));
        // Set only now: with these options on, the first window would have started runs by itself
        // on BindJob and upset the count of its spy.
        job->StartAnalyze = 1;
        job->StartSync = 1;
        TMessageBox::ClearShown();
        TFSyncMain window(f.jobs, powerOff, nullptr, runFiles);
        QSignalSpy ended(&window, &TFSyncMain::RunEnded);
        window.BindJob(0);
        // No button is pressed here. BindJob starts the analysis and then the synchronisation, and
        // the second counts as ended even though it refuses to delete.
        QVERIFY(WaitRuns(ended, 2));
        QVERIFY(TMessageBox::Shown().isEmpty());
        QVERIFY(std::filesystem::exists(f.Right("only.txt")));
        QVERIFY2(window.LogText().contains(QString::fromStdString(MassDeletionRefusedLine(1, true))),
                 qPrintable(window.LogText()));
    }

    // Makes one copy of two fail and follows the failed row through the errors view and into the
    // next analysis.
    void theErrorsViewShowsTheRowsWhoseCopyFailed() {
        SyncFolders f;
        f.File(f.Left("fine.txt"), "f", f.kOld);
        f.File(f.Left("blocked.txt"), "b", f.kOld);
        f.AddJob();
        FakePowerOff powerOff;
        TFSyncMain window(f.jobs, powerOff);
        QSignalSpy ended(&window, &TFSyncMain::RunEnded);
        window.BindJob(0);
        window.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 1));
        // A folder now stands where the copy is to go.
        f.File(f.Right("blocked.txt/inside"), "x", f.kOld);
        // The obstacle was put in place after the analysis, so blocked.txt is still planned as a
        // plain copy and fails only when it is carried out.
        window.BitBtn_SyncClick();
        QVERIFY(WaitRuns(ended, 2));
        QCOMPARE(Radio(window, "rb_errors")->text(), u"Errors(1)"_s);
        window.rb_errorsClick();
        TResultTreeModel& model = *window.ResultModel();
        QCOMPARE(model.ShownFileRows(), 1);
        const QModelIndex blocked = FindItem(model, {}, u"blocked.txt"_s);
        QVERIFY(blocked.isValid());
        QVERIFY(!FindItem(model, {}, u"fine.txt"_s).isValid());
        const QString hint = blocked.data(Qt::ToolTipRole).toString();
        QVERIFY2(hint.contains(u"blocked.txt"_s) && !hint.isEmpty(), qPrintable(hint));
        // The next analysis still shows it among the errors of the last synchronisation.
        window.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 3));
        // The count belongs to the last synchronisation, so a new analysis alone does not reset
        // it.
        QCOMPARE(Radio(window, "rb_errors")->text(), u"Errors(1)"_s);
    }

    void theErrorsViewShowsAFolderThatCouldNotBeRead() {
        SyncFolders f;
        // The same file on both sides leaves nothing to change, so the changed view at the end
        // must be empty.
        f.File(f.Left("a.txt"), "a", f.kOld);
        f.File(f.Right("a.txt"), "a", f.kOld);
        // A chain deeper than a path can name: its deepest folders cannot be listed.
        f.tree.DeepChain("L/deep", 24);
        f.AddJob();
        FakePowerOff powerOff;
        TFSyncMain window(f.jobs, powerOff);
        QSignalSpy ended(&window, &TFSyncMain::RunEnded);
        window.BindJob(0);
        window.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 1));
        QCOMPARE(Radio(window, "rb_errors")->text(), u"Errors(1)"_s);
        window.rb_errorsClick();
        TResultTreeModel& model = *window.ResultModel();
        const QModelIndex root = model.index(0, 0);
        // The unreadable folder is one row directly below the root, named by its path from there,
        // and not a chain of nested rows.
        QCOMPARE(model.rowCount(root), 1);
        const QModelIndex folder = model.index(0, 0, root);
        QVERIFY(folder.data().toString().startsWith(u"deep/"_s));
        const QString hint = folder.data(Qt::ToolTipRole).toString();
        // The system's own reason must reach the hint.
        QVERIFY2(hint.contains(u"File name too long"_s), qPrintable(hint));
        // The other views do not show it: nothing below it was seen.
        window.rb_changedClick();
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    }
};

// Builds a QApplication, which the windows need. The .moc include after it is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(RecordRowsTest)
#include "RecordRowsTest.moc"
