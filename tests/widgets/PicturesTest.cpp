// SPDX-License-Identifier: GPL-3.0-or-later
// The picture resources and their loaders.
#include <QtTest>

#include "widgets/ImageEx.h"
#include "widgets/UDialogs.h"
#include "widgets/UPictureResources.h"

using namespace velmora;

// Checks the picture resources first by themselves and then through the loaders that put them on
// controls. A table of names and sizes drives the check at single and double scale, and the lookup
// is tried with other spellings. The loader tests compare what a control shows with the same
// resource loaded directly, and cover failures, where the control must keep its picture. Message
// boxes are recorded by TMessageBox, so tests that look at them clear that shared record first.
class PicturesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Adds one row for each picture: resource type, name and size at single scale. A picture that
    // changes its size needs its row changed here as well.
    void everyPictureHasItsSizeAtBothScales_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        // Adds the rest and hover rows of a button, which share one size: "jobbutton" gives
        // jobbutton1 and jobbutton2, both 75 by 35.
        const auto pair = [](const char* base, int w, int h) {
            for (const char* state : {"1", "2"}) {
                const QString name = QString::fromLatin1(base) + QString::fromLatin1(state);
                // The name goes in as an argument because addRow treats its first parameter as a
                // printf format.
                QTest::addRow("%s", qPrintable(name)) << QStringLiteral("JPG") << name << QSize(w, h);
            }
        };
        pair("jobbutton", 75, 35);
        pair("actionbutton", 77, 35);
        pair("viewbutton", 69, 35);
        pair("toolsbutton", 70, 35);
        pair("HelpButton", 83, 35);
        for (const char* b : {"MinBtn", "BigBtn", "CloseBtn", "SMCLoseBtn", "OSMCLoseBtn"})
            pair(b, 22, 17);
        pair("bt_addtask", 40, 28);
        pair("ieb", 126, 28);
        for (const char* b :
             {"Ok", "Cancel", "apply", "Browse", "AddScheduleBtn", "RemoveScheduleBtn", "ClearAllBtn"})
            pair(b, 66, 25);
        pair("MakeFolderButton", 138, 25);
        for (const char* b : {"BitBtn_Analyze", "BitBtn_Sync", "BitBtn_cancel"})
            pair(b, 95, 35);
        pair("CheckUpdateBtn", 127, 25);
        // For pictures without a hover twin; the type is passed in because the image lists are
        // PNG.
        const auto one = [](const char* type, const QString& name, int w, int h) {
            QTest::addRow("%s", qPrintable(name)) << QString::fromLatin1(type) << name << QSize(w, h);
        };
        one("JPG", QStringLiteral("StartForm"), 450, 250);
        one("JPG", QStringLiteral("AboutBox"), 490, 349);
        one("JPG", QStringLiteral("CreatTaskBack"), 570, 550);
        one("JPG", QStringLiteral("ChooseRoBack"), 640, 440);
        one("JPG", QStringLiteral("ScheduleBack"), 488, 333);
        one("JPG", QStringLiteral("OptionBack"), 500, 385);
        one("JPG", QStringLiteral("MainHeaderLeft"), 436, 111);
        one("JPG", QStringLiteral("MainHeaderRight"), 23, 111);
        one("JPG", QStringLiteral("TabBarRight"), 23, 28);
        one("JPG", QStringLiteral("MainFooterLeft"), 23, 24);
        one("JPG", QStringLiteral("MainFooterRight"), 23, 24);
        // Numbered from zero, so the names run from ImageList1_0 to ImageList1_24.
        for (int i = 0; i < 25; ++i)
            one("PNG", QStringLiteral("ImageList1_%1").arg(i), 16, 16);
        for (int i = 0; i < 4; ++i)
            one("PNG", QStringLiteral("iml_button_%1").arg(i), 55, 16);
    }

    void everyPictureHasItsSizeAtBothScales() {
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(QSize, size);
        const QPixmap single = LoadPictureResource(type, name, 1.0);
        QCOMPARE(single.size(), size);
        QCOMPARE(single.devicePixelRatio(), 1.0);
        const QPixmap twice = LoadPictureResource(type, name, 2.0);
        // The double picture really has twice the pixels: Ok1 is 66 by 25 and then 132 by 50.
        QCOMPARE(twice.size(), size * 2);
        QCOMPARE(twice.devicePixelRatio(), 2.0);
        // Dividing by the ratio gives the single size again, so layouts stay the same at both
        // scales.
        QCOMPARE(twice.deviceIndependentSize().toSize(), size);
    }

    void hoverPictureDiffersFromNormal() {
        // A sample of the pairs, to catch a hover name that delivers the picture of the resting
        // one.
        for (const char* base :
             {"Ok", "Cancel", "SMCLoseBtn", "jobbutton", "MakeFolderButton", "BitBtn_Sync"}) {
            const QString name = QString::fromLatin1(base);
            const QImage normal =
                LoadPictureResource(QStringLiteral("JPG"), name + QLatin1Char('1')).toImage();
            const QImage hover =
                LoadPictureResource(QStringLiteral("JPG"), name + QLatin1Char('2')).toImage();
            // Passes the base name along, since a failure inside the loop would not tell which
            // pair it was.
            QVERIFY2(normal != hover, base);
        }
    }

    void namesMatchWithoutRegardToCase() {
        const QString exact = FindPictureResource(QStringLiteral("JPG"), QStringLiteral("SMCLoseBtn1"));
        QVERIFY(!exact.isEmpty());
        // Type and name are both spelt differently here, and the result must be the very same
        // resource.
        QCOMPARE(FindPictureResource(QStringLiteral("jpg"), QStringLiteral("smclosebtn1")), exact);
        QCOMPARE(FindPictureResource(QStringLiteral("JPG"), QStringLiteral("SMCLOSEBTN1")), exact);
        // An unknown name gives an empty string, without any message expected.
        QVERIFY(FindPictureResource(QStringLiteral("JPG"), QStringLiteral("NoSuchPicture")).isEmpty());
    }

    void loadJpgResourceShowsThePicture() {
        TImageEx control;
        control.SetAutoSize(true);
        // Lower case on purpose: the loader has to find Ok2 through the same lookup that ignores
        // case.
        QVERIFY(LoadJpgResource(&control, QStringLiteral("ok2")));
        // On a HiDPI screen (the run with QT_SCALE_FACTOR=2) the 2x twin is shown, at the same size.
        const qreal ratio = control.devicePixelRatioF() > 1.0 ? 2.0 : 1.0;
        QCOMPARE(control.Picture().devicePixelRatio(), ratio);
        QCOMPARE(control.Picture().toImage(),
                 LoadPictureResource(QStringLiteral("JPG"), QStringLiteral("Ok2"), ratio).toImage());
        // Holds at either ratio, because AutoSize works with the size on screen and not with the
        // pixels.
        QCOMPARE(control.size(), QSize(66, 25));
    }

    void tagOneLeavesTheControlAlone() {
        TImageEx control;
        QVERIFY(LoadJpgResource(&control, QStringLiteral("BigBtn2")));
        const QImage before = control.Picture().toImage();
        // A Tag of 1 makes the loader return false without touching the control. BigBtn1 does
        // exist, as the size table shows, so the refusal comes from the Tag alone.
        control.Tag = 1;
        TMessageBox::ClearShown();
        QVERIFY(!LoadJpgResource(&control, QStringLiteral("BigBtn1")));
        QCOMPARE(control.Picture().toImage(), before);
        // A skipped load is not an error and must not bring up a message box.
        QVERIFY(TMessageBox::Shown().isEmpty());
    }

    void missingResourceIsReportedAndKeepsThePicture() {
        TImageEx control;
        QVERIFY(LoadJpgResource(&control, QStringLiteral("Ok1")));
        const QImage before = control.Picture().toImage();
        TMessageBox::ClearShown();
        // Has to be set before the load, which brings up a message box that no user is there to
        // close.
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        // Hides the expected warning, and fails the test if it does not arrive with exactly this
        // text.
        QTest::ignoreMessage(QtWarningMsg, "Resource Ok3 not found");
        QVERIFY(!LoadJpgResource(&control, QStringLiteral("Ok3")));
        QCOMPARE(control.Picture().toImage(), before);
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QCOMPARE(TMessageBox::Shown().at(0).text, QStringLiteral("Resource Ok3 not found"));
        QCOMPARE(TMessageBox::Shown().at(0).icon, QMessageBox::Critical);
    }

    // A hover button named once: "<name>1" at rest, "<name>2" under the mouse, optionally greyed
    // while disabled; a missing pair is reported and leaves the button as it was.
    void buttonPicturesByName() {
        // Loads the expected picture directly, at the ratio of the button, to compare with what
        // the button holds.
        const auto picture = [](const char* name, qreal ratio) {
            return LoadPictureResource(QStringLiteral("JPG"), QString::fromLatin1(name), ratio).toImage();
        };
        TImageExButton button;
        const qreal ratio = button.devicePixelRatioF();
        // Takes the name without its digit; the loader adds 1 and 2 itself.
        QVERIFY(LoadButtonPictures(&button, QStringLiteral("Ok")));
        QCOMPARE(button.Picture().toImage(), picture("Ok1", ratio));
        QCOMPARE(button.PicNormal().toImage(), picture("Ok1", ratio));
        QCOMPARE(button.PicMouseMove().toImage(), picture("Ok2", ratio));
        // A disabled picture is made only on request, through the third argument used below.
        QVERIFY(button.PicDisabled().isNull());
        QVERIFY(button.PicAutoChange());

        TImageExButton greyed;
        QVERIFY(LoadButtonPictures(&greyed, QStringLiteral("Browse"), true));
        QVERIFY(!greyed.PicDisabled().isNull());
        // The greyed picture must differ from the normal one, or disabling would not be visible.
        QVERIFY(greyed.PicDisabled().toImage() != greyed.PicNormal().toImage());
        greyed.setEnabled(false);
        QCOMPARE(greyed.Picture().toImage(), greyed.PicDisabled().toImage());

        TMessageBox::ClearShown();
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        // "ieb1" is already a full picture name, so adding the digit gives ieb11, which does not
        // exist.
        QTest::ignoreMessage(QtWarningMsg, "Resource ieb11 not found");
        QVERIFY(!LoadButtonPictures(&button, QStringLiteral("ieb1")));
        // A missing pair brings one message and not one for each picture.
        QCOMPARE(TMessageBox::Shown().size(), 1);
        // The button still holds the Ok pictures from the first load, for rest and for hover.
        QCOMPARE(button.PicMouseMove().toImage(), picture("Ok2", ratio));
        QCOMPARE(button.Picture().toImage(), picture("Ok1", ratio));
    }

    void gifResourceAnimates() {
        TImageEx control;
        // A still picture comes first, so the check below can show that loading the animation
        // removes it.
        control.SetPicture(LoadPictureResource(QStringLiteral("JPG"), QStringLiteral("Ok1")));
        QVERIFY(LoadGifResource(QStringLiteral("loding"), &control));
        QVERIFY(control.Picture().isNull());
        QMovie* movie = control.Movie();
        QVERIFY(movie);
        QVERIFY(movie->frameCount() > 1);
        QCOMPARE(movie->state(), QMovie::Running);
        QSignalSpy frames(movie, &QMovie::frameChanged);
        // Runs the event loop until a frame change arrives or the wait times out, which shows that
        // the animation advances and does not merely report that it is running.
        QVERIFY(frames.wait());
        // A still picture stops the animation.
        control.SetPicture(LoadPictureResource(QStringLiteral("JPG"), QStringLiteral("Ok1")));
        // The control has given up its movie, so the pointer taken above must not be used from
        // here on.
        QVERIFY(!control.Movie());
    }
};

QTEST_MAIN(PicturesTest)
#include "PicturesTest.moc"
