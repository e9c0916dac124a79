// The updater: installs the files listed in the signed "Update.ini" and restarts Velmora.
#include <QApplication>

#include "common/UTestSeams.h"
#include "platform/UProgramFolder.h"
#include "updater/MainUnit.h"

// Update takes no arguments: Qt gets only the program's name.
int main(int argc, char** argv) {
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Update"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmora Update"));
    velmora::TestSeamApplyUpdateKey();

    velmora::TMainForm form(velmora::ProgramFolder());
    QObject::connect(&form, &velmora::TMainForm::RunEnded, &app, [](bool complete) {
        // exit, not quit: quit would first close the window, whose closing rule may ask.
        if (complete || velmora::TestSeamQuitAfterStart())
            QCoreApplication::exit(0);
    });
    form.show();
    return QApplication::exec();
}
