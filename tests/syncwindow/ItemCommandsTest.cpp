// SPDX-License-Identifier: GPL-3.0-or-later
// The item menu of the result tree (which entries a row enables, open, delete, restore) and the
// Action menu on the selected rows of a docked sync window.
#include <QtTest>

#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTreeView>

#include <filesystem>

#include "app/USyncWindowAdapter.h"
#include "syncwindow/UItemCommands.h"
#include "syncwindow/UResultTreeModel.h"
#include "syncwindow/UResultTreeView.h"
#include "syncwindow/URowClicks.h"
#include "tests/common/FakePowerOff.h"
#include "tests/syncwindow/SyncWindowFixture.h"
#include "widgets/UDialogs.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// The enabled entries, as their places joined by ",".
QString EnabledPlaces(const std::array<bool, ItemEntryCount>& on) {
    // Places count the two separators at 4 and 7 as well, so the deletes are 5 and 6, the restores
    // 8 and 9, and opening a previous version 10 and 11. With nothing enabled the result is an
    // empty string, which the tables write as "".
    QStringList places;
    for (std::size_t i = 0; i < on.size(); ++i)
        if (on[i])
            places << QString::number(i);
    return places.join(QLatin1Char(','));
}

// Reads the live menu into the same form as the computed enabling, so both can be compared with
// one kind of string. Qt leaves a separator enabled by default, so separators are masked out;
// otherwise 4 and 7 would turn up in the result.
QString EnabledPlaces(const TItemCommands& commands) {
    std::array<bool, ItemEntryCount> on{};
    for (int i = 0; i < ItemEntryCount; ++i)
        on[static_cast<std::size_t>(i)] = !commands.Entry(i)->isSeparator() && commands.Entry(i)->isEnabled();
    return EnabledPlaces(on);
}

// Two folders analysed in the All view:
//   both.txt  newer on the left (code 4), a previous version of the left one in "__Save__"
//   same.txt  alike (code 0), previous versions on both sides
//   lonly.txt left only; ronly.txt right only
//   sub/      a folder with a left-newer and a right-only file
struct Analysed {
    SyncFolders f;
    // Declared before the port, whose factory receives it, so it is destroyed after the port.
    FakePowerOff powerOff;
    std::shared_ptr<TSyncTask> job;
    std::unique_ptr<TSyncWindowPort> port; // the window as the main window docks it
    TFSyncMain* w = nullptr;
    // The opener lambda writes here through the captured this. The list is declared after the port
    // and would be destroyed first, but the destructor resets the port by hand while the list
    // still exists.
    QList<QUrl> opened;

    Analysed() {
        // The times decide the rows: a new left file against an old right one makes both.txt and
        // sub/a.txt newer on the left, while same.txt gets equal content and equal times on both
        // sides.
        f.File(f.Left("both.txt"), "left now", f.kNew);
        f.File(f.Right("both.txt"), "right", f.kOld);
        // Only the left side keeps a version of both.txt, so a test on this row can tell whether
        // the two sides are looked up separately.
        f.File(f.Left("__Save__/both.txt"), "left before", f.kOld);
        f.File(f.Left("same.txt"), "s", f.kOld);
        f.File(f.Right("same.txt"), "s", f.kOld);
        f.File(f.Left("__Save__/same.txt"), "saved left", f.kOld);
        f.File(f.Right("__Save__/same.txt"), "saved right", f.kOld);
        f.File(f.Left("lonly.txt"), "l", f.kOld);
        f.File(f.Right("ronly.txt"), "r", f.kOld);
        f.File(f.Left("sub/a.txt"), "a", f.kNew);
        f.File(f.Right("sub/a.txt"), "a old", f.kOld);
        f.File(f.Right("sub/b.txt"), "b", f.kOld);
        job = f.AddJob();
        // Opening is replaced by recording: no program starts, and the returned true reports
        // success to the window.
        port = MakeSyncWindow(f.jobs, powerOff, [this](const QUrl& url) {
            opened << url;
            return true;
        });
        // The port hands out a general widget; the tests need the concrete window to reach its
        // tree, log and buttons.
        w = qobject_cast<TFSyncMain*>(port->Widget());
    }
    ~Analysed() {
        // Never docked: the port frees the window.
        port.reset();
    }
    // Binds the first job, runs the analysis and waits for its end before switching the view. The
    // spy is created before the click so that an early end of the run is not missed. A run that
    // does not end in time gives false, which the callers check with QVERIFY.
    bool Analyse() {
        QSignalSpy ended(w, &TFSyncMain::RunEnded);
        w->BindJob(0);
        w->BitBtn_AnalyzeClick();
        if (!WaitRuns(ended, 1))
            return false;
        w->rb_allClick();
        return true;
    }
    TResultTreeModel& Model() const { return *w->ResultModel(); }
    // An empty name stands for the root row, which lets the data tables name it with "". Other
    // names are searched from the top of the tree, and a row inside "sub" is found by its bare
    // name, so test file names have to be unique across folders.
    QModelIndex IndexOf(const QString& name) const {
        if (name.isEmpty())
            return Model().index(0, 0); // the root row
        return FindItem(Model(), {}, name);
    }
    // Returns a reference into the model, so a later change of the row shows through it. A test
    // that compares before and after has to take a copy first.
    TItemData& Row(const QString& name) const { return Model().NodeOf(IndexOf(name))->data; }
    // Replaces the previous selection and marks the whole row in all its columns, as a click on
    // the row would.
    void Select(const QString& name) const {
        w->ResultTree()->selectionModel()->select(IndexOf(name), QItemSelectionModel::ClearAndSelect |
                                                                     QItemSelectionModel::Rows);
    }
    TItemCommands& Commands() const { return w->ItemCommands(); }
    // Selects the row, sets the menu for it and runs the entry.
    void Run(const QString& name, int entry) const {
        Select(name);
        // Prepare reads the selection, so it has to follow Select. A failed QVERIFY leaves this
        // helper alone: the test is marked as failed, but the calling test function goes on.
        QVERIFY(Commands().Prepare());
        // Triggering a disabled action does nothing. Without this check, a test that expects no
        // change would pass without its command ever having run.
        QVERIFY(Commands().Entry(entry)->isEnabled());
        Commands().Entry(entry)->trigger();
    }
};

} // namespace

