// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up's update question on a real desktop (Xvfb with openbox, which keeps "stay on top"
// windows above the others): read from the screen's pixels, the question is not hidden under the
// splash. Skips itself when Xvfb, openbox, xdotool or ImageMagick's import is missing.
#include <QtTest>

#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include "app/StartUnit.h"
#include "tests/update/ScriptedHttpServer.h"
#include "tests/update/UpdateTestFiles.h"
#include "updatecore/UUpdateCrypto.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Runs a short tool of the desktop and returns its standard output ("" on failure).
QByteArray RunTool(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
                   int ms = 5000) {
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(program, arguments);
    if (!tool.waitForFinished(ms)) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    return tool.exitCode() == 0 ? tool.readAllStandardOutput() : QByteArray();
}

bool Near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 24 && std::abs(qGreen(a) - qGreen(b)) <= 24 &&
           std::abs(qBlue(a) - qBlue(b)) <= 24;
}

} // namespace

class UpdateQuestionDesktopTest : public QObject {
    Q_OBJECT

    TTempTree tmp{"update-desktop"};
    QString xvfb, openbox, xdotool, import;
    QProcessEnvironment env;
    QList<QProcess*> started; // ended in cleanupTestCase, last first

    QProcess* Start(const QString& program, const QStringList& arguments) {
        auto* process = new QProcess(this);
        process->setProcessEnvironment(env);
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(program, arguments);
        started.append(process);
        return process;
    }

