// Velmora reads no arguments, and hands none to Qt: Qt would otherwise take "-platform", "-style",
// "-reverse", "-session" and more from the command line.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QProcessEnvironment Environment(const QTemporaryDir& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    return env;
}

const QStringList kQtOptions = {QStringLiteral("-platform"), QStringLiteral("nosuchplugin"),
                                QStringLiteral("-style"),    QStringLiteral("nosuchstyle"),
                                QStringLiteral("-reverse"),  QStringLiteral("-Scan")};

TEST(ProgramArguments, VelmoraStartsAsWithoutThem) {
    QTemporaryDir home;
    QProcess velmora;
    velmora.setProcessEnvironment(Environment(home));
    velmora.start(QStringLiteral(VELMORA_PROGRAM), kQtOptions);
    ASSERT_TRUE(velmora.waitForStarted());
    // The start-up writes the settings after the application object exists: once they are there,
    // Qt has accepted its (empty) command line. Given the options, it aborts before.
    const QString settings = home.filePath(QStringLiteral("config/Velmora/Velmora.conf"));
    while (!QFileInfo::exists(settings) && velmora.state() == QProcess::Running)
        velmora.waitForFinished(50);
    EXPECT_EQ(velmora.state(), QProcess::Running) << velmora.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(settings));
    velmora.kill();
    velmora.waitForFinished();
}

} // namespace
