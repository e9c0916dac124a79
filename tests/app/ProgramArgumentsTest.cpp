// SPDX-License-Identifier: GPL-3.0-or-later
// Velmora answers --version and --help on standard output without a window, ignores every other
// argument, and hands none to Qt: Qt would otherwise take "-platform", "-style", "-reverse",
// "-session" and more from the command line.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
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

// A second start reaches the running Velmora: with -Scan (a scheduled start) it asks for the
// start triggers, without it only for the window. The copy runs in a folder of its own, so that
// its job list is not the build's.
TEST(ProgramArguments, ASecondStartWithScanAsksForTheStartTriggers) {
#ifndef VELMORA_TEST_SEAMS_ON
    GTEST_SKIP() << "the wish is read from the test-seam log";
#else
    QTemporaryDir home;
    QProcessEnvironment env = Environment(home);
    const QString log = home.filePath(QStringLiteral("log.txt"));
    env.insert(QStringLiteral("VELMORA_TEST_LOG"), log);
    const QString program = home.filePath(QStringLiteral("program/Velmora"));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("program"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELMORA_PROGRAM), program));
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted());
    // The first takes wishes once its socket is there.
    const auto listening = [&home] {
        return !QDir(home.path(), QStringLiteral("velmora-*.socket"), QDir::Name, QDir::Files | QDir::System)
                    .entryList()
                    .isEmpty();
    };
    // Generous: a loaded machine (the whole suite at once) starts a Qt program slowly.
    for (int i = 0; i < 600 && !listening(); ++i)
        first.waitForFinished(50);
    ASSERT_TRUE(listening());
    const auto readLog = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    struct TCase {
        QStringList arguments;
        QString wish;
    };
    const TCase cases[] = {{{QStringLiteral("-Scan")}, QStringLiteral("wish: start triggers\n")},
                           {{}, QStringLiteral("wish: show\n")}};
    QString expected;
    for (const TCase& c : cases) {
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(program, c.arguments);
        ASSERT_TRUE(second.waitForFinished(30000));
        EXPECT_EQ(second.exitCode(), 0);
        expected += c.wish;
        for (int i = 0; i < 300 && readLog() != expected; ++i)
            first.waitForFinished(50);
        EXPECT_EQ(readLog(), expected);
    }
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished();
#endif
}

} // namespace
