#include "app/UStartup.h"

#include <QApplication>

#include "app/StartUnit.h"
#include "app/UStandInMainForm.h"
#include "common/PublicFunctionUnit.h"
#include "common/UTestSeams.h"
#include "jobs/USyncTaskList.h"
#include "update/UDM.h"

namespace velmora {

TVelmoraStartup::TVelmoraStartup(std::string programFolder) : paths_(PortablePaths(programFolder)) {}

TVelmoraStartup::TVelmoraStartup(TInstallationPaths paths) : paths_(std::move(paths)) {}

TVelmoraStartup::~TVelmoraStartup() {
    delete mainWindow_.data();
    dm_.reset();
    splash_.reset();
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
    splash_ = std::move(splash);
    // The quiet update check runs in the event loop; the start-up goes on from its end.
    dm_ = std::make_unique<TDM>(paths_.ProgramFolder);
    if (dm_->CheckRunning())
        QObject::connect(
            dm_.get(), &TDM::CheckFinished, dm_.get(), [this] { ContinueAfterCheck(); },
            Qt::SingleShotConnection);
    else
        ContinueAfterCheck();
}

void TVelmoraStartup::ContinueAfterCheck() {
    // An installed copy keeps its jobs beside the settings, in a folder that may not exist yet.
    if (paths_.Installed)
        MakeJobListFolder(paths_);
    jobs_ = std::make_unique<TSyncTaskList>(paths_.JobListFolder);
    jobs_->LoadTaskList(paths_.TaskListPath());
    splash_.reset();

    auto* main = new TStandInMainForm(*jobs_);
    mainWindow_ = main;
    main->show();
    if (dm_->QuitRequested() || TestSeamQuitAfterStart())
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace velmora
