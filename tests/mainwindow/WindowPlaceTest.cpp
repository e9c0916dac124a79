// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's place and the result tree's column widths, kept in the settings (under a
// temporary XDG config folder) and fitted to today's screens.
#include <QtTest>

#include <QHeaderView>
#include <QScreen>
#include <QStandardItemModel>
#include <QTreeView>

#include "common/PublicFunctionUnit.h"
#include "jobs/USyncTaskList.h"
#include "mainwindow/UQuillfenFom.h"
#include "mainwindow/UWindowPlace.h"

using namespace velmora;

namespace {

// A job page with a result tree of three columns.
class TTreeSyncWindow : public TSyncWindowPort {
public:
    TTreeSyncWindow() : tree(new QTreeView()) {
        tree->setObjectName(QStringLiteral("VST1"));
        model.setColumnCount(3);
        tree->setModel(&model);
    }
    QWidget* Widget() override { return tree; }
    void BindJob(int) override {}
    bool IsBusy() const override { return false; }
    void Cancel() override {}
    void Retire() override {}

    QStandardItemModel model;
    QPointer<QTreeView> tree;
};

} // namespace

class WindowPlaceTest : public QObject {
    Q_OBJECT

    QTemporaryDir config;
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<TSyncTaskList> jobs;

    std::unique_ptr<TQuillfenFom> Window() {
        TMainWindowServices services;
        services.makeSyncWindow = [](int) { return std::make_unique<TTreeSyncWindow>(); };
        auto main = std::make_unique<TQuillfenFom>(*jobs, std::move(services));
        main->show();
        return main;
    }

    static QTreeView* Tree(TQuillfenFom& main) {
        return main.PageOf(0)->findChild<QTreeView*>(QStringLiteral("VST1"));
    }

private Q_SLOTS:
    void initTestCase() {
        // Never the user's settings: QSettings reads the folder at its first use.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }

    void init() {
        OpenSettingsStore()->clear();
        tmp = std::make_unique<QTemporaryDir>();
        jobs = std::make_unique<TSyncTaskList>(tmp->path().toStdString() + "/");
        auto job = std::make_shared<TSyncTask>();
        job->SyncName = QStringLiteral("A").toStdString();
        job->AddToTaskList(*jobs);
        job->ListState = 0;
    }

    void placeOnScreens_data() {
        QTest::addColumn<QRect>("kept");
        QTest::addColumn<QList<QRect>>("areas");
        QTest::addColumn<QRect>("place"); // null: ignored
        const QList<QRect> one{QRect(0, 0, 1920, 1050)};
        const QList<QRect> two{QRect(0, 0, 1920, 1050), QRect(1920, 0, 1280, 1024)};
        QTest::newRow("as kept") << QRect(100, 50, 892, 759) << one << QRect(100, 50, 892, 759);
        QTest::newRow("on the second screen")
            << QRect(2000, 100, 892, 759) << two << QRect(2000, 100, 892, 759);
        QTest::newRow("second screen gone") << QRect(2000, 100, 892, 759) << one << QRect();
        QTest::newRow("title above the screen") << QRect(100, -20, 892, 759) << one << QRect();
        QTest::newRow("bottom off: moved in")
            << QRect(100, 600, 892, 759) << one << QRect(100, 291, 892, 759);
        QTest::newRow("larger than today's screen")
            << QRect(0, 0, 1920, 1200) << QList<QRect>{QRect(0, 0, 1280, 800)} << QRect(0, 0, 1280, 800);
        QTest::newRow("nothing kept") << QRect() << one << QRect();
    }
    void placeOnScreens() {
        QFETCH(QRect, kept);
        QFETCH(QList<QRect>, areas);
        QFETCH(QRect, place);
        const auto fitted = PlaceOnScreens(kept, areas);
        QCOMPARE(fitted.value_or(QRect()), place);
    }

    // Closed at one place with wider columns, the next window opens there with them.
    void placeAndColumnsAreKept() {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect moved(area.x() + 20, area.y() + 30, std::min(700, area.width() - 40),
                          std::min(560, area.height() - 40));
        {
            auto main = Window();
            main->setGeometry(moved);
            Tree(*main)->header()->resizeSection(1, 321);
            main->close();
        }
        auto main = Window();
        QCOMPARE(main->geometry(), moved);
        QCOMPARE(Tree(*main)->header()->sectionSize(1), 321);
    }

    // A place off every screen of today is ignored: the window opens centred.
    void aPlaceOffTheScreensIsIgnored() {
        TWindowPlace kept;
        kept.geometry = QRect(-5000, -5000, 892, 759);
        WriteWindowPlace(*OpenSettingsStore(), kept);
        auto main = Window();
        QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(main->geometry()));
    }

    // A value of another kind counts as missing.
    void aValueOfAnotherKindIsMissing() {
        OpenSettingsStore()->setValue(QStringLiteral("MainWindow/Geometry"), QStringLiteral("10,10"));
        QCOMPARE(ReadWindowPlace(*OpenSettingsStore()).geometry, QRect());
    }
};

QTEST_MAIN(WindowPlaceTest)
#include "WindowPlaceTest.moc"
