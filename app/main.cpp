#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QLabel window(QStringLiteral("Velmora"));
    window.resize(640, 400);
    window.show();
    return QApplication::exec();
}