// Each test builds its own Analysed with new folders, so the tests do not depend on their order.
// What they share is the process environment, the list of shown message boxes and the default
// locale; init sets these anew before every test function and every data row, and cleanupTestCase
// puts the environment back at the end.
class ItemCommandsTest : public QObject {
    Q_OBJECT

    // A home of the test's own, on the fixture's file system: a delete never reaches the user's
    // trash.
    std::unique_ptr<QTemporaryDir> home;
    QByteArray realHome;
    QByteArray realDataHome;

    // The desktop trash lies in "Trash" below XDG_DATA_HOME, which init points at "share" in the
    // temporary home. Both have to change together.
    QString Trash() const { return home->filePath(QStringLiteral("share/Trash")); }

private Q_SLOTS:
    // Runs once before the first init, so it still sees the user's own values.
    void initTestCase() {
        realHome = qgetenv("HOME");
        realDataHome = qgetenv("XDG_DATA_HOME");
    }

    void cleanupTestCase() {
        qputenv("HOME", realHome);
        // A null array means that the variable was not set at the start. It is then removed again
        // instead of being left behind with an empty value.
        if (realDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", realDataHome);
    }

    void init() {
        // Assigning a new directory deletes the one of the previous test, so a trash filled there
        // cannot cause a name clash here.
        home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", home->path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", home->filePath(QStringLiteral("share")).toLocal8Bit());
        // The shown boxes are kept in a static list. Cleared here, a count of 1 in a test means
        // one box since that test began.
        TMessageBox::ClearShown();
        // Output that uses the default locale would otherwise vary with the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // The object names do not match what the entries do: "LeftToRight1" opens the right file and
    // "OpenLeftFile1" is a separator. Code that looks for an entry has to go by its place, not by
    // its object name.
    void theEntriesCarryTheirNamesAndCaptions() {
        Analysed a;
        QMenu* menu = a.Commands().Menu();
        QCOMPARE(menu->objectName(), QStringLiteral("pop_direction"));
        QStringList seen;
        for (QAction* action : menu->actions())
            seen << action->objectName() + QLatin1Char('=') +
                        (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(seen, (QStringList{
                           QStringLiteral("CopyTimeLtoR1=Open Left File"),
                           QStringLiteral("LeftToRight1=Open Right File"),
                           QStringLiteral("DonotCopy1=Open Left Folder"),
                           QStringLiteral("N1=Open Right Folder"),
                           QStringLiteral("OpenLeftFile1=-"),
                           QStringLiteral("OpenLeftFolder1=Delete Left File"),
                           QStringLiteral("OpenRightFile1=Delete Right File"),
                           QStringLiteral("N2=-"),
                           QStringLiteral("Restoretheleftfile1=Restore the left file"),
                           QStringLiteral("Restoretherightfile1=Restore the right file"),
                           QStringLiteral("Openthepreviousfileofleft1=Open the previous file of left"),
                           QStringLiteral("Openthepreviousfileofright1=Open the previous file of right"),
                       }));
        // No row has been prepared yet. In this starting state the restores and the previous
        // versions are off and the rest is on.
        QCOMPARE(EnabledPlaces(a.Commands()), QStringLiteral("0,1,2,3,5,6"));
    }

    // The expected places follow a few rules. The left entries 0, 2 and 5 need a left file, so
    // code 2 drops them; the right entries 1, 3 and 6 need a right file, so code 1 drops them. A
    // saved version adds 8 and 10 for the left or 9 and 11 for the right, but only where both
    // files exist. A folder or root row enables nothing.
    void theEnablingTable_data() {
        QTest::addColumn<int>("kind"); // 0 file row, 1 folder row, 2 root row
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("leftPrevious");
        QTest::addColumn<bool>("rightPrevious");
        QTest::addColumn<bool>("synchronising");
        QTest::addColumn<QString>("enabled");
        QTest::newRow("folder row") << 1 << 4 << true << true << false << "";
        QTest::newRow("root row") << 2 << 0 << false << false << false << "";
        QTest::newRow("left only") << 0 << 1 << false << false << false << "0,2,5";
        QTest::newRow("left only, a saved version ignored") << 0 << 1 << true << true << false << "0,2,5";
        QTest::newRow("right only") << 0 << 2 << false << false << false << "1,3,6";
        QTest::newRow("alike, no saved version") << 0 << 0 << false << false << false << "0,1,2,3,5,6";
        QTest::newRow("alike, left saved") << 0 << 0 << true << false << false << "0,1,2,3,5,6,8,10";
        QTest::newRow("right newer, right saved") << 0 << 3 << false << true << false << "0,1,2,3,5,6,9,11";
        QTest::newRow("left newer, both saved") << 0 << 4 << true << true << false << "0,1,2,3,5,6,8,9,10,11";
        // Synchronising takes away what changes files: from 0,1,2,3,5,6,8,9,10,11 the deletes 5
        // and 6 and the restores 8 and 9 go, and 0,1,2,3,10,11 remain. Opening stays possible,
        // previous versions included.
        QTest::newRow("synchronising, both saved") << 0 << 4 << true << true << true << "0,1,2,3,10,11";
        QTest::newRow("synchronising, left only") << 0 << 1 << false << false << true << "0,2";
        QTest::newRow("synchronising, right only") << 0 << 2 << false << false << true << "1,3";
        QTest::newRow("synchronising, folder row") << 1 << 0 << false << false << true << "";
    }
    // Tries the rules alone, on a row made by hand: no window, no folders and no analysis are
    // needed.
    void theEnablingTable() {
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(bool, leftPrevious);
        QFETCH(bool, rightPrevious);
        QFETCH(bool, synchronising);
        QFETCH(QString, enabled);
        TItemData row;
        // For the root row, kind 2, the Kind field still says FileRow. Only the second argument of
        // ItemMenuEnabling marks it, so that flag alone must be enough to turn everything off.
        row.Kind = kind == 1 ? FolderRow : FileRow;
        row.Code = code;
        QCOMPARE(EnabledPlaces(ItemMenuEnabling(row, kind != 0, leftPrevious, rightPrevious, synchronising)),
                 enabled);
    }

    // The window finds the saved versions where the synchronisation keeps them, for the row
    // it was opened for and not for the one before.
    void theMenuFollowsTheRowItOpensFor_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("enabled");
        // Only the left version is saved, so 8 and 10 are on while 9 and 11 stay off.
        QTest::newRow("left newer, left saved") << "both.txt"
                                                << "0,1,2,3,5,6,8,10";
        QTest::newRow("alike, both saved") << "same.txt"
                                           << "0,1,2,3,5,6,8,9,10,11";
        QTest::newRow("left newer in a folder, none saved") << "a.txt"
                                                            << "0,1,2,3,5,6";
        QTest::newRow("left only") << "lonly.txt"
                                   << "0,2,5";
        QTest::newRow("right only") << "ronly.txt"
                                    << "1,3,6";
        QTest::newRow("folder row") << "sub"
                                    << "";
        QTest::newRow("root row") << ""
                                  << "";
    }
    void theMenuFollowsTheRowItOpensFor() {
        QFETCH(QString, row);
        QFETCH(QString, enabled);
        Analysed a;
        QVERIFY(a.Analyse());
        // First a row with both saved versions, so that what it found must be forgotten.
        a.Select(QStringLiteral("same.txt"));
        // This turns on 8 to 11. If Prepare kept any of them, the following row would show places
        // that its own files do not justify.
        QVERIFY(a.Commands().Prepare());
        a.Select(row);
        // Prepare succeeds for a folder row and for the root row too; the menu is then simply
        // without an enabled entry.
        QVERIFY(a.Commands().Prepare());
        QCOMPARE(EnabledPlaces(a.Commands()), enabled);
        if (row == QLatin1String("both.txt")) {
            // The path is worked out for both sides, even though no saved version of both.txt
            // exists on the right. A path returned here therefore does not mean that the file is
            // there.
            QCOMPARE(a.Commands().PreviousPath(true), a.f.Left("__Save__/both.txt"));
            QCOMPARE(a.Commands().PreviousPath(false), a.f.Right("__Save__/both.txt"));
        }
    }

    void noMenuWithoutASelectedRowOrWithoutRows() {
        Analysed a;
        a.w->BindJob(0);
        // Bound but not analysed: the root row alone.
        a.Select(QString());
        // The root row is selected, yet it has no rows below it, and that alone makes Prepare
        // refuse. After an analysis the same row gives a menu with everything disabled.
        QVERIFY(!a.Commands().Prepare());
        QVERIFY(a.Analyse());
        // Now there are rows but no selection, the second reason to refuse.
        a.w->ResultTree()->selectionModel()->clearSelection();
        QVERIFY(!a.Commands().Prepare());
    }

    void aRightClickOnARowOpensTheMenuForIt() {
        Analysed a;
        // Shown first: showing the window empties the tree.
        a.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(a.w));
        QVERIFY(a.Analyse());
        QTreeView* tree = a.w->ResultTree();
        QApplication::setActiveWindow(a.w);
        tree->setFocus();
        // The position comes from the laid out tree, so the window has to be on screen and the
        // rows present by now.
        const QPoint at = tree->visualRect(a.IndexOf(QStringLiteral("ronly.txt"))).center();
        QTest::mousePress(tree->viewport(), Qt::RightButton, {}, at);
        QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, at);
        // The simulated press and release do not bring a context menu request with them, so it is
        // sent by hand, at the same point and after the press has selected the row.
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &request);
        QMenu* menu = a.Commands().Menu();
        // sendEvent returns while the menu is still open, so the menu must not block. A blocking
        // one would hold the test at the line before.
        QVERIFY(menu->isVisible());
        // This is the set for a file that exists only on the right, which shows that the menu was
        // prepared for the clicked row.
        QCOMPARE(EnabledPlaces(a.Commands()), QStringLiteral("1,3,6"));
        // The row the menu is for stays marked while the menu has the focus.
        QVERIFY(qobject_cast<TResultTreeView*>(tree)->SelectionShown());
        // Its name cell shows the selection's blue; its image cells a light shade of it, on
        // which the blue state images stay visible.
        const QImage picture = tree->viewport()->grab().toImage();
        const auto cornerOf = [&](int column) {
            const QRect cell =
                tree->visualRect(a.IndexOf(QStringLiteral("ronly.txt")).siblingAtColumn(column));
            return picture.pixelColor(cell.topLeft() + QPoint(2, 2) * picture.devicePixelRatio());
        };
        // Lightness runs from 0 to 255. The strong blue has to stay below 100 and the light shade
        // above 150, and the gap between them leaves room for differences between styles.
        QVERIFY(cornerOf(ColItem + 1).lightness() < 100);
        QVERIFY(cornerOf(ColDirect).lightness() > 150);
        // Closes the popup before the window is destroyed.
        menu->hide();
    }

    // A folder entry opens the folder that holds the file: for a.txt on the left that is "/L/sub",
    // and for ronly.txt at the top "/R", without a slash at the end.
    void openCommandsUseTheOpener_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("path"); // below the temp folder
        // Test data has to match the type of its column exactly, so the enum value is cast to int.
        QTest::newRow("left file") << "a.txt" << int(EntryOpenLeftFile) << "/L/sub/a.txt";
        QTest::newRow("right file") << "a.txt" << int(EntryOpenRightFile) << "/R/sub/a.txt";
        QTest::newRow("left folder") << "a.txt" << int(EntryOpenLeftFolder) << "/L/sub";
        QTest::newRow("right folder") << "ronly.txt" << int(EntryOpenRightFolder) << "/R";
        QTest::newRow("left previous") << "same.txt" << int(EntryOpenPreviousLeft) << "/L/__Save__/same.txt";
        QTest::newRow("right previous")
            << "same.txt" << int(EntryOpenPreviousRight) << "/R/__Save__/same.txt";
    }
    void openCommandsUseTheOpener() {
        QFETCH(QString, row);
        QFETCH(int, entry);
        QFETCH(QString, path);
        Analysed a;
        QVERIFY(a.Analyse());
        a.Run(row, entry);
        // Comparing the whole list also proves that the opener was called exactly once.
        QCOMPARE(a.opened,
                 (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(a.f.tree.Root()) + path)}));
    }

    // A delete asks nothing; the row then shows the files as they are and its copy is off.
    void deleteRemovesTheFileAndTurnsTheRowOff_data() {
        QTest::addColumn<bool>("left");
        QTest::addColumn<int>("code");
        // Once the left file of both.txt is gone only the right one is left, so the row becomes
        // RightOnly; the other side works the same way.
        QTest::newRow("left") << true << int(RightOnly);
        QTest::newRow("right") << false << int(LeftOnly);
    }
    void deleteRemovesTheFileAndTurnsTheRowOff() {
        QFETCH(bool, left);
        QFETCH(int, code);
        Analysed a;
        QVERIFY(a.Analyse());
        const QString name = QStringLiteral("both.txt");
        a.Run(name, left ? EntryDeleteLeftFile : EntryDeleteRightFile);
        QVERIFY(TMessageBox::Shown().isEmpty());
        QCOMPARE(std::filesystem::exists(left ? a.f.Left("both.txt") : a.f.Right("both.txt")), false);
        // The file on the other side must survive.
        QCOMPARE(std::filesystem::exists(left ? a.f.Right("both.txt") : a.f.Left("both.txt")), true);
        const TItemData& row = a.Row(name);
        QCOMPARE(row.Code, code);
        // Path, size and time of the deleted side are all cleared, so nothing later works with
        // data of a file that is gone.
        QCOMPARE(left ? row.LeftPath : row.RightPath, std::string());
        QCOMPARE(left ? row.LeftSize : row.RightSize, std::int64_t(0));
        QCOMPARE(left ? row.LeftTime : row.RightTime, 0);
        // A row with a file on one side would normally copy it across. Left on, that copy would
        // bring the deleted file back at the next synchronisation.
        QCOMPARE(row.Direction, int(NoCopy));
        QCOMPARE(row.DirectionImage, int(ImgDontMove));
        // The cells show it: "not seen before" and "not present" on the deleted side.
        const QModelIndex index = a.IndexOf(name);
        QCOMPARE(index.siblingAtColumn(left ? 1 : 8).data().toString(), QStringLiteral("not seen before"));
        QCOMPARE(index.siblingAtColumn(left ? 2 : 9).data().toString(), QStringLiteral("not present"));
    }

    // The deleted file goes to the desktop's trash, and the log says where.
    void deleteMovesTheFileToTheTrash_data() {
        QTest::addColumn<bool>("left");
        QTest::addColumn<QString>("content");
        // Both sides use the same file name in the trash, so the content is what tells which of
        // the two was moved there.
        QTest::newRow("left") << true << QStringLiteral("left now");
        QTest::newRow("right") << false << QStringLiteral("right");
    }
    void deleteMovesTheFileToTheTrash() {
        QFETCH(bool, left);
        QFETCH(QString, content);
        Analysed a;
        QVERIFY(a.Analyse());
        a.Run(QStringLiteral("both.txt"), left ? EntryDeleteLeftFile : EntryDeleteRightFile);
        QVERIFY(TMessageBox::Shown().isEmpty());
        const QString trashed = Trash() + QStringLiteral("/files/both.txt");
        QCOMPARE(QString::fromStdString(SyncFolders::Read(trashed.toStdString())), content);
        // A trashed file needs its ".trashinfo" partner, from which the desktop knows where to
        // restore it.
        QVERIFY(QFile::exists(Trash() + QStringLiteral("/info/both.txt.trashinfo")));
        const QString path = QString::fromStdString(left ? a.f.Left("both.txt") : a.f.Right("both.txt"));
        QVERIFY(!QFile::exists(path));
        // The log already holds the lines of the analysis, so only its end is compared. On a
        // failure the whole log is printed.
        QVERIFY2(a.w->LogText().endsWith(
                     (left ? QStringLiteral("The left file ") : QStringLiteral("The right file ")) + path +
                     QStringLiteral(" was moved to the trash (") + trashed + QLatin1Char(')')),
                 qPrintable(a.w->LogText()));
    }

    // The item menu's lines come into sight, wherever the user had scrolled the log to.
    void theLogScrollsToTheItemMenusLines() {
        Analysed a;
        QVERIFY(a.Analyse());
        // A fixed size makes sure that the 200 lines below do not fit, so that there is something
        // to scroll.
        a.w->resize(900, 700);
        a.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(a.w));
        auto* log = a.w->findChild<QPlainTextEdit*>();
        QVERIFY(log);
        for (int i = 0; i < 200; ++i)
            log->appendPlainText(QStringLiteral("line %1").arg(i));
        QScrollBar* bar = log->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // A plain text edit follows appended text only while it stands at its bottom. From the
        // top, the new line comes into sight only if the window scrolls the log itself.
        bar->setValue(0);
        a.Run(QStringLiteral("lonly.txt"), EntryDeleteLeftFile);
        QVERIFY(log->toPlainText().endsWith(QStringLiteral(" was moved to the trash (") + Trash() +
                                            QStringLiteral("/files/lonly.txt)")));
        // The last line is in sight.
        QTextCursor end(log->document());
        end.movePosition(QTextCursor::End);
        QVERIFY(bar->value() > 0);
        // cursorRect is measured in the viewport's coordinates, so lying inside the viewport's
        // rectangle means being visible.
        QVERIFY(log->viewport()->rect().contains(log->cursorRect(end)));
    }

    // Where no trash can take the file, it goes to the side's "__Save__", never over a version
    // kept there.
    void withoutATrashTheFileGoesToSave_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("moved");
        // No version of lonly.txt is kept, so its place in "__Save__" is free. For both.txt "left
        // before" already lies there, and the delete has to give up.
        QTest::newRow("nothing kept") << QStringLiteral("lonly.txt") << true;
        QTest::newRow("a version kept") << QStringLiteral("both.txt") << false;
    }
    void withoutATrashTheFileGoesToSave() {
        QFETCH(QString, name);
        QFETCH(bool, moved);
        // A file where the trash would be made: no trash can be made there.
        QFile blocker(home->filePath(QStringLiteral("share")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        // With "share" now a plain file, the folder "share/Trash" cannot be created below it.
        blocker.close();
        Analysed a;
        QVERIFY(a.Analyse());
        const std::string path = a.f.Left(name.toStdString());
        const std::string saved = a.f.Left("__Save__/" + name.toStdString());
        const std::string content = SyncFolders::Read(path);
        // Read only where a kept version exists; for lonly.txt there is none to read yet.
        const std::string keptBefore = moved ? std::string() : SyncFolders::Read(saved);
        // Answers the failure box of the second case in advance, so that the test does not wait
        // for a user. In the first case no box may appear at all.
        TMessageBox::SetNextAnswer(QMessageBox::Cancel);
        a.Run(name, EntryDeleteLeftFile);
        if (moved) {
            QVERIFY(TMessageBox::Shown().isEmpty());
            QVERIFY(!std::filesystem::exists(path));
            QCOMPARE(SyncFolders::Read(saved), content);
            QVERIFY(a.w->LogText().endsWith(QStringLiteral("The left file ") + QString::fromStdString(path) +
                                            QStringLiteral(" was moved to ") +
                                            QString::fromStdString(saved)));
        } else {
            // With the place taken, the user is told once, and both the file and the kept version
            // keep their content.
            QCOMPARE(TMessageBox::Shown().size(), 1);
            QCOMPARE(SyncFolders::Read(path), content);
            QCOMPARE(SyncFolders::Read(saved), keptBefore);
        }
    }

    void aFailedDeleteShowsItsMessageAndChangesNothing() {
        Analysed a;
        QVERIFY(a.Analyse());
        // A folder now stands where the file was: unlinking it fails, even for root.
        const std::string path = a.f.Left("both.txt");
        std::filesystem::remove(path);
        std::filesystem::create_directory(path);
        // A copy on purpose: a reference would show the row after the delete, and the comparison
        // below would compare it with itself.
        const TItemData before = a.Row(QStringLiteral("both.txt"));
        const QString log = a.w->LogText();
        TMessageBox::SetNextAnswer(QMessageBox::Cancel);
        // The entry is still enabled, because the menu goes by the row of the analysis and not by
        // what now stands on the disk.
        a.Run(QStringLiteral("both.txt"), EntryDeleteLeftFile);
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QCOMPARE(TMessageBox::Shown().first().text,
                 QStringLiteral("Deleting the file %1 failed!!").arg(QString::fromStdString(path)));
        QCOMPARE(TMessageBox::Shown().first().caption, QStringLiteral("Velmora"));
        QVERIFY(std::filesystem::is_directory(path));
        const TItemData& after = a.Row(QStringLiteral("both.txt"));
        // Path, code, direction and image stay as they were, so the row still describes the file
        // as analysed and does not claim a delete that failed.
        QCOMPARE(after.LeftPath, before.LeftPath);
        QCOMPARE(after.Code, before.Code);
        QCOMPARE(after.Direction, before.Direction);
        QCOMPARE(after.LeftImage, before.LeftImage);
        QCOMPARE(a.w->LogText(), log);
    }

    // A folder on the way that became a link after the analysis: nothing is opened, deleted or
    // restored through it, and the log names the link.
    void aFolderThatBecameALinkIsNeverPassed() {
        Analysed a;
        QVERIFY(a.Analyse());
        // Stands beside the two synchronised folders and holds files under the same relative
        // names. Following the link would therefore find a matching file and change it.
        const std::string outside = a.f.tree.Path("outside");
        SyncFolders::File(outside + "/sub/a.txt", "private", SyncFolders::kOld);
        SyncFolders::File(outside + "/__Save__/both.txt", "private saved", SyncFolders::kOld);
        // The real folder moves aside and the link takes its name. The path of a.txt still
        // resolves, so only a look at the folders along the way can notice the change.
        std::filesystem::rename(a.f.Left("sub"), a.f.tree.Path("aside"));
        std::filesystem::create_directory_symlink(outside + "/sub", a.f.Left("sub"));
        // The log names the link itself, "L/sub", and not the file that was asked for.
        const QString linkLine = QString::fromStdString(a.f.tree.Path("L/sub")) +
                                 QStringLiteral(" is a link now: it is left as it is");
        for (const int entry : {int(EntryOpenLeftFile), int(EntryOpenLeftFolder)}) {
            a.Run(QStringLiteral("a.txt"), entry);
            QVERIFY(a.opened.isEmpty());
            QVERIFY(a.w->LogText().endsWith(linkLine));
        }
        TMessageBox::SetNextAnswer(QMessageBox::Cancel);
        // For a delete the refusal counts as a failure, so one message box appears in addition.
        a.Run(QStringLiteral("a.txt"), EntryDeleteLeftFile);
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QCOMPARE(SyncFolders::Read(outside + "/sub/a.txt"), std::string("private"));

        a.Select(QStringLiteral("both.txt"));
        // Prepared while "__Save__" is still a real folder, so that the restore entry is on.
        // Calling Run after the swap would prepare the menu again with the link already in place.
        QVERIFY(a.Commands().Prepare());
        std::filesystem::rename(a.f.Left("__Save__"), a.f.tree.Path("aside-save"));
        std::filesystem::create_directory_symlink(outside + "/__Save__", a.f.Left("__Save__"));
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        a.Commands().Entry(EntryRestoreLeft)->trigger();
        // Two lines are expected: the reason with the link's name, then the result of the restore.
        QVERIFY(a.w->LogText().endsWith(
            QString::fromStdString(a.f.tree.Path("L/__Save__")) +
            QStringLiteral(" is a link now: it is left as it is\nRestoring the left file failed!")));
        QCOMPARE(SyncFolders::Read(a.f.Left("both.txt")), std::string("left now"));
        QCOMPARE(SyncFolders::Read(outside + "/__Save__/both.txt"), std::string("private saved"));
    }

    // A restore never puts a folder into "__Save__": a folder where the file was stays.
    void aRestoreOverAFolderFails() {
        Analysed a;
        QVERIFY(a.Analyse());
        const std::string path = a.f.Left("both.txt");
        std::filesystem::remove(path);
        // Creates a folder named both.txt with a file of the user inside. A plain swap would move
        // all of it into "__Save__".
        SyncFolders::File(path + "/mine.txt", "the user's", SyncFolders::kNew);
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        a.Run(QStringLiteral("both.txt"), EntryRestoreLeft);
        QVERIFY(a.w->LogText().endsWith(QStringLiteral("\nRestoring the left file failed!")));
        QCOMPARE(SyncFolders::Read(path + "/mine.txt"), std::string("the user's"));
        // The saved version has not left its place either, so the failed restore changed neither
        // side of the swap.
        QCOMPARE(SyncFolders::Read(a.f.Left("__Save__/both.txt")), std::string("left before"));
    }

    // The saved version and the current file change places: a file named like the old ".p"
    // name is never touched, and the replaced version is kept in "__Save__".
    void restoreSwapsTheVersions_data() {
        QTest::addColumn<bool>("left");
        QTest::newRow("left") << true;
        QTest::newRow("right") << false;
    }
    void restoreSwapsTheVersions() {
        QFETCH(bool, left);
        Analysed a;
        QVERIFY(a.Analyse());
        // Picks the side once, so that the same steps serve both data rows.
        const auto side = [&](const std::string& rel) { return left ? a.f.Left(rel) : a.f.Right(rel); };
        SyncFolders::File(side("same.txt.p"), "a file of its own", SyncFolders::kOld);
        // Written anew with the later time, so that after the swap this side is newer than the
        // other, which keeps the old time.
        SyncFolders::File(side("__Save__/same.txt"), "saved", SyncFolders::kNew);
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        a.Run(QStringLiteral("same.txt"), left ? EntryRestoreLeft : EntryRestoreRight);
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QCOMPARE(TMessageBox::Shown().first().text,
                 QStringLiteral("Are your still want to restore this file?"));
        QCOMPARE(TMessageBox::Shown().first().caption, QStringLiteral("Velmora"));
        // After the swap the file reads "saved" and "__Save__" holds the former "s", so a second
        // restore could bring it back.
        QCOMPARE(SyncFolders::Read(side("same.txt")), std::string("saved"));
        QCOMPARE(SyncFolders::Read(side("__Save__/same.txt")), std::string("s"));
        QCOMPARE(SyncFolders::Read(side("same.txt.p")), std::string("a file of its own"));
        QVERIFY(a.w->LogText().endsWith(left ? QStringLiteral("Restoring the left file succeeded!")
                                             : QStringLiteral("Restoring the right file succeeded!")));
        // The row holds the restored file, newer now on its side, and copies nothing.
        const TItemData& row = a.Row(QStringLiteral("same.txt"));
        QCOMPARE(row.Code, left ? int(LeftNewer) : int(RightNewer));
        // Five bytes is the length of "saved"; the file had one byte before. The row was therefore
        // read again from the disk.
        QCOMPARE(left ? row.LeftSize : row.RightSize, std::int64_t(5));
        // The row turns newer on this side, which would normally copy it over the other file. A
        // restore leaves that choice to the user.
        QCOMPARE(row.Direction, int(NoCopy));
        QCOMPARE(row.DirectionImage, int(ImgDontMove));
    }

    // A file gone since the analysis gets its saved version back, which leaves "__Save__".
    void restoringAFileThatIsGone() {
        Analysed a;
        QVERIFY(a.Analyse());
        std::filesystem::remove(a.f.Left("both.txt"));
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        // The row still comes from the analysis, so the restore entry is on although the file is
        // missing.
        a.Run(QStringLiteral("both.txt"), EntryRestoreLeft);
        QCOMPARE(SyncFolders::Read(a.f.Left("both.txt")), std::string("left before"));
        // There is no current file to take the saved one's place, so the swap is reduced to one
        // move and nothing stays behind.
        QVERIFY(!std::filesystem::exists(a.f.Left("__Save__/both.txt")));
        QVERIFY(a.w->LogText().endsWith(QStringLiteral("\nRestoring the left file succeeded!")));
        const TItemData& row = a.Row(QStringLiteral("both.txt"));
        QCOMPARE(row.LeftPath, a.f.Left("both.txt"));
        QCOMPARE(row.Direction, int(NoCopy));
    }

    void aRestoreAnsweredNoChangesNothing() {
        Analysed a;
        QVERIFY(a.Analyse());
        // Taken after the analysis, so that a single line added by the refused restore would show.
        const QString log = a.w->LogText();
        TMessageBox::SetNextAnswer(QMessageBox::No);
        a.Run(QStringLiteral("both.txt"), EntryRestoreLeft);
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QCOMPARE(SyncFolders::Read(a.f.Left("both.txt")), std::string("left now"));
        QCOMPARE(SyncFolders::Read(a.f.Left("__Save__/both.txt")), std::string("left before"));
        QCOMPARE(a.w->LogText(), log);
        // The copy to the right, set by the analysis for a newer left file, is still on. Only a
        // restore that succeeds turns it off.
        QCOMPARE(a.Row(QStringLiteral("both.txt")).Direction, int(LeftToRight));
    }

    void aFailedRestoreIsLoggedAndKeepsTheFile() {
        Analysed a;
        QVERIFY(a.Analyse());
        a.Select(QStringLiteral("both.txt"));
        QVERIFY(a.Commands().Prepare());
        // The saved version goes while the menu is open.
        std::filesystem::remove(a.f.Left("__Save__/both.txt"));
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        // Triggered directly, because preparing the menu again would find no saved version and
        // disable the entry.
        a.Commands().Entry(EntryRestoreLeft)->trigger();
        QVERIFY(a.w->LogText().endsWith(QStringLiteral("\nRestoring the left file failed!")));
        // The current file must still be in its place, so a restore may not give it up before the
        // saved version is known to be available.
        QCOMPARE(SyncFolders::Read(a.f.Left("both.txt")), std::string("left now"));
        QCOMPARE(a.Row(QStringLiteral("both.txt")).Direction, int(LeftToRight));
    }

    // While the window synchronises nothing is deleted or restored, not even through a menu
    // that was set before the synchronisation started.
    void deleteAndRestoreAreOffWhileSynchronising() {
        Analysed a;
        QVERIFY(a.Analyse());
        // This row has files and saved versions on both sides, so all four changing entries are
        // on. Its files are alike and the synchronisation has nothing to copy for it, so a changed
        // content could only come from the menu.
        a.Select(QStringLiteral("same.txt"));
        QVERIFY(a.Commands().Prepare());
        QCOMPARE(EnabledPlaces(a.Commands()), QStringLiteral("0,1,2,3,5,6,8,9,10,11"));
        QSignalSpy ended(a.w, &TFSyncMain::RunEnded);
        // Stops the worker in the middle of the run. Without it this small job could be over
        // before the entries are triggered. It is armed before the click, and the test goes on
        // only once the hold is reported.
        WorkerHold hold;
        QSignalSpy held(&hold, &WorkerHold::Held);
        hold.Arm(*a.w, *a.job, 1);
        a.w->BitBtn_SyncClick();
        QVERIFY(a.w->IsSynchronising());
        QVERIFY(held.wait());
        TMessageBox::SetNextAnswer(QMessageBox::No); // should the guard fail, no box opens
        // These entries were enabled before the run started. Triggering them now must neither ask
        // a question nor touch a file.
        for (int entry : {EntryDeleteLeftFile, EntryDeleteRightFile, EntryRestoreLeft, EntryRestoreRight})
            a.Commands().Entry(entry)->trigger();
        QVERIFY(TMessageBox::Shown().isEmpty());
        QCOMPARE(SyncFolders::Read(a.f.Left("same.txt")), std::string("s"));
        QCOMPARE(SyncFolders::Read(a.f.Right("same.txt")), std::string("s"));
        QCOMPARE(SyncFolders::Read(a.f.Left("__Save__/same.txt")), std::string("saved left"));
        // Opened anew during the run.
        QVERIFY(a.Commands().Prepare());
        QCOMPARE(EnabledPlaces(a.Commands()), QStringLiteral("0,1,2,3,10,11"));
        // The run cannot end while it is held, so the release has to come before the wait.
        hold.Release();
        QVERIFY(WaitRuns(ended, 1));
        // Once the run is over, preparing the menu again brings the deletes and restores back.
        QVERIFY(a.Commands().Prepare());
        QCOMPARE(EnabledPlaces(a.Commands()), QStringLiteral("0,1,2,3,5,6,8,9,10,11"));
    }

    // The Action menu through the docked window's port: a click on "Direct" that only turns
    // off, on "R attri", on "L attri"; a folder row for every file row below it.
    void theActionMenuActsOnTheSelectedRow_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QList<int>>("actions"); // TRowAction values, in order
        QTest::addColumn<QString>("directions"); // name=Direction of the rows that matter
        // In the expected texts 0 means no copy, 1 a copy to the left and 2 a copy to the right.
        // The second name in a row is often there to show that a row outside the selection keeps
        // its direction, such as a.txt=2 when only both.txt is turned off.
        const int off = int(TRowAction::DoNotCopy);
        const int toRight = int(TRowAction::LeftToRight);
        const int toLeft = int(TRowAction::RightToLeft);
        QTest::newRow("file off") << "both.txt" << QList<int>{off} << "both.txt=0,a.txt=2";
        // A repeated action must not work as a switch: the second one leaves the row off.
        QTest::newRow("file off twice stays off") << "both.txt" << QList<int>{off, off} << "both.txt=0";
        QTest::newRow("file to the left") << "both.txt" << QList<int>{toLeft} << "both.txt=1";
        QTest::newRow("file off, then to the right")
            << "both.txt" << QList<int>{off, toRight} << "both.txt=2";
        // Without a right file there is nothing to copy to the left, so the row keeps its 2.
        QTest::newRow("left only cannot go left") << "lonly.txt" << QList<int>{toLeft} << "lonly.txt=2";
        QTest::newRow("right only cannot go right") << "ronly.txt" << QList<int>{toRight} << "ronly.txt=1";
        QTest::newRow("folder off, twice") << "sub" << QList<int>{off, off} << "a.txt=0,b.txt=0,both.txt=2";
        QTest::newRow("folder to the left") << "sub" << QList<int>{toLeft} << "a.txt=1,b.txt=1";
        // The folder passes the action on to each file below it, but the limits of each file still
        // hold: a.txt exists on both sides and turns to 2, while b.txt exists only on the right
        // and stays at 1.
        QTest::newRow("folder to the right") << "sub" << QList<int>{toRight} << "a.txt=2,b.txt=1";
        QTest::newRow("root off") << "" << QList<int>{off} << "a.txt=0,b.txt=0,both.txt=0,lonly.txt=0";
        QTest::newRow("alike row stays off") << "same.txt" << QList<int>{toRight} << "same.txt=0";
    }
    void theActionMenuActsOnTheSelectedRow() {
        QFETCH(QString, row);
        QFETCH(QList<int>, actions);
        QFETCH(QString, directions);
        Analysed a;
        QVERIFY(a.Analyse());
        a.Select(row);
        // The port is given no row: it acts on what is selected in the tree, which is why Select
        // comes first.
        for (int action : actions)
            a.port->ApplyRowAction(static_cast<TRowAction>(action));
        QStringList seen;
        // Builds the result in the form of the expected text, so that a failure shows all the
        // compared rows at once and not just the first that differs.
        for (const QString& pair : directions.split(QLatin1Char(','))) {
            const QString name = pair.section(QLatin1Char('='), 0, 0);
            seen << name + QLatin1Char('=') + QString::number(a.Row(name).Direction);
        }
        QCOMPARE(seen.join(QLatin1Char(',')), directions);
    }

    void theActionMenuWithoutRowsDoesNothing() {
        Analysed a;
        // Bound but not analysed, so the tree has its root row and nothing below. The action has
        // to cope with that and must not add rows.
        a.w->BindJob(0);
        a.Select(QString());
        a.port->ApplyRowAction(TRowAction::LeftToRight);
        QCOMPARE(a.Model().RootRow().children.size(), std::size_t(0));
    }
};

// Provides main with a QApplication, which the widgets need. The ".moc" file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ItemCommandsTest)
#include "ItemCommandsTest.moc"