    // The geometry of a window as xdotool reads it.
    QRect Geometry(const QByteArray& window) {
        const QByteArray out = RunTool(
            xdotool,
            {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::fromLatin1(window)},
            env);
        QHash<QByteArray, int> v;
        for (const QByteArray& line : out.split('\n'))
            if (const qsizetype eq = line.indexOf('='); eq > 0)
                v[line.left(eq)] = line.mid(eq + 1).toInt();
        return QRect(v.value("X"), v.value("Y"), v.value("WIDTH"), v.value("HEIGHT"));
    }

private Q_SLOTS:
    void initTestCase() {
        xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        import = QStandardPaths::findExecutable(QStringLiteral("import"));
        if (xvfb.isEmpty() || openbox.isEmpty() || xdotool.isEmpty() || import.isEmpty())
            QSKIP("needs Xvfb, openbox, xdotool and ImageMagick's import");
        env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("HOME"), PathIn(tmp, QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), PathIn(tmp, QStringLiteral("home/.config")));
        QDir().mkpath(PathIn(tmp, QStringLiteral("home/.config")));
        // A display of our own: Xvfb picks a free number and writes it to its standard output.
        auto* server = new QProcess(this);
        server->setProcessEnvironment(env);
        server->start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                             QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
        started.append(server);
        QByteArray number;
        while (!number.contains('\n') && server->waitForReadyRead(10000))
            number += server->readAllStandardOutput();
        if (!number.contains('\n'))
            QSKIP("Xvfb did not start");
        env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number.trimmed()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess* wm = Start(openbox, {QStringLiteral("--sm-disable")});
        // openbox is up once it tells the desktops it manages (an EWMH property of the root).
        QTRY_VERIFY_WITH_TIMEOUT(!RunTool(xdotool, {QStringLiteral("get_num_desktops")}, env).isEmpty(),
                                 10000);
        QVERIFY(wm->state() == QProcess::Running);
    }

    void cleanupTestCase() {
        for (qsizetype i = started.size() - 1; i >= 0; --i) {
            started[i]->terminate();
            if (!started[i]->waitForFinished(3000)) {
                started[i]->kill();
                started[i]->waitForFinished();
            }
        }
    }

    void theUpdateQuestionShowsAboveTheSplash() {
        // A newer version signed with a key made for the test, offered by a server on 127.0.0.1.
        TScriptedHttpServer http;
        const update::TKeyPair key = update::MakeKeyPair();
        const QByteArray ini = "[Version]\nVer=9.0.0\n[HTTP]\n";
        http.Serve(QStringLiteral("Update.ini"), ini);
        http.Serve(QStringLiteral("Update.ini.sig"),
                   QByteArray::fromStdString(*update::SignDetached(ini.toStdString(), key.secretKey)));
        {
            QSettings settings(PathIn(tmp, QStringLiteral("home/.config/Velmora/Velmora.conf")),
                               QSettings::IniFormat);
            settings.setValue(QStringLiteral("CheckUpdate"), 1);
            settings.setValue(QStringLiteral("Version"), QStringLiteral("3.1.125"));
            settings.setValue(QStringLiteral("UpdateFolderAddress"), http.FolderAddress());
        }
        // A copy of the program in a folder of its own: the check writes "Update.ini" beside it.
        const QString program = PathIn(tmp, QStringLiteral("program")) + QStringLiteral("/Velmora");
        WriteAll(program, ReadAll(QStringLiteral(VELMORA_BIN)), 0700);
        const QString log = PathIn(tmp, QStringLiteral("log.txt"));
        env.insert(QStringLiteral("VELMORA_TEST_UPDATE_KEY"), QString::fromStdString(key.publicKey));
        env.insert(QStringLiteral("VELMORA_TEST_LOG"), log);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), PathIn(tmp, QStringLiteral("run")));
        QDir().mkpath(PathIn(tmp, QStringLiteral("run")));
        QFile::setPermissions(PathIn(tmp, QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcess* velmora = Start(program, {});

        // The question is asked for; wait until its window is mapped and painted.
        QTRY_VERIFY_WITH_TIMEOUT(
            QString::fromUtf8(ReadAll(log)).contains(QStringLiteral("box: Velmora|A newer")), 20000);
        QByteArray box;
        const QString pid = QString::number(velmora->processId());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QByteArray& window :
                     RunTool(xdotool,
                             {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--pid"), pid},
                             env)
                         .split('\n')) {
                    const QRect r = Geometry(window.trimmed());
                    if (!window.trimmed().isEmpty() && r.width() > 100 && r.size() != QSize(450, 250)) {
                        box = window.trimmed();
                        return true;
                    }
                }
                return false;
            }(),
            10000);
        QTest::qWait(700);
        const QRect boxRect = Geometry(box);
        const QString shot = PathIn(tmp, QStringLiteral("screen.png"));
        RunTool(import, {QStringLiteral("-window"), QStringLiteral("root"), shot}, env, 10000);
        const QImage screen = QImage(shot).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!screen.isNull());
        // Kept in the test's working folder, for a look at what was on the screen.
        QFile::remove(QStringLiteral("update-question-screen.png"));
        QFile::copy(shot, QStringLiteral("update-question-screen.png"));

        // The splash as it paints itself, at the place it takes: the middle of the screen.
        TStartForm splash;
        const QImage splashPixels = splash.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect splashRect(QPoint((screen.width() - 450) / 2, (screen.height() - 250) / 2),
                               QSize(450, 250));
        const QRect overlap = boxRect & splashRect;
        QVERIFY2(overlap.width() * overlap.height() > 10000, "the box is not where the splash is");
        // Where both lie, the screen shows the question, not the splash: few pixels are the
        // splash's, and most are the box's own background colour.
        QHash<QRgb, int> colours;
        int splashLike = 0;
        int total = 0;
        for (int y = overlap.top(); y <= overlap.bottom(); y += 2)
            for (int x = overlap.left(); x <= overlap.right(); x += 2) {
                const QRgb on = screen.pixel(x, y);
                ++total;
                ++colours[on];
                if (Near(on, splashPixels.pixel(x - splashRect.left(), y - splashRect.top())))
                    ++splashLike;
            }
        int commonest = 0;
        for (int count : colours)
            commonest = std::max(commonest, count);
        const QString numbers = QStringLiteral("box %1,%2 %3x%4; splash-like %5 of %6; commonest colour %7")
                                    .arg(boxRect.x())
                                    .arg(boxRect.y())
                                    .arg(boxRect.width())
                                    .arg(boxRect.height())
                                    .arg(splashLike)
                                    .arg(total)
                                    .arg(commonest);
        qInfo("%s", qPrintable(numbers));
        QVERIFY2(splashLike * 5 < total, qPrintable(numbers));
        QVERIFY2(commonest * 2 > total, qPrintable(numbers));
    }
};

QTEST_MAIN(UpdateQuestionDesktopTest)
#include "UpdateQuestionDesktopTest.moc"
