// SPDX-License-Identifier: GPL-3.0-or-later
// The About box with real mouse events: hover pictures, closing, moving the window.
#include <QtTest>

#include "mainwindow/FAbout.h"
#include "widgets/ImageEx.h"
#include "widgets/UPictureResources.h"
#include "widgets/UWindowLook.h"

using namespace velmora;

namespace {

// Loads the expected picture through the same resource loader, so the tests compare pixels and
// need no copies of the pictures.
QImage Resource(const QString& name) {
    return LoadPictureResource(QStringLiteral("JPG"), name).toImage();
}

} // namespace

class AboutBoxTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test, passed or failed. The hook set in onlyALeftPressMovesTheWindow writes
    // to a local list, so it must be gone before another test presses the mouse.
    void cleanup() { SetSystemMoveForTesting({}); }

    void looksAsLaidDown() {
        TAboutBox box;
        QCOMPARE(box.size(), QSize(490, 349));
        QVERIFY(box.windowFlags().testFlag(Qt::FramelessWindowHint));
        auto* ok = box.findChild<TImageExButton*>(QStringLiteral("OKButton"));
        QVERIFY(ok);
        QCOMPARE(ok->geometry(), QRect(359, 252, 66, 25));
        QCOMPARE(ok->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(box.findChild<TImageEx*>(QStringLiteral("SMCLoseBtn"))->geometry(), QRect(460, 8, 22, 17));
        QCOMPARE(box.findChild<TImageEx*>(QStringLiteral("Image1"))->Picture().toImage(),
                 Resource(QStringLiteral("AboutBox")));
    }

    // The second column is a name stem: the test appends 1 for the picture at rest and 2 for the
    // hovered one, so the OK row compares with Ok1 and Ok2.
    void hoverPicturesSwitch_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("pictures");
        QTest::newRow("OK") << QStringLiteral("OKButton") << QStringLiteral("Ok");
        QTest::newRow("close") << QStringLiteral("SMCLoseBtn") << QStringLiteral("SMCLoseBtn");
    }

    void hoverPicturesSwitch() {
        QFETCH(QString, button);
        QFETCH(QString, pictures);
        TAboutBox box;
        box.open();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        auto* control = box.findChild<TImageEx*>(button);
        QVERIFY(control);
        QCOMPARE(control->Picture().toImage(), Resource(pictures + QLatin1Char('1')));
        // Park the pointer first, so that the next move really enters the control. The point (60,
        // 320) lies clear of the OK button at (359, 252) and the close image at (460, 8).
        QTest::mouseMove(&box, QPoint(60, 320));
        QTest::mouseMove(control, QPoint(4, 4));
        QCOMPARE(control->Picture().toImage(), Resource(pictures + QLatin1Char('2')));
        QTest::mouseMove(&box, QPoint(60, 320));
        QCOMPARE(control->Picture().toImage(), Resource(pictures + QLatin1Char('1')));
    }

    void closes_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("picture") << QStringLiteral("Image1");
        QTest::newRow("OK button") << QStringLiteral("OKButton");
        QTest::newRow("close image") << QStringLiteral("SMCLoseBtn");
    }

    void closes() {
        QFETCH(QString, control);
        TAboutBox box;
        box.open();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QSignalSpy finished(&box, &QDialog::finished);
        // A null QPoint makes mouseClick aim at the widget's centre, which suits the two small
        // controls; only the picture needs a point of its own.
        auto* target = box.findChild<TImageEx*>(control);
        // Click the picture where no button lies on it.
        QTest::mouseClick(target, Qt::LeftButton, {},
                          control == QLatin1String("Image1") ? QPoint(40, 300) : QPoint());
        QCOMPARE(finished.count(), 1);
        QVERIFY(!box.isVisible());
    }

    void onlyALeftPressMovesTheWindow() {
        TAboutBox box;
        box.open();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QList<QWindow*> moved;
        // Records the window a move is asked for. Returning true reports the move as started,
        // which the last check of this test depends on.
        SetSystemMoveForTesting([&moved](QWindow* window) {
            moved.append(window);
            return true;
        });
        auto* picture = box.findChild<TImageEx*>(QStringLiteral("Image1"));
        // A full right click must do neither thing: no move is recorded and the box stays open.
        QTest::mousePress(picture, Qt::RightButton, {}, QPoint(40, 300));
        QTest::mouseRelease(picture, Qt::RightButton, {}, QPoint(40, 300));
        QVERIFY(moved.isEmpty());
        QVERIFY(box.isVisible());
        QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(40, 300));
        // Checked before the release, because the move has to start on the press itself.
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved.at(0), box.windowHandle());
        // The release that ends a move is no click: the box stays open.
        QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(40, 300));
        QVERIFY(box.isVisible());
    }
};

// Makes the QApplication that widgets need. The moc include after it is required because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(AboutBoxTest)
#include "AboutBoxTest.moc"
