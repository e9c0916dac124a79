// SPDX-License-Identifier: GPL-3.0-or-later
// The picture controls driven by real mouse events: the state machine of TImageExButton.
#include <QtTest>

#include "widgets/ImageEx.h"

using namespace velmora;

namespace {

// Drives TImageEx and TImageExButton with simulated mouse events and direct state changes, then
// compares the picture on show with solid pixmaps of different colours. Mouse tests put the
// control in a visible window, wait until it is exposed and move the pointer between the control
// and a free spot. The other tests set states, groups or the enabled flag directly. State and
// picture are checked separately, because one can change without the other.
QPixmap Solid(const QColor& colour) {
    QPixmap pixmap(20, 10);
    pixmap.fill(colour);
    return pixmap;
}

// Compares the contents through QImage, as QPixmap offers no comparison of its own. Two empty
// pictures count as equal.
bool Shows(const TImageEx* control, const QPixmap& picture) {
    return control->Picture().toImage() == picture.toImage();
}

} // namespace

// Qt Test runs the private slots one after another on a single object, so the pictures here are
// shared and only read; widgets are built afresh in each test.
class ImageExTest : public QObject {
    Q_OBJECT

    QPixmap normal = Solid(Qt::red);
    QPixmap hover = Solid(Qt::green);
    QPixmap select = Solid(Qt::blue);
    QPixmap disabled = Solid(Qt::gray);
    QPixmap start = Solid(Qt::yellow);

