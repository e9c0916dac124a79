// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the main window (three jobs, the shown one analysed over two small generated
// folders, each menu open) and of the job editor's three pages.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <string>

#include "app/USyncWindowAdapter.h"
#include "editor/UCreatTaskForm.h"
#include "jobs/USyncTaskList.h"
#include "mainwindow/UQuillfenFom.h"
#include "platform/UDosTime.h"
#include "syncwindow/UFSyncMain.h"
#include "syncwindow/UPowerOff.h"
#include "tests/common/TempTree.h"
#include "tools/screenshots/ShotKit.h"
#include "widgets/ImageEx.h"

namespace velmora::shots {
namespace {

// The window with one of its menus open over it, as the screen shows them together.
void SaveWithMenu(QWidget* window, QMenu* menu, const QString& name) {
    window->show();
    auto* button = window->findChild<QWidget*>(name);
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    QCoreApplication::processEvents();
    QPixmap picture = window->grab();
    QPainter painter(&picture);
    painter.drawPixmap(menu->pos() - window->pos(), menu->grab());
    painter.end();
    menu->hide();
    const QString file = out.filePath(QStringLiteral("MainWindow-menu-") + name + QStringLiteral(".png"));
    if (picture.save(file)) {
        ++written;
        std::printf("%s\n", qPrintable(file));
    }
}

// A work folder and its backup that differ in the ways the result rows show: newer on either
// side, only on one side, and the same.
void MakeWorkFolders(test::TTempTree& tree, const std::string& left, const std::string& right) {
    const std::time_t before = 1796119200; // 1 December 2026
    const std::time_t later = before + 86400 * 12 + 5400;
    struct Entry {
        const char* path;
        std::size_t bytes;
        std::time_t leftTime;  // 0: not on the left
        std::time_t rightTime; // 0: not on the right
    };
    const Entry entries[] = {
        {"Reports/annual-report.odt", 284160, later, before},
        {"Reports/figures.ods", 51712, before, before},
        {"Reports/drafts/outline.txt", 2048, later, 0},
        {"Minutes/2026-11-meeting.odt", 18944, before, before},
        {"Minutes/2026-12-meeting.odt", 20480, 0, later},
        {"Slides/kick-off.pdf", 1572864, before, later},
        {"Slides/team.png", 734003, later, 0},
        {"contacts.csv", 9216, before, before},
        {"todo.txt", 1024, before, later},
    };
    for (const Entry& e : entries) {
        if (e.leftTime)
            tree.File(left + "/" + e.path, std::string(e.bytes, 'x'), e.leftTime);
        if (e.rightTime)
            tree.File(right + "/" + e.path, std::string(e.bytes, 'x'), e.rightTime);
    }
}

} // namespace

void SaveMainWindowShots() {
    // Offscreen there is no desktop to name an icon theme; the file-type icons come from one.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral("/usr/share/icons"));
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    QTemporaryDir programFolder;
    // A short folder name: the job's paths are read in the picture.
    test::TTempTree folders("s");
    const std::string work = folders.Root();
    MakeWorkFolders(folders, "Work documents", "Backup/Work documents");
    TSyncTaskList jobs(programFolder.path().toStdString() + "/");
    for (const char* name : {"Photos to backup disk", "Work documents", "Music library"}) {
        const bool analysed = std::string(name) == "Work documents";
        auto job = std::make_shared<TSyncTask>();
        job->SyncName = name;
        job->LFolder.DeviceType = 1;
        job->LFolder.FolerAllName = (analysed ? work + "/" : std::string("/home/user/")) + name;
        job->RFolder.DeviceType = 1;
        job->RFolder.FolerAllName = (analysed ? work + "/Backup/" : std::string("/media/backup/")) + name;
        job->SyncDirection = analysed ? 0 : 2; // the analysed one two-way: its plan goes both ways
        job->SaveOldFile = 1;
        job->ExcludeFilterr = {"*.tmp", "\\cache"};
        if (!analysed) { // the editor's Filter page shows these; the analysed job takes every file
            job->ExcludeFilter.FileSizeMin = 5 * 1024;
            job->IncludeFilter.FileTimeMin = PackDosFields(2008, 12, 31, 23, 59, 0);
        }
        job->PeriodAnalyze = 1;
        job->Hours = 4;
        job->AddToTaskList(jobs);
    }
    {
        // The first start: no job yet, and the way to add one.
        // A folder of its own: the window writes its job list there when it goes.
        QDir().mkpath(programFolder.filePath(QStringLiteral("none")));
        TSyncTaskList none(programFolder.path().toStdString() + "/none/");
        TMainWindowServices services;
        services.makeSyncWindow = [](int jobIndex) { return MakePlaceholderSyncWindow(jobIndex); };
        TQuillfenFom main(none, std::move(services));
        main.show();
        Save(&main, QStringLiteral("MainWindow-first-start"));
    }
    {
        // More jobs than the tab bar holds: the arrows bring every tab into view.
        QDir().mkpath(programFolder.filePath(QStringLiteral("many")));
        TSyncTaskList many(programFolder.path().toStdString() + "/many/");
        for (int i = 1; i <= 9; ++i) {
            auto job = std::make_shared<TSyncTask>();
            job->SyncName = "Job " + std::to_string(i);
            job->AddToTaskList(many);
        }
        TMainWindowServices services;
        services.makeSyncWindow = [](int jobIndex) { return MakePlaceholderSyncWindow(jobIndex); };
        TQuillfenFom main(many, std::move(services));
        main.show();
        QMetaObject::invokeMethod(main.TabOf(8), "OnClick", Q_ARG(velmora::TImageEx*, main.TabOf(8)));
        Save(&main, QStringLiteral("MainWindow-many-jobs"));
    }
    {
        // Each job's page holds its real sync window, which never switches anything off here.
        TNoPowerOff powerOff;
        TMainWindowServices services;
        services.makeSyncWindow = [&jobs, &powerOff](int) { return MakeSyncWindow(jobs, powerOff); };
        TQuillfenFom main(jobs, std::move(services));
        main.show();
        QMetaObject::invokeMethod(main.TabOf(1), "OnClick", Q_ARG(velmora::TImageEx*, main.TabOf(1)));
        // The shown job analysed, as a visitor should first see it: the rows of its plan.
        if (auto* shown = qobject_cast<TFSyncMain*>(main.SyncWindowOf(1)->Widget())) {
            shown->BitBtn_AnalyzeClick();
            WaitFor(shown, SIGNAL(RunEnded()), 10000);
        }
        SaveWithHovers(
            &main, QStringLiteral("MainWindow"),
            {QStringLiteral("jobbutton"), QStringLiteral("CloseBtn"), QStringLiteral("bt_addtask")});
        for (const char* button : {"jobbutton", "actionbutton", "viewbutton", "toolsbutton", "HelpButton"})
            SaveWithMenu(&main, main.MenuOf(QString::fromLatin1(button)), QString::fromLatin1(button));
        main.hide();
    }
    {
        TCreatTaskForm editor(jobs, 0);
        editor.show();
        const char* pages[3] = {"select1Button", "select2Button", "select3Button"};
        const char* names[3] = {"CreatTaskForm-General", "CreatTaskForm-Filter", "CreatTaskForm-Scheduling"};
        for (int i = 0; i < 3; ++i) {
            auto* button = editor.findChild<TImageEx*>(QString::fromLatin1(pages[i]));
            QMetaObject::invokeMethod(button, "OnClick", Q_ARG(velmora::TImageEx*, button));
            Save(&editor, QString::fromLatin1(names[i]));
        }
    }
    {
        TCreatTaskForm editor(jobs, -1);
        SaveWithHovers(&editor, QStringLiteral("CreatTaskForm-New"), {QStringLiteral("OkButton")});
    }
}

} // namespace velmora::shots
