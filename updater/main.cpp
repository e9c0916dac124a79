#include <QApplication>

// The updater: replaces the program files listed in "Update.ini" and restarts Velmora.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Update"));
    return 0;
}
