// SPDX-License-Identifier: GPL-3.0-or-later
// velmora: the desktop program's entry point.
#include <QApplication>

#include <cstdio>
#include <memory>

#include "app/UProgramArguments.h"
#include "app/USingleInstance.h"
#include "app/UStartup.h"
#include "common/UTestSeams.h"
#include "editor/USshRemoteFolders.h"
#include "platform/UInstallationPaths.h"
#include "scheduling/USessionFile.h"

// Velmora answers --version and --help and ignores every other argument, and Qt may read none:
// given the command line, it would take "-platform", "-style", "-reverse", "-session" and more
// from it. Qt gets the program's name only; the platform still comes from the environment, as
// the desktop sets it.
int main(int argc, char** argv) {
    // Answered before any window or display is touched, so that they work in a bare terminal.
    switch (velmora::ReadProgramArguments(argc, argv)) {
    case velmora::TProgramRequest::Version:
        std::fputs(velmora::VersionText().c_str(), stdout);
        return 0;
    case velmora::TProgramRequest::Help:
        std::fputs(velmora::HelpText().c_str(), stdout);
        return 0;
    case velmora::TProgramRequest::Window:
        break;
    }
    char programName[] = "Velmora";
    char* qtArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : programName, nullptr};
    int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    const velmora::TInstallationPaths installation = velmora::ThisInstallation();
    // One running Velmora per job list: two would each write the list at their end.
    velmora::TSingleInstance instance(QString::fromStdString(installation.TaskListPath()));
    const bool scheduled = velmora::IsScheduledStart(argc, argv);
    const auto outcome = instance.Claim(scheduled ? velmora::TSingleInstance::TWish::RunStartTriggers
                                                  : velmora::TSingleInstance::TWish::Show);
    if (outcome == velmora::TSingleInstance::TOutcome::HandedOver)
        return 0;
    if (outcome == velmora::TSingleInstance::TOutcome::Busy) {
        std::fprintf(stderr, "Velmora: another Velmora with the same job list is still running.\n");
        return 1;
    }
    // Scheduled starts read the session's display from here.
    if (const velmora::TStatus recorded = velmora::RecordSessionVariables(velmora::SessionVariablesFile());
        !recorded)
        std::fprintf(stderr, "Velmora: %s\n", recorded.Error().Message().c_str());
    velmora::TestSeamApplyUpdateKey();
    // The job editor reaches far folders over SSH with the user's ~/.ssh.
    velmora::SetDefaultRemoteFolders(std::make_shared<velmora::TSshRemoteFolders>());
    velmora::TVelmoraStartup startup(installation);
    startup.Run();
    QObject::connect(
        &instance, &velmora::TSingleInstance::WishReceived, &app,
        [&startup](bool runStartTriggers) { velmora::AnswerWish(startup.MainWindow(), runStartTriggers); });
    return QApplication::exec();
}
