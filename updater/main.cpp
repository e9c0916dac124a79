#include <QApplication>

// The updater: replaces the program files listed in "Update.ini" and restarts Velmora.
int main(int argc, char** argv) {
    // Update reads no arguments, and Qt gets none either (it would take "-platform" and more).
    char programName[] = "Update";
    char* qtArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : programName, nullptr};
    int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("Update"));
    return 0;
}
