// SPDX-License-Identifier: GPL-3.0-or-later
// Every window under a dark desktop palette, on small and scaled screens, and through a screen
// reader: no text in its background's colour, never outside the available area, every control
// named.
#include <QtTest>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>

#include <cmath>
#include <functional>

#include "app/USyncWindowAdapter.h"
#include "editor/UChooseRoForm.h"
#include "editor/UCreatTaskForm.h"
#include "jobs/USyncTaskList.h"
#include "mainwindow/FAbout.h"
#include "mainwindow/UQuillfenFom.h"
#include "scheduling/ScheduleManagerUnit.h"
#include "scheduling/UOptionFrm.h"
#include "tests/common/AccessibleWalk.h"
#include "tests/common/FakePowerOff.h"
#include "widgets/ImageEx.h"
#include "widgets/UWindowLook.h"

using namespace velmora;

namespace {

// Relative luminance as WCAG defines it for sRGB: each channel is scaled to 0..1, its gamma is
// undone, then the three are summed by weights that add up to 1. Black gives 0 and white gives 1.
double Luminance(const QColor& c) {
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// Takes the lighter luminance over the darker one, so the order of the arguments doesn't matter.
// Equal colours give 1, black with white gives 1.05 / 0.05 = 21. The 0.05 also keeps a black
// colour from dividing by zero.
double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A text drawn over a picture control (a tab's caption, a field over its picture) takes the
// picture's colours, not the palette's.
bool OverAPicture(QWidget* text) {
    // Climbs from the text up to, but not past, its window. The test looks at the parent, so a
    // control that is a picture itself isn't excused here just for that.
    for (QWidget* up = text; up && !up->isWindow(); up = up->parentWidget()) {
        if (qobject_cast<TImageEx*>(up->parentWidget()))
            return true;
        if (up != text && qobject_cast<TImageEx*>(up))
            return true;
    }
    if (text->testAttribute(Qt::WA_TranslucentBackground))
        return true;
    // From here on the picture is a sibling lying under the text instead of an ancestor. Without a
    // parent there are no siblings to look through.
    QWidget* parent = text->parentWidget();
    if (!parent)
        return false;
    const QRect window = text->window()->rect();
    // Direct children only: their geometry() and the text's share the parent's coordinates, so
    // contains() can compare them as they are.
    for (auto* picture : parent->findChildren<TImageEx*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QRect at(picture->mapTo(text->window(), QPoint(0, 0)), picture->size());
        // A picture as wide as the window is treated as a backdrop and excuses nothing: in an 892
        // wide window, one 892 wide fails this test and one 200 wide passes. The picture must also
        // be visible and hold the text completely, not just overlap it.
        if (at != window && at.width() < window.width() && picture->isVisible() &&
            picture->geometry().contains(text->geometry()))
            return true;
    }
    return false;
}

// The colour behind a widget's text: its own base where it paints one, else the nearest
// ancestor that fills its background.
QColor Behind(QWidget* widget) {
    const bool ownBase = qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractScrollArea*>(widget);
    if (ownBase) {
        const QColor base = widget->palette().color(QPalette::Base);
        // Only an opaque base hides what lies below. With a translucent one the search goes on to
        // the widgets that fill their background.
        if (base.alpha() == 255)
            return base;
    }
    // Starts at the widget itself and ends at the window at the latest, which counts as filled
    // even without autoFillBackground.
    for (QWidget* up = widget; up; up = up->parentWidget())
        if (up->autoFillBackground() || up->isWindow())
            return up->palette().color(up->backgroundRole());
    return widget->palette().color(QPalette::Window);
}

// Texts whose colour reads poorly over their background: "name contrast".
QStringList PoorTexts(QWidget* window) {
    QStringList poor;
    // isVisibleTo() asks whether the widget would show once the window does, so controls on hidden
    // pages are skipped without depending on the window being on screen.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || OverAPicture(widget))
            continue;
        // The role must be the one the widget draws its text with, otherwise the ratio is measured
        // on a colour nobody sees. Buttons without a caption and widgets of other kinds are passed
        // over.
        QPalette::ColorRole textRole;
        if (qobject_cast<QLabel*>(widget) || qobject_cast<QGroupBox*>(widget))
            textRole = QPalette::WindowText;
        else if (qobject_cast<QAbstractButton*>(widget) &&
                 !qobject_cast<QAbstractButton*>(widget)->text().isEmpty())
            textRole = qobject_cast<QAbstractButton*>(widget)->foregroundRole();
        else if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
                 qobject_cast<QAbstractItemView*>(widget))
            textRole = QPalette::Text;
        else
            continue;
        const bool ownBase = qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractScrollArea*>(widget);
        const QColor fg = widget->palette().color(textRole);
        // A label, group box or button without a base of its own is judged from its parent
        // upwards; fields and views start at themselves.
        const QColor bg =
            ownBase ? Behind(widget) : Behind(widget->parentWidget() ? widget->parentWidget() : widget);
        // A widget that fills its own background covers whatever was found behind it, so its own
        // fill wins.
        const QColor shown =
            widget->autoFillBackground() ? widget->palette().color(widget->backgroundRole()) : bg;
        // White on QColor(53, 53, 53) comes to about 12 and passes; black left on the same grey
        // comes to about 1.7 and is reported.
        const double ratio = Contrast(fg, shown);
        if (ratio < 3.0)
            poor.append(QStringLiteral("%1 %2 on %3 (%4)")
                            .arg(widget->objectName(), fg.name(), shown.name())
                            .arg(ratio, 0, 'f', 1));
    }
    return poor;
}

// The two-colour constructor takes button and window colour and derives the other roles.
// setColor() without a group then sets the active, inactive and disabled colours alike, so
// disabled text is white too.
QPalette DarkPalette() {
    QPalette dark(QColor(53, 53, 53), QColor(42, 42, 42));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    return dark;
}

} // namespace