    // A window with one button at (10, 10) and room around it to move the mouse away.
    struct Window {
        // Must stay declared before the button, whose initializer takes its address. As the parent
        // it also deletes the button.
        QWidget top;
        TImageExButton* button = new TImageExButton(&top);
        Window() {
            top.resize(200, 100);
            // Covers x 10 to 49 and y 10 to 29 of the window, so the point (150, 80) used below
            // lies well outside.
            button->setGeometry(10, 10, 40, 20);
            top.show();
        }
        // From a spot of the window off the button, so that the mouse really crosses its edge.
        void Enter() {
            QTest::mouseMove(&top, QPoint(150, 80));
            // The point is relative to the button, which makes it (15, 15) in the window.
            QTest::mouseMove(button, QPoint(5, 5));
        }
        void Leave() { QTest::mouseMove(&top, QPoint(150, 80)); }
    };

private Q_SLOTS:
    void enterAndLeaveRaiseTheirEvents() {
        QWidget top;
        top.resize(200, 100);
        auto* image = new TImageEx(&top);
        image->setGeometry(10, 10, 40, 20);
        top.show();
        // The mouse moves below need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        QSignalSpy entered(image, &TImageEx::OnMouseEnter);
        QSignalSpy left(image, &TImageEx::OnMouseLeave);
        QSignalSpy clicked(image, &TImageEx::OnClick);
        QTest::mouseMove(image, QPoint(5, 5));
        QCOMPARE(entered.count(), 1);
        // The signal carries the control itself as its first argument.
        QCOMPARE(entered.at(0).at(0).value<TImageEx*>(), image);
        QTest::mouseMove(&top, QPoint(150, 80));
        QCOMPARE(left.count(), 1);
        QTest::mouseClick(image, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        // The right button raises no OnClick, so the count stays at one.
        QTest::mouseClick(image, Qt::RightButton);
        QCOMPARE(clicked.count(), 1);
    }

    void autoChangeWithEmptyPicturesChangesStateNotPicture() {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.top));
        // Only the shown picture is set; the pictures for the single states stay empty.
        w.button->SetPicture(start);
        w.button->SetPicAutoChange(true);
        w.button->SetClickAutoChange(true);
        w.Enter();
        QCOMPARE(w.button->PicState(), TImageState::isMouseMove);
        // The state has moved on, but an empty state picture does not replace the one on show.
        QVERIFY(Shows(w.button, start));
        w.Leave();
        QCOMPARE(w.button->PicState(), TImageState::isNormal);
        QVERIFY(Shows(w.button, start));
        QTest::mouseClick(w.button, Qt::LeftButton);
        QCOMPARE(w.button->PicState(), TImageState::isSelect);
        QVERIFY(Shows(w.button, start));
    }

    void autoChangeShowsTheStatePictures() {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.top));
        w.button->SetPicNormal(normal);
        w.button->SetPicMouseMove(hover);
        w.button->SetPicSelect(select);
        // A picture stored for the current state shows at once, even before automatic change is
        // switched on.
        QVERIFY(Shows(w.button, normal));
        w.button->SetPicAutoChange(true);
        w.Enter();
        QVERIFY(Shows(w.button, hover));
        w.Leave();
        QVERIFY(Shows(w.button, normal));

        // Without ClickAutoChange a click leaves the state alone.
        w.Enter();
        QTest::mouseClick(w.button, Qt::LeftButton);
        QCOMPARE(w.button->PicState(), TImageState::isMouseMove);
        w.Leave();
        // Switched on only after the same click has been shown to do nothing without it.
        w.button->SetClickAutoChange(true);
        QTest::mouseClick(w.button, Qt::LeftButton);
        QCOMPARE(w.button->PicState(), TImageState::isSelect);
        QVERIFY(Shows(w.button, select));
        // A selected button stays selected while the mouse comes and goes.
        w.Leave();
        w.Enter();
        QCOMPARE(w.button->PicState(), TImageState::isSelect);
        QVERIFY(Shows(w.button, select));
    }

    void withoutAutoChangeTheMouseChangesNothing() {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.top));
        w.button->SetPicNormal(normal);
        w.button->SetPicMouseMove(hover);
        QSignalSpy entered(w.button, &TImageEx::OnMouseEnter);
        w.Enter();
        // Proves that the mouse did reach the button, so the unchanged state below does not come
        // from a lost event.
        QCOMPARE(entered.count(), 1);
        QCOMPARE(w.button->PicState(), TImageState::isNormal);
        QVERIFY(Shows(w.button, normal));
    }

    // Selecting a button releases others with the same parent and the same group index, except
    // those that allow all to be selected. Each of the buttons made here differs from the chosen
    // one in at most one of these points.
    void selectingReleasesTheGroupButNotAllowAllSelected() {
        QWidget parent;
        QWidget otherParent;
        auto make = [&](QWidget* owner, int group, bool allowAll) {
            auto* b = new TImageExButton(owner);
            b->SetPicNormal(normal);
            b->SetPicSelect(select);
            b->SetGroupIndex(group);
            b->SetAllowAllSelected(allowAll);
            // Comes last, because selecting acts on the group and so needs the group index and the
            // AllowAllSelected flag in place.
            b->SetPicState(TImageState::isSelect);
            return b;
        };
        TImageExButton* chosen = make(&parent, 1, false);
        // The helper leaves its button selected; going back to normal makes the later selection a
        // real change.
        chosen->SetPicState(TImageState::isNormal);
        TImageExButton* sameGroup = make(&parent, 1, false);
        TImageExButton* allowAll = make(&parent, 1, true);
        TImageExButton* otherGroup = make(&parent, 2, false);
        // Same group index as the chosen button but another parent, so it belongs to a different
        // group.
        TImageExButton* elsewhere = make(&otherParent, 1, false);

        chosen->SetPicState(TImageState::isSelect);
        QCOMPARE(sameGroup->PicState(), TImageState::isNormal);
        QVERIFY(Shows(sameGroup, normal));
        QCOMPARE(allowAll->PicState(), TImageState::isSelect);
        QCOMPARE(otherGroup->PicState(), TImageState::isSelect);
        QCOMPARE(elsewhere->PicState(), TImageState::isSelect);
        QCOMPARE(chosen->PicState(), TImageState::isSelect);
    }

    // Index zero is the default and means no group: both buttons share it and a parent, yet
    // selecting the second leaves the first selected.
    void groupIndexZeroReleasesNothing() {
        QWidget parent;
        auto* a = new TImageExButton(&parent);
        auto* b = new TImageExButton(&parent);
        a->SetPicState(TImageState::isSelect);
        b->SetPicState(TImageState::isSelect);
        QCOMPARE(a->PicState(), TImageState::isSelect);
    }

    void picDisabledShowsWhileDisabled() {
        Window w;
        // No wait for the window here, since the test sends no mouse events and depends only on
        // the enabled flag.
        w.button->SetPicNormal(normal);
        w.button->SetPicSelect(select);
        w.button->SetPicDisabled(disabled);
        QVERIFY(Shows(w.button, normal)); // storing PicDisabled shows nothing yet
        w.button->setEnabled(false);
        QVERIFY(Shows(w.button, disabled));
        // A state set while disabled is kept and shown once enabled again.
        w.button->SetPicState(TImageState::isSelect);
        // The new state must not push the disabled picture aside; it only decides what appears
        // after enabling.
        QVERIFY(Shows(w.button, disabled));
        w.button->setEnabled(true);
        QVERIFY(Shows(w.button, select));
    }

    void emptyPicDisabledKeepsThePicture() {
        Window w;
        w.button->SetPicNormal(normal);
        w.button->setEnabled(false);
        // With no disabled picture to show, disabling leaves the normal one in place.
        QVERIFY(Shows(w.button, normal));
        w.button->setEnabled(true);
        QVERIFY(Shows(w.button, normal));
    }

    // A hover button takes its pictures once: normal at rest, hover under the mouse while enabled,
    // the disabled one (when given) while disabled; a button disabled without one shows normal.
    void setPicturesMakesAHoverButton_data() {
        QTest::addColumn<bool>("withDisabled");
        QTest::newRow("with a disabled picture") << true;
        QTest::newRow("without") << false;
    }
    void setPicturesMakesAHoverButton() {
        QFETCH(bool, withDisabled);
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.top));
        // Disabled before the pictures arrive, so SetPictures itself has to pick the right one for
        // a disabled button.
        w.button->setEnabled(false);
        w.button->SetPictures(normal, hover, withDisabled ? disabled : QPixmap());
        // SetPictures switches automatic change on by itself, which is why no test step does so.
        QVERIFY(w.button->PicAutoChange());
        QVERIFY(Shows(w.button, withDisabled ? disabled : normal));
        w.button->setEnabled(true);
        QVERIFY(Shows(w.button, normal));
        w.Enter();
        QVERIFY(Shows(w.button, hover));
        w.Leave();
        QVERIFY(Shows(w.button, normal));
        w.Enter();
        QVERIFY(Shows(w.button, hover));
        // A click leaves a hover button's state alone.
        QSignalSpy clicked(w.button, &TImageEx::OnClick);
        QTest::mouseClick(w.button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(w.button->PicState(), TImageState::isMouseMove);
        w.button->setEnabled(false);
        // The button was in state isMouseMove when it was disabled, so without a disabled picture
        // the hover one stays. At the first check above its state was normal, and normal showed.
        QVERIFY(Shows(w.button, withDisabled ? disabled : hover));
    }

    void autoSizeFollowsThePicture() {
        TImageEx image;
        image.resize(5, 5);
        // Set before the picture, so that loading it takes the control from 5 by 5 to the 20 by 10
        // of the pixmap.
        image.SetAutoSize(true);
        image.SetPicture(normal);
        QCOMPARE(image.size(), QSize(20, 10));
        // A 2x picture keeps its size on screen.
        QPixmap twice(40, 20);
        twice.fill(Qt::black);
        // 40 by 20 device pixels at ratio 2 come to 20 by 10 on screen, so the control must not
        // grow.
        twice.setDevicePixelRatio(2.0);
        image.SetPicture(twice);
        QCOMPARE(image.size(), QSize(20, 10));
    }
};

// Creates the QApplication before the test object, which the pixmap members need. The moc include
// below is required because the Q_OBJECT class lives in a source file.
QTEST_MAIN(ImageExTest)
#include "ImageExTest.moc"
