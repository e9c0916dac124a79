// SPDX-License-Identifier: GPL-3.0-or-later
// The real programs end to end: Velmora A finds version B on a server at 127.0.0.1 published by
// velmora-release, starts Update, which installs B and starts Velmora B, which finds nothing newer.
// A second run with one file corrupted on the server leaves A intact and runnable.
#include <QtTest>

#include <QProcess>
#include <QSettings>

#include "tests/update/ScriptedHttpServer.h"
#include "tests/update/UpdateTestFiles.h"
#include "updatecore/UUpdateCrypto.h"

using namespace velmora::test;

namespace {

int RunTool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral(RELEASE_BIN), arguments);
    tool.waitForFinished(60000);
    if (tool.exitCode() != 0)
        qWarning("%s", tool.readAllStandardError().constData());
    return tool.exitCode();
}

} // namespace

class UpdateEndToEndTest : public QObject {
    Q_OBJECT

    TTempTree tmp{"update-e2e"};
    TScriptedHttpServer server;
    QString program; // the program's folder, with its "/"
    QString log;
    QByteArray velmoraA, updateA;

    // Copies version A into a fresh program folder and sets the settings of a first check.
    void InstallA() {
        QDir(program).removeRecursively();
        QDir().mkpath(program);
        WriteAll(program + QStringLiteral("Velmora"), velmoraA, 0700);
        WriteAll(program + QStringLiteral("Update"), updateA, 0700);
        QFile::remove(log);
        QSettings settings = Settings();
        settings.clear();
        settings.setValue(QStringLiteral("CheckUpdate"), 1);
        settings.setValue(QStringLiteral("Version"), QStringLiteral("3.1.125"));
        settings.setValue(QStringLiteral("UpdateFolderAddress"), server.FolderAddress());
        settings.sync();
    }
    // Publishes the release folder as version B and serves the written server folder.
    void PublishB(const QString& keys) {
        const QString out = PathIn(tmp, QStringLiteral("server"));
        QDir(out).removeRecursively();
        QCOMPARE(RunTool({QStringLiteral("publish"), QStringLiteral("--files"),
                          PathIn(tmp, QStringLiteral("release")), QStringLiteral("--version"),
                          QStringLiteral("3.2.0"), QStringLiteral("--address"), server.FolderAddress(),
                          QStringLiteral("--key"), keys + QStringLiteral("/update-key.secret"),
                          QStringLiteral("--out"), out}),
                 0);
        for (const QString& name : QDir(out).entryList(QDir::Files))
            server.Serve(name, ReadAll(out + QLatin1Char('/') + name));
    }
    QProcess* StartVelmora(const QString& publicKey, const QString& answers) {
        auto* velmora = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELMORA_TEST_UPDATE_KEY"), publicKey);
        env.insert(QStringLiteral("VELMORA_TEST_ANSWERS"), answers);
        env.insert(QStringLiteral("VELMORA_TEST_LOG"), log);
        env.insert(QStringLiteral("VELMORA_TEST_QUIT_AFTER_START"), QStringLiteral("1"));
        velmora->setProcessEnvironment(env);
        // Not the test's own output: the programs it starts in turn must not hold CTest's pipe.
        velmora->setStandardOutputFile(QProcess::nullDevice());
        velmora->setStandardErrorFile(QProcess::nullDevice());
        velmora->start(program + QStringLiteral("Velmora"), {});
        return velmora;
    }
    QString Log() const { return QString::fromUtf8(ReadAll(log)); }

private Q_SLOTS:
    void initTestCase() {
        program = PathIn(tmp, QStringLiteral("program")) + QLatin1Char('/');
        log = PathIn(tmp, QStringLiteral("log.txt"));
        velmoraA = ReadAll(QStringLiteral(VELMORA_BIN));
        updateA = ReadAll(QStringLiteral(UPDATE_BIN));
        // Version B: the same programs with bytes of their own at the end (still runnable).
        WriteAll(PathIn(tmp, QStringLiteral("release/Velmora")), velmoraA + "\nrelease B\n", 0700);
        WriteAll(PathIn(tmp, QStringLiteral("release/Update")), updateA + "\nrelease B\n", 0700);
    }

