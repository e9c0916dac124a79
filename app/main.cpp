#include <QApplication>

#include "app/UStartup.h"
#include "common/UTestSeams.h"
#include "platform/UInstallationPaths.h"

// Velmora reads no arguments, and neither may Qt: given the command line, it would take
// "-platform", "-style", "-reverse", "-session" and more from it. Qt gets the program's name only;
// the platform still comes from the environment, as the desktop sets it.
int main(int argc, char** argv) {
    char programName[] = "Velmora";
    char* qtArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : programName, nullptr};
    int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    velmora::TestSeamApplyUpdateKey();
    velmora::TVelmoraStartup startup(velmora::ThisInstallation());
    startup.Run();
    return QApplication::exec();
}