// init() runs before each test function and each data row, so every check gets a fresh folder and
// a list with one job.
class WindowLookTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp;
    // Declared after tmp, so at the end the list is destroyed before its folder is removed.
    std::unique_ptr<TSyncTaskList> jobs;
    test::FakePowerOff powerOff;

    // Every window of the program, each made fresh and shown.
    void ForEachWindow(const std::function<void(QWidget&, const char*)>& check) {
        {
            // Every window has a block of its own and is destroyed before the next one opens, so a
            // check sees one of them at a time, already shown.
            TMainWindowServices services;
            services.makeSyncWindow = [this](int) { return MakeSyncWindow(*jobs, powerOff); };
            TQuillfenFom main(*jobs, std::move(services));
            main.show();
            check(main, "main window");
        }
        {
            TCreatTaskForm editor(*jobs, -1);
            editor.show();
            check(editor, "job editor");
        }
        {
            TFolderSource side;
            TChooseRoForm chooser(side);
            chooser.show();
            check(chooser, "folder chooser");
        }
        {
            TScheduleManagerForm schedule;
            schedule.show();
            check(schedule, "schedule editor");
        }
        {
            TOptionFrm options(nullptr);
            options.show();
            check(options, "options");
        }
        {
            TAboutBox about;
            about.show();
            check(about, "about");
        }
    }

