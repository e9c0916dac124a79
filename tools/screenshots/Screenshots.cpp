// SPDX-License-Identifier: GPL-3.0-or-later
// Renders every window of the program built so far to PNG files, with the hover picture of each
// button, and a sheet of all pictures, so that anyone can look at them without a display.
// Usage (QT_QPA_PLATFORM=offscreen): velmora_screenshots <output folder>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QEnterEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "app/StartUnit.h"
#include "editor/UChooseRoForm.h"
#include "editor/UFolderRootsModel.h"
#include "jobs/USyncTaskList.h"
#include "mainwindow/FAbout.h"
#include "syncwindow/UPowerOff.h"
#include "tools/screenshots/ShotKit.h"
#include "widgets/ImageEx.h"
#include "widgets/UPictureResources.h"

using namespace velmora;
using namespace velmora::shots;

namespace {

// Every picture pair side by side (normal, hover), then the single pictures and the images.
void SavePictureSheet() {
    FindPictureResource(QStringLiteral("JPG"), QStringLiteral("Ok1")); // loads the resources
    QStringList jpg;
    QStringList png;
    // Each resource folder is paired with the list it fills, so one loop body serves both. The
    // lists hold base names without suffix, the form that LoadPictureResource takes below.
    for (const auto& [prefix, list] : {std::pair<QString, QStringList*>{QStringLiteral(":/JPG"), &jpg},
                                       std::pair<QString, QStringList*>{QStringLiteral(":/PNG"), &png}}) {
        QDirIterator it(prefix, QDir::Files);
        while (it.hasNext()) {
            const QString base = QFileInfo(it.next()).completeBaseName();
            if (!base.endsWith(QStringLiteral("@2x")))
                list->append(base);
        }
        // Sorting makes the sheet's order independent of the order in which the iterator returns
        // files.
        list->sort(Qt::CaseInsensitive);
    }
    const qreal ratio = qApp->devicePixelRatio();
    QList<QPair<QString, QList<QPixmap>>> rows;
    for (const QString& name : jpg) {
        // A name ending in 2 gets no row when its partner ending in 1 exists, because the
        // partner's row shows both. With "Ok1" and "Ok2" there is one row, named "Ok1"; a "2"
        // without a "1" keeps a row of its own.
        if (name.endsWith(QLatin1Char('2')) && jpg.contains(name.chopped(1) + QLatin1Char('1')))
            continue;
        QList<QPixmap> shown{LoadPictureResource(QStringLiteral("JPG"), name, ratio)};
        if (name.endsWith(QLatin1Char('1')) && jpg.contains(name.chopped(1) + QLatin1Char('2')))
            shown.append(
                LoadPictureResource(QStringLiteral("JPG"), name.chopped(1) + QLatin1Char('2'), ratio));
        rows.append({name, shown});
    }
    QList<QPixmap> images;
    for (const QString& name : png)
        images.append(LoadPictureResource(QStringLiteral("PNG"), name, ratio));

    const int width = 1200;
    int height = 20;
    // The sheet's height is added up before anything is painted, with the same step as the drawing
    // loop: the height of the row's first picture plus 26. A picture 20 high takes 46. Change both
    // places together, or the last rows run off the sheet.
    for (const auto& row : rows)
        height += static_cast<int>(row.second.first().deviceIndependentSize().height()) + 26;
    // Space for the single images below the rows. Their lines are 26 apart, so about three lines
    // fit here.
    height += 80;
    // The pixmap is allocated in device pixels, while all positions below stay in logical ones
    // thanks to setDevicePixelRatio. At ratio 2 the sheet is 2400 pixels wide and x still runs to
    // 1200.
    QPixmap sheet(QSize(width, height) * ratio);
    sheet.setDevicePixelRatio(ratio);
    sheet.fill(QColor(214, 220, 226));
    QPainter p(&sheet);
    int y = 10;
    for (const auto& row : rows) {
        p.setPen(Qt::black);
        p.drawText(10, y + 14, row.first);
        int x = 190;
        for (const QPixmap& pixmap : row.second) {
            p.drawPixmap(x, y, pixmap);
            x += static_cast<int>(pixmap.deviceIndependentSize().width()) + 16;
        }
        y += static_cast<int>(row.second.first().deviceIndependentSize().height()) + 26;
    }
    int x = 10;
    for (const QPixmap& image : images) {
        // The white ground reaches two pixels beyond the image on each side, hence the offset of 2
        // and the added size of 4.
        p.fillRect(QRectF(QPointF(x - 2, y - 2), image.deviceIndependentSize() + QSizeF(4, 4)), Qt::white);
        p.drawPixmap(x, y, image);
        x += static_cast<int>(image.deviceIndependentSize().width()) + 12;
        // The line breaks once x passes 1120, which leaves the next image at least 80 pixels of
        // width.
        if (x > width - 80) {
            x = 10;
            y += 26;
        }
    }
    p.end();
    const QString file = out.filePath(QStringLiteral("pictures.png"));
    if (sheet.save(file)) {
        ++written;
        std::printf("%s\n", qPrintable(file));
    }
}

// The main window's pictures put together as its layout places them, so that one can see they
// fit: header, header buttons, tab bar with two tabs, edges and footer.
void SaveMainFramePreview() {
    QWidget frame;
    frame.setFixedSize(892, 759);
    QPalette palette = frame.palette();
    palette.setColor(QPalette::Window, Qt::white);
    frame.setPalette(palette);
    frame.setAutoFillBackground(true);
    // Adds one picture to the frame, which owns it as a child. Later children lie above earlier
    // ones, so the calls below go from background to foreground: header before its buttons, tab
    // bar before the tabs, tab before its label.
    const auto place = [&frame](const char* picture, QRect where, bool stretch = false) {
        const QString name = QString::fromLatin1(picture);
        TImageEx* image = nullptr;
        // A pair: a hover button, without focus (no focus mark in the picture).
        if (name.endsWith(QLatin1Char('1')) && name != QLatin1String("ieb1")) {
            auto* button = new TImageExButton(&frame);
            button->setFocusPolicy(Qt::NoFocus);
            // The object name drops the digit, so "jobbutton1" becomes "jobbutton". SaveWithHovers
            // looks the buttons up by that shorter name at the end.
            button->setObjectName(name.chopped(1));
            LoadButtonPictures(button, name.chopped(1));
            image = button;
        } else {
            image = new TImageEx(&frame);
            LoadJpgResource(image, name);
        }
        image->SetStretch(stretch);
        image->setGeometry(where);
        return image;
    };
    place("MainHeaderLeft", QRect(0, 0, 436, 111));
    // The stretched middle fills what the two fixed ends leave: 892 - 436 - 23 = 433, so it runs
    // from 436 to 869, where the right end starts.
    place("MainHeaderMiddle", QRect(436, 0, 892 - 436 - 23, 111), true);
    place("MainHeaderRight", QRect(892 - 23, 0, 23, 111));
    const struct {
        const char* name;
        int left;
        int width;
    } menus[] = {{"jobbutton1", 512, 75},
                 {"actionbutton1", 587, 77},
                 {"viewbutton1", 664, 69},
                 {"toolsbutton1", 733, 70},
                 {"HelpButton1", 803, 83}};
    // The menu buttons touch: each left plus its width is the next left, as in 512 + 75 = 587. A
    // changed width moves all the entries after it.
    for (const auto& menu : menus)
        place(menu.name, QRect(menu.left, 39, menu.width, 35));
    place("MinBtn1", QRect(820, 6, 22, 17));
    place("BigBtn1", QRect(842, 6, 22, 17));
    place("CloseBtn1", QRect(864, 6, 22, 17));
    place("bt_addtask1", QRect(0, 111, 40, 28));
    place("TabBarBack", QRect(40, 111, 892 - 40 - 23, 28), true);
    place("TabBarRight", QRect(892 - 23, 111, 23, 28));
    const char* names[] = {"Photos", "Work documents"};
    for (int i = 0; i < 2; ++i) {
        // The two tabs use different pictures, "ieb2" for the first and "ieb1" for the second, at
        // 40 and 166.
        place(i == 0 ? "ieb2" : "ieb1", QRect(40 + 126 * i, 111, 126, 28));
        auto* label = new QLabel(QString::fromLatin1(names[i]), &frame);
        QPalette white = label->palette();
        white.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(white);
        // The label needs its final size before the next line reads its width. A label 46 wide on
        // the second tab then starts at 166 + (126 - 46) / 2 = 206.
        label->adjustSize();
        label->move(40 + 126 * i + (126 - label->width()) / 2, 111 + 10);
    }
    // The edges start below the tab bar, at 111 + 28 = 139, and are 596 high, so they end at 735
    // where the footer begins.
    place("MainEdgeLeft", QRect(0, 139, 10, 759 - 139 - 24), true);
    place("MainEdgeRight", QRect(892 - 19, 139, 19, 759 - 139 - 24), true);
    place("MainFooterLeft", QRect(0, 759 - 24, 23, 24));
    place("MainFooterMiddle", QRect(23, 759 - 24, 892 - 46, 24), true);
    place("MainFooterRight", QRect(892 - 23, 759 - 24, 23, 24));
    SaveWithHovers(&frame, QStringLiteral("MainFramePreview"),
                   {QStringLiteral("jobbutton"), QStringLiteral("CloseBtn"), QStringLiteral("bt_addtask")});
}

} // namespace

