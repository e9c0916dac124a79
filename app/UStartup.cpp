// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up order: settings, splash, data module, job list, main window.
#include "app/UStartup.h"

#include <QApplication>
#include <QDesktopServices>

#include "app/StartUnit.h"
#include "app/UCloseOnSignals.h"
#include "app/USyncWindowAdapter.h"
#include "common/PublicFunctionUnit.h"
#include "common/UTestSeams.h"
#include "jobs/USyncTaskList.h"
#include "mainwindow/UDesktopNotifier.h"
#include "mainwindow/UQuillfenFom.h"
#include "platform/URunFiles.h"
#include "scheduling/UOptionFrm.h"
#include "syncwindow/UPowerOff.h"
#include "update/UDM.h"
#include "widgets/UDialogs.h"

namespace velmora {

TVelmoraStartup::TVelmoraStartup(std::string programFolder, IPowerOff* powerOff)
    : TVelmoraStartup(PortablePaths(programFolder), powerOff) {}

TVelmoraStartup::TVelmoraStartup(TInstallationPaths paths, IPowerOff* powerOff)
    : paths_(std::move(paths)), powerOff_(powerOff) {
    if (powerOff_ == nullptr) {
        systemPowerOff_ = std::make_unique<TSystemPowerOff>();
        powerOff_ = systemPowerOff_.get();
    }
}

TVelmoraStartup::~TVelmoraStartup() {
    closeOnSignals_.reset();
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
    // The splash stays on top of every window: the update question comes after it is gone (the
    // check's answer comes from the event loop, after this connection).
    QObject::connect(dm_.get(), &TDM::QuestionComing, dm_.get(), [this] { splash_.reset(); });
    if (dm_->CheckRunning())
        QObject::connect(
            dm_.get(), &TDM::CheckFinished, dm_.get(), [this] { ContinueAfterCheck(); },
            Qt::SingleShotConnection);
    else
        ContinueAfterCheck();
}

void TVelmoraStartup::ContinueAfterCheck() {
    // An installed copy keeps its jobs beside the settings, in a folder that may not exist yet.
    // A folder that cannot be made is told by the save that then fails.
    if (paths_.Installed)
        (void)MakeJobListFolder(paths_);
    jobs_ = std::make_unique<TSyncTaskList>(paths_.JobListFolder);
    // A list that could not be read whole is never written over in this run: saving it would
    // drop the jobs that could not be read.
    const TResult<TJobListRead> loaded = jobs_->LoadTaskList(paths_.TaskListPath());
    const std::string loadProblem = LoadProblemText(paths_.TaskListPath(), loaded);
    if (!loadProblem.empty())
        jobs_->HoldStoredList("\"" + paths_.TaskListPath() + "\" could not be read" +
                              (loaded && loaded->StoppedEarly() ? " whole" : "") +
                              " when Velmora started, and this run does not write over it");
    splash_.reset();

    TMainWindowServices services;
    // One opener for the help and the item menus.
    const auto openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    const std::string runFiles = RunFilesFolder(paths_);
    services.makeSyncWindow = [this, openUrl, runFiles](int) {
        return MakeSyncWindow(*jobs_, *powerOff_, openUrl, runFiles);
    };
    services.runLogOf = [this, runFiles](int jobIndex) { return RunLogOf(*jobs_, jobIndex, runFiles); };
    auto notifier = std::make_shared<TDesktopNotifier>();
    services.notify = [notifier](const QString& summary, const QString& body, std::function<void()> clicked) {
        return notifier->Notify(summary, body, std::move(clicked));
    };
    services.openUrl = openUrl;
    services.guideFolder = paths_.GuideFolder;
    services.checkNewVersion = [dm = dm_.get()] { dm->CheckForUpdate(true); };
    services.showOptions = [this](QWidget* parent) { ShowOptionsDialog(dm_.get(), parent, jobs_.get()); };
    auto* main = new TQuillfenFom(*jobs_, std::move(services));
    main->setAttribute(Qt::WA_DeleteOnClose);
    mainWindow_ = main;
    // A logout, a shutdown or Ctrl-C closes the program as the close button does.
    closeOnSignals_ = std::make_unique<TCloseOnSignals>();
    QObject::connect(closeOnSignals_.get(), &TCloseOnSignals::CloseRequested, main, &QWidget::close);
    main->show();
    if (!loadProblem.empty() && !dm_->QuitRequested())
        TMessageBox::Show(
            main,
            QString::fromStdString(loadProblem) +
                QStringLiteral(".\n\nVelmora does not write over the file in this run, so changes made "
                               "now are not kept. Mend or replace the file, then start Velmora "
                               "again."),
            QStringLiteral("Velmora"), QMessageBox::Warning);
    if (dm_->QuitRequested() || TestSeamQuitAfterStart())
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace velmora
