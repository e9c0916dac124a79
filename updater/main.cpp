// SPDX-License-Identifier: GPL-3.0-or-later
// The updater: installs the files listed in the signed "Update.ini" and restarts Velmora.
#include <QApplication>

#include "common/UTestSeams.h"
#include "platform/UProgramFolder.h"
#include "updater/MainUnit.h"

int main(int argc, char** argv) {
    // Update reads no arguments, and Qt gets none either (it would take "-platform" and more).
    char programName[] = "Update";
    char* qtArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : programName, nullptr};
    int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("Update"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmora Update"));
    velmora::TestSeamApplyUpdateKey();

    // Without the executable's folder, Update works on the current one.
    const std::string programFolder = velmora::ProgramFolder().ValueOr({});
    if (const int refused = velmora::RefuseInstalledCopy(programFolder))
        return refused;
    velmora::TMainForm form(programFolder);
    QObject::connect(&form, &velmora::TMainForm::RunEnded, &app, [](bool complete) {
        // exit, not quit: quit would first close the window, whose closing rule may ask.
        if (complete || velmora::TestSeamQuitAfterStart())
            QCoreApplication::exit(0);
    });
    form.show();
    return QApplication::exec();
}
