#include "app/UStartup.h"

#include <QApplication>

#include "app/StartUnit.h"
#include "app/UStandInMainForm.h"
#include "common/PublicFunctionUnit.h"
#include "jobs/USyncTaskList.h"
#include "update/UDM.h"

namespace velmora {

TVelmoraStartup::TVelmoraStartup(std::string programFolder) : paths_(PortablePaths(programFolder)) {}

TVelmoraStartup::TVelmoraStartup(TInstallationPaths paths) : paths_(std::move(paths)) {}

TVelmoraStartup::~TVelmoraStartup() {
    delete mainWindow_.data();
    dm_.reset();
    jobs_.reset();
}

void TVelmoraStartup::Run() {
    // The settings store is named after the organisation and the application.
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    ReadRegistrySettings();

    // The splash shows at once and stays painted while the rest starts, without an event loop.
    auto splash = std::make_unique<TStartForm>();
    splash->show();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    splash->repaint();

    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
    dm_ = std::make_unique<TDM>();
    // An installed copy keeps its jobs beside the settings, in a folder that may not exist yet.
    if (paths_.Installed)
        MakeJobListFolder(paths_);
    jobs_ = std::make_unique<TSyncTaskList>(paths_.JobListFolder);
    jobs_->LoadTaskList(paths_.TaskListPath());
    splash.reset();

    auto* main = new TStandInMainForm(*jobs_);
    mainWindow_ = main;
    main->show();
    if (dm_->QuitRequested())
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace velmora