    void versionAUpdatesItselfToB() {
        const QString keys = PathIn(tmp, QStringLiteral("keys"));
        QCOMPARE(RunTool({QStringLiteral("keygen"), keys}), 0);
        const QString publicKey =
            QString::fromUtf8(ReadAll(keys + QStringLiteral("/update-key.public"))).trimmed();
        PublishB(keys);
        InstallA();

        QProcess* velmora = StartVelmora(publicKey, QStringLiteral("Yes"));
        QSignalSpy ended(velmora, &QProcess::finished);
        QVERIFY(ended.wait(30000));
        // Velmora A offered B and ended; Update installed B and started Velmora B, which found
        // nothing newer.
        QTRY_VERIFY_WITH_TIMEOUT(Log().count(QStringLiteral("check: no newer version")) == 1, 30000);
        const QStringList lines = Log().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), QStringLiteral("check: newer version"));
        QVERIFY(lines.contains(QStringLiteral("updater: installed 3.2.0")));
        QCOMPARE(ReadAll(program + QStringLiteral("Velmora")),
                 ReadAll(PathIn(tmp, QStringLiteral("release/Velmora"))));
        QCOMPARE(ReadAll(program + QStringLiteral("Update")),
                 ReadAll(PathIn(tmp, QStringLiteral("release/Update"))));
        QCOMPARE(ReadAll(program + QStringLiteral("Velmora.BAK")), velmoraA);
        QVERIFY(QFileInfo(program + QStringLiteral("Velmora")).isExecutable());
        QSettings settings = Settings();
        settings.sync();
        QCOMPARE(settings.value(QStringLiteral("Version")).toString(), QStringLiteral("3.2.0"));
    }

    void aCorruptedFileOnTheServerLeavesVersionAIntactAndRunnable() {
        const QString keys = PathIn(tmp, QStringLiteral("keys"));
        const QString publicKey =
            QString::fromUtf8(ReadAll(keys + QStringLiteral("/update-key.public"))).trimmed();
        PublishB(keys);
        QByteArray corrupted = ReadAll(PathIn(tmp, QStringLiteral("server/Update")));
        corrupted[corrupted.size() / 2] = static_cast<char>(corrupted[corrupted.size() / 2] ^ 0x5a);
        server.Serve(QStringLiteral("Update"), corrupted);
        InstallA();

        QProcess* velmora = StartVelmora(publicKey, QStringLiteral("Yes"));
        QSignalSpy ended(velmora, &QProcess::finished);
        QVERIFY(ended.wait(30000));
        QTRY_VERIFY_WITH_TIMEOUT(Log().contains(QStringLiteral("updater: stopped")), 30000);
        QVERIFY(!Log().contains(QStringLiteral("updater: installed")));
        QCOMPARE(ReadAll(program + QStringLiteral("Velmora")), velmoraA);
        QCOMPARE(ReadAll(program + QStringLiteral("Update")), updateA);
        QStringList left = QDir(program).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QCOMPARE(left, (QStringList{QStringLiteral("Update"), QStringLiteral("Update.ini"),
                                    QStringLiteral("Update.ini.sig"), QStringLiteral("Velmora"),
                                    QStringLiteral("tasklist.qf")}));
        QSettings settings = Settings();
        settings.sync();
        QCOMPARE(settings.value(QStringLiteral("Version")).toString(), QStringLiteral("3.1.125"));

        // A still starts and runs its check: B is still offered (and declined).
        QFile::remove(log);
        QProcess* again = StartVelmora(publicKey, QStringLiteral("No"));
        QSignalSpy endedAgain(again, &QProcess::finished);
        QVERIFY(endedAgain.wait(30000));
        QCOMPARE(again->exitCode(), 0);
        QVERIFY(Log().contains(QStringLiteral("check: newer version")));
    }
};

QTEST_MAIN(UpdateEndToEndTest)
#include "UpdateEndToEndTest.moc"
