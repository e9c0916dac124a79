// SPDX-License-Identifier: GPL-3.0-or-later
// The result tree: cell texts, the file-type icon cache, the click rules of the image cells
// (one row and a folder), the hover highlight, and the model on both views.
#include <QtTest>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QRadioButton>

#include "platform/UDosTime.h"
#include "syncwindow/UResultTreeModel.h"
#include "syncwindow/UResultTreeView.h"
#include "syncwindow/URowClicks.h"
#include "syncwindow/UStateImageList.h"
#include "tests/common/FakePowerOff.h"
#include "tests/syncwindow/SyncWindowFixture.h"

using namespace velmora;
using namespace velmora::test;
using namespace Qt::StringLiterals;

namespace {

// Direction, LeftImage, RightImage, DirectionImage.
using Action = std::array<int, 4>;
using Actions = QMap<QString, Action>;

// Gives the fields in the order of Action; the number lists such as {2, 14, 8, 6} below are read
// in that order.
Action ActionOf(const TItemData& d) {
    return {d.Direction, d.LeftImage, d.RightImage, d.DirectionImage};
}

} // namespace

// One window and one pair of folders serve the whole class, since building them is slow work
// shared by many cases. A new analysis before each test wipes the clicks of the one before, so the
// tests do not depend on their order.
class ResultTreeTest : public QObject {
    Q_OBJECT

    // Every code once, and a folder with a left-newer and a same file.
    std::unique_ptr<SyncFolders> folders;
    // Declared before the window, which is given a reference to it, so that it is destroyed after
    // the window.
    FakePowerOff powerOff;
    std::unique_ptr<TFSyncMain> window;

