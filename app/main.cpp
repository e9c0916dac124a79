#include <QApplication>

#include <cstdio>

#include "app/USingleInstance.h"
#include "app/UStartup.h"
#include "platform/UProgramFolder.h"
#include "scheduling/USessionFile.h"

// Velmora takes no arguments: any it is given are ignored.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string folder = velmora::ProgramFolder();
    // One running Velmora per job list: two would each write the list at their end.
    velmora::TSingleInstance instance(QString::fromStdString(folder + "tasklist.qf"));
    const auto outcome = instance.Claim();
    if (outcome == velmora::TSingleInstance::TOutcome::HandedOver)
        return 0;
    if (outcome == velmora::TSingleInstance::TOutcome::Busy) {
        std::fprintf(stderr, "Velmora: another Velmora with the same job list is still running.\n");
        return 1;
    }
    // Scheduled starts read the session's display from here.
    std::string error;
    if (!velmora::RecordSessionVariables(velmora::SessionVariablesFile(), error))
        std::fprintf(stderr, "Velmora: %s\n", error.c_str());
    velmora::TVelmoraStartup startup(folder);
    startup.Run();
    QObject::connect(&instance, &velmora::TSingleInstance::WishReceived, &app,
                     [&startup] { velmora::AnswerWish(startup.MainWindow()); });
    return QApplication::exec();
}
