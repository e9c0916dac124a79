// Pictures of the main window (three jobs, each menu open) and of the job editor's three pages.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>

#include "app/USyncWindowAdapter.h"
#include "editor/UCreatTaskForm.h"
#include "jobs/USyncTaskList.h"
#include "mainwindow/ImageEx.h"
#include "mainwindow/UQuillfenFom.h"
#include "platform/UDosTime.h"
#include "syncwindow/UPowerOff.h"
#include "tools/screenshots/ShotKit.h"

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

} // namespace

void SaveMainWindowShots() {
    QTemporaryDir programFolder;
    TSyncTaskList jobs(programFolder.path().toStdString() + "/");
    for (const char* name : {"Photos to backup disk", "Work documents", "Music library"}) {
        auto job = std::make_shared<TSyncTask>();
        job->SyncName = name;
        job->LFolder.DeviceType = 1;
        job->LFolder.FolerAllName = std::string("/home/user/") + name;
        job->RFolder.DeviceType = 1;
        job->RFolder.FolerAllName = std::string("/media/backup/") + name;
        job->SyncDirection = 2;
        job->SaveOldFile = 1;
        job->ExcludeFilterr = {"*.tmp", "\\cache"};
        job->ExcludeFilter.FileSizeMin = 5 * 1024;
        job->IncludeFilter.FileTimeMin = PackDosFields(2008, 12, 31, 23, 59, 0);
        job->PeriodAnalyze = 1;
        job->Hours = 4;
        job->AddToTaskList(jobs);
    }
    {
        // Each job's page holds its real sync window, which never switches anything off here.
        class TNoPowerOff : public IPowerOff {
        public:
            void PowerOff(TDone done) override { done(QStringLiteral("not in a screenshot")); }
        } powerOff;
        TMainWindowServices services;
        services.makeSyncWindow = [&jobs, &powerOff](int) { return MakeSyncWindow(jobs, powerOff); };
        TQuillfenFom main(jobs, std::move(services));
        main.show();
        QMetaObject::invokeMethod(main.TabOf(1), "OnClick", Q_ARG(velmora::TImageEx*, main.TabOf(1)));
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
