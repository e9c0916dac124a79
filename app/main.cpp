#include <QApplication>

#include "app/UStartup.h"
#include "common/UTestSeams.h"
#include "platform/UProgramFolder.h"

// Velmora takes no arguments: any it is given are ignored.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    velmora::TestSeamApplyUpdateKey();
    velmora::TVelmoraStartup startup(velmora::ProgramFolder());
    startup.Run();
    return QApplication::exec();
}