    TResultTreeModel& Model() { return *window->ResultModel(); }
    // Gives the live data of the row, not a copy. A missing row ends the program through qFatal,
    // as QVERIFY can only return from a void function. A row hidden by the current view counts as
    // missing.
    TItemData& Row(const QString& name) {
        const QModelIndex index = FindItem(Model(), {}, name);
        if (!index.isValid())
            qFatal("no row %s", qPrintable(name));
        return Model().NodeOf(index)->data;
    }
    // The point is in viewport coordinates, as the mouse functions below need it. The row must be
    // shown in the current view.
    QPoint CellCentre(const QString& name, int column) {
        const QModelIndex index = FindItem(Model(), {}, name).siblingAtColumn(column);
        return window->ResultTree()->visualRect(index).center();
    }
    // Sends a real mouse event, so the view's own handling is tested along with the click rule.
    void Click(const QString& name, int column, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(window->ResultTree()->viewport(), button, {}, CellCentre(name, column));
    }

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        folders = std::make_unique<SyncFolders>();
        SyncFolders& f = *folders;
        // The files cover a same pair, one file on a single side for left and right, and a newer
        // one on each side. "sub" adds a changed and an equal file for the folder clicks.
        f.File(f.Left("same.txt"), "s", f.kOld);
        f.File(f.Right("same.txt"), "s", f.kOld);
        f.File(f.Left("leftonly.txt"), "l", f.kOld);
        f.File(f.Right("rightonly.txt"), "r", f.kOld);
        f.File(f.Left("rnew.txt"), "old", f.kOld);
        f.File(f.Right("rnew.txt"), "new", f.kNew);
        f.File(f.Left("lnew.txt"), "new", f.kNew);
        f.File(f.Right("lnew.txt"), "old", f.kOld);
        f.File(f.Left("sub/deep.txt"), "new", f.kNew);
        f.File(f.Right("sub/deep.txt"), "old", f.kOld);
        f.File(f.Left("sub/equal.txt"), "e", f.kOld);
        f.File(f.Right("sub/equal.txt"), "e", f.kOld);
        f.AddJob();
        window = std::make_unique<TFSyncMain>(f.jobs, powerOff);
        window->resize(900, 500);
        window->show();
        // The clicks are aimed at cell positions, so the window must be on screen and laid out
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QSignalSpy ended(window.get(), &TFSyncMain::RunEnded);
        window->BindJob(0);
        window->BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 1));
    }
    // Drops the window while the folders and the power-off object it uses still exist.
    void cleanupTestCase() { window.reset(); }

    // Each case starts from the default actions (a new analysis) in the All view.
    void init() {
        // A new spy starts at zero, so one ended run is enough here, however many the tests before
        // have made.
        QSignalSpy ended(window.get(), &TFSyncMain::RunEnded);
        window->BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 1));
        // An analysis switches back to the view of the changes, where same.txt and equal.txt have
        // no row to click or look up.
        window->rb_allClick();
    }

    // Kind 0 is a file and 1 a folder. The time is a packed DOS time, with -1 for an absent side.
    void cellTexts_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("root");
        QTest::addColumn<int>("time");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("sizeText");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("choice");
        // Six seconds is an even number on purpose: DOS times hold seconds in steps of two, so an
        // odd one could not come back in the text.
        const int afternoon = PackDosFields(2026, 1, 2, 15, 4, 6);
        const int midnight = PackDosFields(2026, 1, 2, 0, 0, 0);
        QTest::newRow("absent side") << 0 << false << -1 << qint64(0) << "not seen before"
                                     << "not present" << int(Same) << 0;
        // A folder has a time and a size here too, but its cells show the word instead of them.
        QTest::newRow("folder row") << 1 << false << afternoon << qint64(5) << "folder"
                                    << "folder" << int(Same) << 0;
        // The root is a folder as well, yet its cells stay empty.
        QTest::newRow("root row") << 1 << true << afternoon << qint64(5) << ""
                                  << "" << int(Same) << 0;
        QTest::newRow("thousands") << 0 << false << afternoon << qint64(1234567) << "1/2/26 3:04:06 PM"
                                   << "1,234,567" << int(Same) << 0;
        QTest::newRow("midnight shows the date alone") << 0 << false << midnight << qint64(1) << "1/2/26"
                                                       << "1" << int(Same) << 0;
        // Size 0 with a valid time is an empty file. Whether a side is present is decided by the
        // time, not by the size.
        QTest::newRow("an empty file") << 0 << false << afternoon << qint64(0) << "1/2/26 3:04:06 PM"
                                       << "0" << int(Same) << 0;
        // The DOS year field counts from 1980, so 2050 is 70. From 64 on, the year sets the top
        // bit and the packed value is negative as an int. Only -1 may therefore mean "absent", not
        // any value below zero.
        QTest::newRow("beyond 2043") << 0 << false << PackDosFields(2050, 6, 1, 0, 0, 0) << qint64(7)
                                     << "6/1/50"
                                     << "7" << int(Same) << 0;
        // Gone from a side since the last run: the cell says so, not "not seen before".
        QTest::newRow("deleted since the last run")
            << 0 << false << -1 << qint64(0) << "deleted since the last run"
            << "not present" << int(DeletedOnLeft) << 0;
        QTest::newRow("deleted, its copy to go")
            << 0 << false << -1 << qint64(0) << "deleted since the last run"
            << "not present" << int(DeleteOnRight) << 0;
        QTest::newRow("deleted facing a change")
            << 0 << false << -1 << qint64(0) << "deleted since the last run"
            << "not present" << int(Conflict) << 0;
        // The choice goes before the code: DeleteOnLeft alone would read "deleted", but as the
        // source of a move the row reads "moved".
        QTest::newRow("moved away") << 0 << false << -1 << qint64(0) << "moved since the last run"
                                    << "not present" << int(DeleteOnLeft) << int(ChoiceMoveSource);
    }
    void cellTexts() {
        QFETCH(int, kind);
        QFETCH(bool, root);
        QFETCH(int, time);
        QFETCH(qint64, size);
        QFETCH(QString, date);
        QFETCH(QString, sizeText);
        QFETCH(int, code);
        QFETCH(int, choice);
        TItemData row;
        row.Kind = kind;
        row.Code = code;
        row.Choice = choice;
        // Both sides get the same values, so one table row checks the left and the right columns
        // together.
        row.LeftTime = row.RightTime = time;
        row.LeftSize = row.RightSize = size;
        QCOMPARE(TResultTreeModel::VST1GetText(row, root, ColLeftDate), date);
        QCOMPARE(TResultTreeModel::VST1GetText(row, root, ColRightDate), date);
        QCOMPARE(TResultTreeModel::VST1GetText(row, root, ColLeftSize), sizeText);
        QCOMPARE(TResultTreeModel::VST1GetText(row, root, ColRightSize), sizeText);
        // The Direct cell is a picture only and has no text.
        QCOMPARE(TResultTreeModel::VST1GetText(row, root, ColDirect), QString());
    }

    void changeCountsShowWhenNotZero() {
        TItemData folder;
        folder.Kind = 1;
        // LeftChanges counts what changes on the left, and so it appears in the right-to-left
        // column.
        folder.LeftChanges = 3;
        QCOMPARE(TResultTreeModel::VST1GetText(folder, false, ColRightToLeftCount), QStringLiteral("3"));
        // The count of the other direction is zero and must be an empty cell, not "0".
        QCOMPARE(TResultTreeModel::VST1GetText(folder, false, ColLeftToRightCount), QString());
    }

    void fileTypeIconsAreCachedPerWindowUpToTheListsEnd() {
        TStateImageList images;
        QStringList asked;
        // Stands in for the system's icons, so the test does not depend on the theme, and notes
        // each extension it is asked for.
        images.SetTypeIconLoader([&asked](const QString& extension) {
            asked.append(extension);
            // A null icon plays the type without a picture of its own.
            if (extension == u".none"_s)
                return QIcon();
            QPixmap pixmap(16, 16);
            pixmap.fill(Qt::blue);
            return QIcon(pixmap);
        });
        QCOMPARE(images.FileTypeIcon("a.txt"), ImgFirstTypeIcon);
        QCOMPARE(images.FileTypeIcon("b.txt"), ImgFirstTypeIcon);
        // Only the last extension counts: ".gz", not ".tar.gz".
        QCOMPARE(images.FileTypeIcon("archive.tar.gz"), ImgFirstTypeIcon + 1);
        // A name without a dot is its own key, whole.
        QCOMPARE(images.FileTypeIcon("README"), ImgFirstTypeIcon + 2);
        QCOMPARE(images.FileTypeIcon("x.TXT"), ImgFirstTypeIcon + 3); // case counts
        // A type without an icon gets the general picture 4 and takes up no place in the list.
        QCOMPARE(images.FileTypeIcon("one.none"), 4);
        QCOMPARE(images.FileTypeIcon("two.none"), 4); // the miss is remembered too
        // Seven names gave five requests: b.txt and two.none were answered from the cache.
        QCOMPARE(asked, (QStringList{u".txt"_s, u".gz"_s, u"README"_s, u".TXT"_s, u".none"_s}));
        // Four places are taken so far, 0 to 3, so the new type k lands exactly on place k. The
        // loop fills 4 to 74, which makes 75 types.
        for (int k = 4; k < 75; ++k)
            QCOMPARE(images.FileTypeIcon("f.e" + std::to_string(k)), ImgFirstTypeIcon + k);
        QCOMPARE(images.Count(), TStateImageList::kMaxImages); // room for 75 types
        asked.clear();
        // With the list full a new type gets picture 4, and the loader is not even asked for it.
        QCOMPARE(images.FileTypeIcon("f.seventy-sixth"), 4);
        QVERIFY(asked.isEmpty());
        // The types already held are still found after the list is full.
        QCOMPARE(images.FileTypeIcon("c.txt"), ImgFirstTypeIcon);
    }

    void theTypeIconOfAnExtensionComesFromItsMimeType() {
        // Whatever the machine's theme holds: a known type gives an icon or none, never a crash;
        // nothing gives none.
        QVERIFY(TStateImageList::LoadTypeIcon(QString()).isNull());
        QVERIFY(TStateImageList::LoadTypeIcon(QStringLiteral(".no-such-type-here")).isNull());
        // The result is left unchecked, because it depends on what is installed; the call only has
        // to return.
        TStateImageList::LoadTypeIcon(QStringLiteral(".txt"));
        TStateImageList::LoadTypeIcon(QStringLiteral("README"));
    }

    // In the expected actions, direction 1 copies to the left, 2 to the right and 0 not at all.
    // Columns 4, 5 and 6 are the left picture, Direct and the right picture.
    void clickingAFileRowsImageCells_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("columns");
        QTest::addColumn<Action>("action");
        // There is nothing on the right to bring to the left, so the row keeps its copy to the
        // right.
        QTest::newRow("L attri of a left-only row") << "leftonly.txt" << QList<int>{4} << Action{2, 20, 8, 6};
        QTest::newRow("R attri of a right-only row")
            << "rightonly.txt" << QList<int>{6} << Action{1, 12, 20, 6};
        // A same row has nothing to carry over and ignores all three cells.
        QTest::newRow("any cell of a same row") << "same.txt" << QList<int>{4, 5, 6} << Action{0, 0, 0, 16};
        // The right cell sends the left's file to the right even though it is the older one. The
        // default of this row was the other direction.
        QTest::newRow("R attri of right newer") << "rnew.txt" << QList<int>{6} << Action{2, 14, 8, 6};
        QTest::newRow("L attri of left newer") << "lnew.txt" << QList<int>{4} << Action{1, 12, 10, 6};
        QTest::newRow("L attri of a right-only row")
            << "rightonly.txt" << QList<int>{4} << Action{1, 12, 20, 6};
        QTest::newRow("R attri of a left-only row") << "leftonly.txt" << QList<int>{6} << Action{2, 20, 8, 6};
        // Switched off, the row shows 18 in the Direct cell, which is not the 16 of a same row.
        QTest::newRow("Direct switches off") << "lnew.txt" << QList<int>{5} << Action{0, 0, 0, 18};
        QTest::newRow("Direct twice is the default") << "lnew.txt" << QList<int>{5, 5} << Action{2, 14, 8, 6};
        // A direction also switches the row on again: the Direct picture must go from 18 back to
        // 6, or the row would show "off" while it copies.
        QTest::newRow("off, then a direction, never shows Don't Move")
            << "lnew.txt" << QList<int>{5, 4} << Action{1, 12, 10, 6};
        QTest::newRow("off, then R attri") << "rnew.txt" << QList<int>{5, 6} << Action{2, 14, 8, 6};
    }
    void clickingAFileRowsImageCells() {
        QFETCH(QString, name);
        QFETCH(QList<int>, columns);
        QFETCH(Action, action);
        // Each click acts on the result of the one before, so {5, 4} means off and then to the
        // left.
        for (int column : columns)
            Click(name, column);
        QCOMPARE(ActionOf(Row(name)), action);
    }

    void aQuickSecondClickCountsAsAClick() {
        // Qt delivers the second press of a quick pair as a double-click event. The first click
        // switches the row off and the second restores {2, 14, 8, 6}; a view that dropped the
        // second would leave {0, 0, 0, 18}.
        QTest::mouseDClick(window->ResultTree()->viewport(), Qt::LeftButton, {},
                           CellCentre(u"lnew.txt"_s, 5));
        QCOMPARE(ActionOf(Row(u"lnew.txt"_s)), (Action{2, 14, 8, 6}));
    }

    void onlyTheLeftButtonChangesActions() {
        Click(u"lnew.txt"_s, 4, Qt::RightButton);
        QCOMPARE(ActionOf(Row(u"lnew.txt"_s)), (Action{2, 14, 8, 6}));
        // The right button still selects the row, though it leaves the action alone.
        QVERIFY(window->ResultTree()->selectionModel()->isRowSelected(
            FindItem(Model(), {}, u"lnew.txt"_s).row(), FindItem(Model(), {}, u"lnew.txt"_s).parent()));
    }

    void clickingAFolderChangesEveryFileBelowIt_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("column");
        QTest::addColumn<Actions>("actions");
        const Action same{0, 0, 0, 16};
        // "Job 0" is the root row, so the click reaches the files in "sub" too. rightonly.txt has
        // nothing to send to the right and keeps direction 1, while rnew.txt turns round.
        QTest::newRow("root to the right") << "Job 0" << 6
                                           << Actions{{u"leftonly.txt"_s, {2, 20, 8, 6}},
                                                      {u"rightonly.txt"_s, {1, 12, 20, 6}},
                                                      {u"rnew.txt"_s, {2, 14, 8, 6}},
                                                      {u"lnew.txt"_s, {2, 14, 8, 6}},
                                                      {u"deep.txt"_s, {2, 14, 8, 6}},
                                                      {u"same.txt"_s, same},
                                                      {u"equal.txt"_s, same}};
        // The mirror case: now lnew.txt and deep.txt turn round, and leftonly.txt keeps direction
        // 2.
        QTest::newRow("root to the left")
            << "Job 0" << 4
            << Actions{{u"leftonly.txt"_s, {2, 20, 8, 6}}, {u"rightonly.txt"_s, {1, 12, 20, 6}},
                       {u"rnew.txt"_s, {1, 12, 10, 6}},    {u"lnew.txt"_s, {1, 12, 10, 6}},
                       {u"deep.txt"_s, {1, 12, 10, 6}},    {u"same.txt"_s, same}};
        // lnew.txt lies outside "sub" and shows that the click stays within the folder. equal.txt
        // was not going to be copied and keeps 16 instead of 18.
        QTest::newRow("a folder switched off")
            << "sub" << 5
            << Actions{
                   {u"deep.txt"_s, {0, 0, 0, 18}}, {u"equal.txt"_s, same}, {u"lnew.txt"_s, {2, 14, 8, 6}}};
    }
    void clickingAFolderChangesEveryFileBelowIt() {
        QFETCH(QString, folder);
        QFETCH(int, column);
        QFETCH(Actions, actions);
        Click(folder, column);
        for (auto it = actions.cbegin(); it != actions.cend(); ++it)
            QCOMPARE(ActionOf(Row(it.key())), it.value());
    }

    // Direct on a folder is not one common on or off: it flips each file from its own state.
    // lnew.txt, switched off beforehand, comes back on while the others go off.
    void directOnAFolderSwitchesEachFileByItself() {
        Click(u"lnew.txt"_s, 5);
        Click(u"Job 0"_s, 5);
        QCOMPARE(ActionOf(Row(u"lnew.txt"_s)), (Action{2, 14, 8, 6}));
        QCOMPARE(ActionOf(Row(u"rnew.txt"_s)), (Action{0, 0, 0, 18}));
        QCOMPARE(ActionOf(Row(u"deep.txt"_s)), (Action{0, 0, 0, 18}));
        QCOMPARE(ActionOf(Row(u"same.txt"_s)), (Action{0, 0, 0, 16}));
    }

    void switchingViewsKeepsTheActions() {
        // The views only filter the rows: a choice made in one shows in the other, both ways.
        QAbstractItemModelTester tester(&Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A fresh analysis shows the Changes view; a choice made there stays when the All view's
        // rows are first added.
        QSignalSpy ended(window.get(), &TFSyncMain::RunEnded);
        // Needed because init() leaves the All view on; only a new analysis brings back the state
        // in which that view's rows are still to be added.
        window->BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 1));
        QVERIFY(!FindItem(Model(), {}, QStringLiteral("same.txt")).isValid());
        Click(u"rnew.txt"_s, 5);
        window->rb_allClick();
        QVERIFY(FindItem(Model(), {}, QStringLiteral("same.txt")).isValid());
        // The choice was made before the All view was opened, so filling in its rows must not
        // reset the action to the default.
        QCOMPARE(ActionOf(Row(u"rnew.txt"_s)), (Action{0, 0, 0, 18}));
        Click(u"lnew.txt"_s, 5);
        window->rb_changedClick();
        QVERIFY(!FindItem(Model(), {}, QStringLiteral("same.txt")).isValid());
        QVERIFY(!FindItem(Model(), {}, QStringLiteral("equal.txt")).isValid());
        QCOMPARE(ActionOf(Row(u"lnew.txt"_s)), (Action{0, 0, 0, 18}));
        // The row is still off from the first view; the left cell gives it a direction again, and
        // this too must carry over.
        Click(u"rnew.txt"_s, 4);
        window->rb_allClick();
        QVERIFY(FindItem(Model(), {}, QStringLiteral("same.txt")).isValid());
        QCOMPARE(ActionOf(Row(u"lnew.txt"_s)), (Action{0, 0, 0, 18}));
        QCOMPARE(ActionOf(Row(u"rnew.txt"_s)), (Action{1, 12, 10, 6}));
    }

    void theHoverHighlightIsTheViewsAndLeavesTheImagesAlone() {
        auto* view = static_cast<TResultTreeView*>(window->ResultTree());
        const QModelIndex lnew = FindItem(Model(), {}, u"lnew.txt"_s);
        // Column 5 is a picture cell, so the pointer over it marks the cell and becomes a hand.
        QTest::mouseMove(view->viewport(), CellCentre(u"lnew.txt"_s, 5));
        QCOMPARE(view->HoverRow(), Model().NodeOf(lnew));
        QCOMPARE(view->HoverColumn(), 5);
        QCOMPARE(view->viewport()->cursor().shape(), Qt::PointingHandCursor);
        // The highlight is kept in the view: the model still gives the plain picture 6.
        QCOMPARE(lnew.siblingAtColumn(5).data(TResultTreeModel::ImageIndexRole).toInt(), 6);
        // Column 1 is a text cell, where a click changes no action, so the highlight goes away and
        // the cursor is the arrow again.
        QTest::mouseMove(view->viewport(), CellCentre(u"lnew.txt"_s, 1));
        QCOMPARE(view->HoverRow(), nullptr);
        QCOMPARE(view->viewport()->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(ActionOf(Row(u"lnew.txt"_s)), (Action{2, 14, 8, 6}));
    }

    void theCellsHaveTheirColoursAndImages() {
        const QModelIndex lnew = FindItem(Model(), {}, u"lnew.txt"_s);
        // The left columns and the right columns have tints of their own, while the Direct column
        // between them has none.
        QCOMPARE(lnew.siblingAtColumn(2).data(Qt::BackgroundRole).value<QColor>(), QColor(240, 255, 240));
        QCOMPARE(lnew.siblingAtColumn(8).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 240));
        QVERIFY(!lnew.siblingAtColumn(5).data(Qt::BackgroundRole).isValid());
        QCOMPARE(lnew.siblingAtColumn(6).data(TResultTreeModel::ImageIndexRole).toInt(), 8);
        // A text cell gives an invalid value for the picture, not picture 0, which is a real index
        // used by same rows.
        QVERIFY(!lnew.siblingAtColumn(3).data(TResultTreeModel::ImageIndexRole).isValid());
        const QModelIndex root = Model().index(0, 0);
        QCOMPARE(root.data(TResultTreeModel::ImageIndexRole).toInt(), 6);
        // The design's width at least: the text columns share a wider window's room.
        QVERIFY(window->ResultTree()->header()->sectionSize(0) >= 240);
        // The picture columns keep their width; only the text columns take up the extra room.
        QCOMPARE(window->ResultTree()->header()->sectionSize(5), 20);
        // The folders stand open after an analysis, so the rows inside can be clicked without
        // expanding anything.
        QVERIFY(window->ResultTree()->isExpanded(FindItem(Model(), {}, u"sub"_s)));
    }

    void theModelHoldsOnBothViews() {
        // The tester listens to the model's signals and fails the test if rows are added or
        // removed without the matching announcements. The view switches and FormShow below exist
        // only to set such changes off.
        QAbstractItemModelTester tester(&Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        window->rb_changedClick();
        window->rb_allClick();
        window->FormShow();
        window->rb_changedClick();
    }
};

// Supplies the QApplication for the shared window. The .moc include follows because the Q_OBJECT
// class stands in this .cpp file.
QTEST_MAIN(ResultTreeTest)
#include "ResultTreeTest.moc"
