// SPDX-License-Identifier: GPL-3.0-or-later
// The result tree through a screen reader: each cell exposes its text, the Item cell and the
// picture cells the plan in words ("copy left to right").
#include <QtTest>

#include <QAccessible>
#include <QTreeView>

#include "app/USyncWindowAdapter.h"
#include "jobs/USyncTaskList.h"
#include "mainwindow/UQuillfenFom.h"
#include "syncwindow/UResultTreeWords.h"
#include "syncwindow/URowClicks.h"
#include "tests/common/FakePowerOff.h"
#include "tests/syncwindow/SyncWindowFixture.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Every cell text of the accessible table below `node`.
void CellTexts(QAccessibleInterface* node, QStringList& texts, int depth = 0) {
    // The root is depth 0, so nine levels are read; the limit ends a walk through a hierarchy that
    // nests deeper.
    if (!node || depth > 8)
        return;
    // Qt gives the cells of a QTreeView the TreeItem role and those of a table the Cell role;
    // either counts.
    if (node->role() == QAccessible::Cell || node->role() == QAccessible::TreeItem)
        texts.append(node->text(QAccessible::Name));
    for (int i = 0; i < node->childCount(); ++i)
        CellTexts(node->child(i), texts, depth + 1);
}

} // namespace

// First the wording alone, on rows filled in by hand, then the same words fetched through the
// accessibility interface of a real docked window.
class ResultTreeWordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void planInWords_data() {
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("image");
        QTest::addColumn<QString>("words");
        QTest::newRow("left to right")
            << int(LeftToRight) << int(ImgCanMove) << QStringLiteral("copy left to right");
        QTest::newRow("right to left")
            << int(RightToLeft) << int(ImgCanMove) << QStringLiteral("copy right to left");
        // The row still points left to right; the picture alone turns the words into "do not
        // copy".
        QTest::newRow("switched off")
            << int(LeftToRight) << int(ImgDontMove) << QStringLiteral("do not copy");
        // With NoCopy as the direction, the picture chooses between the three wordings.
        QTest::newRow("same") << int(NoCopy) << int(ImgSame) << QStringLiteral("the same content");
        QTest::newRow("cannot") << int(NoCopy) << int(ImgCantMove) << QStringLiteral("cannot copy");
        QTest::newRow("no copy") << int(NoCopy) << int(ImgCanMove) << QStringLiteral("do not copy");
    }
    void planInWords() {
        QFETCH(int, direction);
        QFETCH(int, image);
        QFETCH(QString, words);
        TItemData row;
        row.Kind = FileRow;
        row.Direction = direction;
        row.DirectionImage = image;
        QCOMPARE(PlanInWords(row), words);
        // The Item cell puts the plan after its own text, as in "a.txt, copy left to right"; the
        // direction cell has no text, so the plan stands there without a comma.
        QCOMPARE(CellInWords(row, ColItem, QStringLiteral("a.txt")), QStringLiteral("a.txt, ") + words);
        QCOMPARE(CellInWords(row, ColDirect, QString()), words);
    }

    // After an analysis the reader finds the row's name with its plan.
    void theTreeSpeaksThePlan() {
        // Both are declared before the main window and so outlive it: the factory below captures
        // them by reference.
        SyncFolders f;
        FakePowerOff powerOff;
        SyncFolders::File(f.Left("a.txt"), "left", 1700000000);
        f.AddJob();
        TMainWindowServices services;
        services.makeSyncWindow = [&](int) { return MakeSyncWindow(f.jobs, powerOff); };
        TQuillfenFom main(f.jobs, std::move(services));
        main.show();
        // The spy has to listen before the analysis starts, or an early end would be missed.
        QSignalSpy ended(main.SyncWindowOf(0), &TSyncWindowPort::RunEnded);
        main.SyncWindowOf(0)->Analyze();
        QVERIFY(WaitRuns(ended, 1));
        auto* tree = main.PageOf(0)->findChild<QTreeView*>(QStringLiteral("VST1"));
        // Qt's accessible tree holds only the rows laid out, so rows under a collapsed folder
        // would be absent.
        tree->expandAll();
        QStringList texts;
        CellTexts(QAccessible::queryAccessibleInterface(tree), texts);
        QVERIFY2(texts.contains(QStringLiteral("a.txt, copy left to right")),
                 qPrintable(texts.join(QLatin1Char('|'))));
        // The list compares whole texts, so the Item cell's longer text cannot satisfy this; a
        // cell must say exactly these words.
        QVERIFY(texts.contains(QStringLiteral("copy to the right")));
    }
};

QTEST_MAIN(ResultTreeWordsTest)
#include "ResultTreeWordsTest.moc"