int main(int argc, char** argv) {
    // The folder chooser shows the home folder: a made-up one, never the user's.
    QTemporaryDir home;
    for (const char* folder : {"Documents/Letters", "Music", "Pictures/2026", "Projects/velmora", "Videos"})
        QDir(home.path()).mkpath(QString::fromLatin1(folder));
    // HOME is changed before the application object exists, so that nothing has looked up the real
    // home folder yet. The temporary folder lives until main returns, longer than the windows that
    // show it.
    qputenv("HOME", home.path().toLocal8Bit());

    QApplication app(argc, argv);
    // Checked after QApplication is built, because that removes the options Qt knows from argc and
    // argv. With "-platform offscreen shots" just the program name and the folder are left, and
    // argc is 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora_screenshots <output folder>\n");
        return 2;
    }
    // VELMORA_SHOTS_DARK=1: the pictures under a dark desktop palette, to see that every text reads.
    if (qEnvironmentVariableIntValue("VELMORA_SHOTS_DARK") == 1) {
        // This constructor takes the button and window colours and derives the other roles from
        // them; the text and base roles are then set by hand. It happens before the first window
        // is created.
        QPalette dark(QColor(53, 53, 53), QColor(42, 42, 42));
        dark.setColor(QPalette::WindowText, Qt::white);
        dark.setColor(QPalette::Text, Qt::white);
        dark.setColor(QPalette::ButtonText, Qt::white);
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        QApplication::setPalette(dark);
    }
    out = QDir(QString::fromLocal8Bit(argv[1]));
    // Creates the output folder itself, with missing parents. This has to come before the first
    // Save, which writes straight into it.
    out.mkpath(QStringLiteral("."));

    {
        // Each window lives in a block of its own and is destroyed before the next one opens.
        TStartForm splash;
        Save(&splash, QStringLiteral("StartForm"));
    }
    {
        TAboutBox about;
        SaveWithHovers(&about, QStringLiteral("AboutBox"),
                       {QStringLiteral("OKButton"), QStringLiteral("SMCLoseBtn")});
    }
    {
        TFolderSource side;
        side.FolerAllName = (home.path() + QStringLiteral("/Projects/velmora")).toStdString();
        TChooseRoForm chooser(side);
        chooser.show();
        auto* model = chooser.findChild<TFolderRootsModel*>();
        // The tree loads folder by folder, and one signal reports one folder, so a single wait
        // would not reach a nested path. Four waits of at most 300 ms each keep the total under
        // about 1.2 seconds even when no more signals come.
        for (int i = 0; i < 4; ++i)
            WaitFor(model, SIGNAL(directoryLoaded(QString)), 300);
        SaveWithHovers(&chooser, QStringLiteral("ChooseRoForm"),
                       {QStringLiteral("MakeFolderButton"), QStringLiteral("OkButton"),
                        QStringLiteral("CancelButton"), QStringLiteral("SMCLoseBtn")});
    }
    SaveMainFramePreview();
    // Window areas with a file of their own (Shots<Area>.cpp) add their call here.
    SaveMainWindowShots();
    SaveSyncWindowShots();
    SaveItemMenuShots();
    SaveUpdateShots();
    SaveSchedulingShots();
    SaveSshSideShots();
    SavePictureSheet();
    std::printf("%d screenshots written\n", written);
    // The exit code is 1 when no picture at all was written; a single failed one does not change
    // it. A wrong call gives 2 above.
    return written > 0 ? 0 : 1;
}