private Q_SLOTS:
    void init() {
        tmp = std::make_unique<QTemporaryDir>();
        // The path from QTemporaryDir has no slash at its end, so one is added here. The job's
        // left and right folders below are only named, not created.
        jobs = std::make_unique<TSyncTaskList>(tmp->path().toStdString() + "/");
        auto job = std::make_shared<TSyncTask>();
        job->SyncName = "Photos";
        job->LFolder.FolerAllName = tmp->path().toStdString() + "/left";
        job->RFolder.FolerAllName = tmp->path().toStdString() + "/right";
        job->AddToTaskList(*jobs);
        job->ListState = 0;
    }

    // A dark desktop palette leaves every text readable: the look sets its text colours with
    // its backgrounds.
    void everyTextReadsUnderADarkPalette() {
        const QPalette before = QApplication::palette();
        // Set before any window is made, so their constructors already see the dark colours.
        QApplication::setPalette(DarkPalette());
        // QVERIFY2 returns from the lambda only. A window that fails doesn't keep the others from
        // being checked, and the palette is still put back below.
        ForEachWindow([](QWidget& window, const char* name) {
            QVERIFY2(PoorTexts(&window).isEmpty(),
                     qPrintable(QString::fromLatin1(name) + QStringLiteral(": ") +
                                PoorTexts(&window).join(QStringLiteral("; "))));
        });
        // The palette belongs to the whole application; left dark, it would carry over into the
        // tests that follow.
        QApplication::setPalette(before);
    }

    // Run also at scale 2, where most windows are larger than the test screen.
    void everyWindowOpensInsideTheAvailableArea() {
        ForEachWindow([](QWidget& window, const char* name) {
            // The available geometry leaves out panels and docks, and the frame geometry includes
            // any title bar and borders, so a frame pushed off the screen fails too.
            const QRect area = window.screen()->availableGeometry();
            QVERIFY2(area.contains(window.frameGeometry()),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 outside %6x%7")
                                    .arg(QString::fromLatin1(name))
                                    .arg(window.x())
                                    .arg(window.y())
                                    .arg(window.width())
                                    .arg(window.height())
                                    .arg(area.width())
                                    .arg(area.height())));
        });
    }

    void placeInArea_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("place");
        // Centred on both axes: (1000 - 400) / 2 = 300 and (800 - 300) / 2 = 250.
        QTest::newRow("fits") << QSize(400, 300) << QRect(0, 0, 1000, 800) << QRect(300, 250, 400, 300);
        // The area's own offset counts: y = 40 + (760 - 300) / 2 = 270.
        QTest::newRow("panel on top")
            << QSize(400, 300) << QRect(0, 40, 1000, 760) << QRect(300, 270, 400, 300);
        // The main window at scale 2 on a 1920x1080 screen: 960x540 logical, less a panel.
        QTest::newRow("scale 2") << QSize(892, 759) << QRect(0, 28, 960, 512) << QRect(34, 28, 892, 512);
        // Too large both ways, so the place is the area itself, never a negative corner.
        QTest::newRow("small screen") << QSize(892, 759) << QRect(0, 0, 800, 600) << QRect(0, 0, 800, 600);
        // x = 1920 + (1280 - 400) / 2 = 2360, which stays on the second screen.
        QTest::newRow("second screen")
            << QSize(400, 300) << QRect(1920, 0, 1280, 1024) << QRect(2360, 362, 400, 300);
    }
    void placeInArea() {
        QFETCH(QSize, size);
        QFETCH(QRect, area);
        QFETCH(QRect, place);
        QCOMPARE(PlaceInArea(size, area), place);
    }

    // A fixed-size window larger than the screen shows its content in a scroll area; its close
    // picture stays in view.
    void aFixedWindowTooLargeScrolls() {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QDialog dialog;
        MakeFramelessWindow(&dialog);
        // Derived from the real screen, so the dialog is too large both ways at any scale. The
        // fixed size has to be set before CenterOnScreen(), which fits it.
        dialog.setFixedSize(area.width() + 200, area.height() + 100);
        auto* close = new TImageExButton(&dialog);
        close->setObjectName(QStringLiteral("SMCLoseBtn"));
        // The button starts at area.width() + 170, wholly right of what the shrunken dialog can
        // show, so it must be moved to pass the last check.
        close->setGeometry(area.width() + 200 - 30, 8, 22, 17);
        CenterOnScreen(&dialog);
        QCOMPARE(dialog.size(), area.size());
        auto* scroll = dialog.findChild<QScrollArea*>();
        QVERIFY(scroll);
        // The content keeps its full size inside the scroll area; only the dialog around it
        // shrinks.
        QCOMPARE(scroll->widget()->size(), QSize(area.width() + 200, area.height() + 100));
        // Still a child of the dialog and not of the scrolled content, otherwise it would scroll
        // out of view.
        QCOMPARE(close->parentWidget(), &dialog);
        QVERIFY(dialog.rect().contains(close->geometry()));
    }

    // A screen reader finds a name on everything it can act on, in every window.
    void everyControlHasAName() {
        ForEachWindow([](QWidget& window, const char* name) {
            const QStringList unnamed = testing::UnnamedInteractiveElements(&window);
            QVERIFY2(unnamed.isEmpty(), qPrintable(QString::fromLatin1(name) + QStringLiteral(": ") +
                                                   unnamed.join(QStringLiteral("; "))));
        });
    }
};

// QTEST_MAIN supplies main() with the QApplication that widgets need. The .moc include after it is
// required because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(WindowLookTest)
#include "WindowLookTest.moc"
