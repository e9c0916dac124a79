// SPDX-License-Identifier: GPL-3.0-or-later
// Velmora answers --version and --help on standard output without a window, ignores every other
// argument, and hands none to Qt: Qt would otherwise take "-platform", "-style", "-reverse",
// "-session" and more from the command line.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "VelmoraVersion.h"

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

// --version and --help answer in a bare environment (no display at all) and write no settings:
// no window was made. The first of them wins; any other argument beside them is ignored.
TEST(ProgramArguments, VersionAndHelpAnswerWithoutAWindow) {
    struct TCase {
        QStringList Arguments;
        QString Expected; // the whole output, or a line it must hold
        bool Whole;
    };
    const QString version = QStringLiteral("Velmora " VELMORA_VERSION "\n");
    const TCase cases[] = {
        {{QStringLiteral("--version")}, version, true},
        {{QStringLiteral("-Scan"), QStringLiteral("--version"), QStringLiteral("--help")}, version, true},
        {{QStringLiteral("--help")}, QStringLiteral("  --version  print the version and exit\n"), false},
        {{QStringLiteral("--help"), QStringLiteral("--version")},
         QStringLiteral("Usage: velmora [--help | --version]\n"),
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Arguments.join(QLatin1Char(' ')).toStdString());
        QTemporaryDir home;
        QProcessEnvironment env = Environment(home);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        QProcess velmora;
        velmora.setProcessEnvironment(env);
        velmora.start(QStringLiteral(VELMORA_PROGRAM), c.Arguments);
        ASSERT_TRUE(velmora.waitForFinished(30000));
        EXPECT_EQ(velmora.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(velmora.exitCode(), 0) << velmora.readAllStandardError().toStdString();
        const QString out = QString::fromUtf8(velmora.readAllStandardOutput());
        if (c.Whole)
            EXPECT_EQ(out, c.Expected);
        else
            EXPECT_TRUE(out.contains(c.Expected)) << out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("config/Velmora/Velmora.conf"))));
    }
}

} // namespace
