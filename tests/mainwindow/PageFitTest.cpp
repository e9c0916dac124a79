// SPDX-License-Identifier: GPL-3.0-or-later
// A real job page in the main window at its sizes: counts, columns and rows fit what they show.
#include <QtTest>

#include <QHeaderView>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTreeView>

#include "app/USyncWindowAdapter.h"
#include "mainwindow/UQuillfenFom.h"
#include "syncwindow/UFSyncMain.h"
#include "tests/common/FakePowerOff.h"
#include "tests/syncwindow/SyncWindowFixture.h"

using namespace velmora;
using namespace velmora::test;

class PageFitTest : public QObject {
    Q_OBJECT

    // The main window over one analysed job of twelve files, its sync window docked.
    struct Page {
        SyncFolders f;
        FakePowerOff powerOff;
        std::unique_ptr<TQuillfenFom> main;
        TFSyncMain* sync = nullptr;
        QTreeView* tree = nullptr;

        Page() {
            for (int i = 0; i < 12; ++i)
                f.File(f.Left("f" + std::to_string(i) + ".txt"), "x", f.kOld);
            f.AddJob();
            TMainWindowServices services;
            services.makeSyncWindow = [this](int) { return MakeSyncWindow(f.jobs, powerOff); };
            services.openUrl = [](const QUrl&) { return true; };
            main = std::make_unique<TQuillfenFom>(f.jobs, std::move(services));
            main->show();
            sync = main->findChild<TFSyncMain*>();
            tree = sync ? sync->findChild<QTreeView*>(QStringLiteral("VST1")) : nullptr;
        }
        bool Analyse() {
            QSignalSpy ended(sync, &TFSyncMain::RunEnded);
            sync->BitBtn_AnalyzeClick();
            return WaitRuns(ended, 1);
        }
        int RowsShown() const {
            const int row = tree->sizeHintForRow(0);
            return row > 0 ? (tree->viewport()->height()) / row : 0;
        }
    };

private Q_SLOTS:
    // Large counts are shown whole: the filter box grows with its captions.
    void countsNeverClip() {
        Page p;
        QVERIFY(p.sync);
        QVERIFY(QTest::qWaitForWindowExposed(p.main.get()));
        p.main->resize(p.main->minimumSize());
        for (const char* name : {"rb_all", "rb_changed", "rb_conflicts", "rb_errors"}) {
            auto* button = p.sync->findChild<QRadioButton*>(QString::fromLatin1(name));
            QVERIFY2(button, name);
            button->setText(button->text().section(QLatin1Char('('), 0, 0) + QStringLiteral("(100000)"));
        }
        QApplication::sendPostedEvents();
        p.main->resize(p.main->minimumSize().expandedTo(QSize(0, 0)));
        QTRY_VERIFY(p.sync->findChild<QRadioButton*>(QStringLiteral("rb_errors"))->width() >=
                    p.sync->findChild<QRadioButton*>(QStringLiteral("rb_errors"))->sizeHint().width());
        for (const char* name : {"rb_all", "rb_changed", "rb_conflicts", "rb_errors"}) {
            auto* button = p.sync->findChild<QRadioButton*>(QString::fromLatin1(name));
            QVERIFY2(button->width() >= button->sizeHint().width(), name);
            QVERIFY2(button->visibleRegion().boundingRect().width() >= button->sizeHint().width() ||
                         !button->isVisible(),
                     name);
        }
    }

    // In a wide window the columns share the width; every caption fits its column.
    void columnsShareTheWidth_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("design") << 892;
        QTest::newRow("wide") << 1800;
    }
    void columnsShareTheWidth() {
        QFETCH(int, width);
        Page p;
        QVERIFY(p.tree);
        p.main->resize(width, 900);
        QVERIFY(QTest::qWaitForWindowExposed(p.main.get()));
        QVERIFY(p.Analyse());
        QHeaderView* header = p.tree->header();
        int total = 0;
        for (int column = 0; column < header->count(); ++column) {
            total += header->sectionSize(column);
            if (header->sectionSize(column) > 20) // the picture columns carry no caption
                QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
                         qPrintable(QString::number(column)));
        }
        const int room = p.tree->width() - 2 * p.tree->frameWidth();
        QVERIFY2(total <= room, qPrintable(QStringLiteral("%1 > %2").arg(total).arg(room)));
        if (width > 1000) {
            QVERIFY2(total >= room - p.tree->verticalScrollBar()->sizeHint().width() - 1,
                     qPrintable(QStringLiteral("%1 of %2").arg(total).arg(room)));
            QVERIFY(header->sectionSize(1) > 115); // "L Date"
            QVERIFY(header->sectionSize(8) > 115); // "R Date"
        }
    }

    // The smallest window shows ten rows of the tree, where the screen takes it.
    void theSmallestWindowShowsTenRows() {
        Page p;
        QVERIFY(p.tree);
        QVERIFY(QTest::qWaitForWindowExposed(p.main.get()));
        QWidget* page = p.main->PageOf(0);
        const QSize chrome(10 + 19, 139 + 24);
        QCOMPARE(p.main->minimumSize(),
                 (page->minimumSizeHint() + chrome).boundedTo(p.main->screen()->availableGeometry().size()));
        QVERIFY(QTest::qWaitForWindowExposed(p.main.get()));
        QVERIFY(p.Analyse());
        // The page at its own minimum, as in a window of the least size on a screen that holds it.
        page->setParent(nullptr);
        page->resize(page->minimumSizeHint());
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));
        QTRY_VERIFY2(p.RowsShown() >= 10, qPrintable(QString::number(p.RowsShown())));
        page->setParent(p.main.get());
    }
};

QTEST_MAIN(PageFitTest)
#include "PageFitTest.moc"
