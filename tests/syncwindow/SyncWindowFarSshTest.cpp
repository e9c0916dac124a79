// SPDX-License-Identifier: GPL-3.0-or-later
// The sync window with a side over SSH against the tests' own sshd: the host key asked and added,
// the far folder analysed through the velmora-cli built here, the connection closed after the run.
#include <QtTest>

#include <QTreeView>

#include <fstream>

#include "editor/USecretStore.h"
#include "remote/USshSide.h"
#include "syncwindow/UFarSides.h"
#include "tests/cli/CliProcess.h"
#include "tests/common/FakePowerOff.h"
#include "tests/common/SshServer.h"
#include "tests/syncwindow/SyncWindowFixture.h"
#include "widgets/UDialogs.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// No password kept: the test's key logs in. The desktop's own store is never asked.
class TNoPasswords : public ISecretStore {
public:
    void ReadPassword(const QString&, TReadDone done) override { done(std::nullopt, QString()); }
    void WritePassword(const QString&, const QString&, TDone done) override { done(QString()); }
    void DeletePassword(const QString&, TDone done) override { done(QString()); }
};

} // namespace

class SyncWindowFarSshTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aFarFolderOfANewHostIsAnalysedOnceItsKeyIsAccepted() {
        if (!TSshServer::Installed())
            QSKIP("/usr/sbin/sshd is missing (openssh-server, scripts/install-deps.sh)");
        ::unsetenv("SSH_AUTH_SOCK"); // the test's own key, never the caller's agent
        TSshServer server;
        SyncFolders f;
        f.File(f.Left("a.txt"), "a", f.kOld);
        f.File(f.Right("b.txt"), "b", f.kOld);
        const std::string farFolder = f.Right().substr(0, f.Right().size() - 1);
        f.AddJob([&](TSyncTask& j) {
            j.RFolder.DeviceType = 3;
            j.RFolder.FolerAllName =
                TSshAddress{TSshServer::User(), "127.0.0.1", server.Port(), farFolder}.ToString();
        });
        // The real opening, with the test's ssh folder and the velmora-cli built here.
        SetSshSideOpenerForTesting([&server](const TSshAddress& address, const TSshSideOptions& options) {
            TSshSideOptions own = options;
            own.SshFolder = server.ClientFolder();
            own.HelperCommand = CliProgram();
            return OpenSideOverSsh(address, own);
        });
        SetDefaultSecretStore(std::make_shared<TNoPasswords>());
        TMessageBox::ClearShown();
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        w.BindJob(0);
        w.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 1, 60000));
        SetSshSideOpenerForTesting({});
        SetDefaultSecretStore(nullptr);
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QVERIFY(
            TMessageBox::Shown().front().text.contains(QString::fromStdString(server.HostKeyFingerprint())));
        std::ifstream known(server.KnownHostsFile());
        const std::string knownHosts((std::istreambuf_iterator<char>(known)),
                                     std::istreambuf_iterator<char>());
        QVERIFY2(!knownHosts.empty(), "the accepted key is in known_hosts");
        QVERIFY2(w.LogText().contains(QStringLiteral("Changed files in the right folders: 1")),
                 qPrintable(w.LogText()));
        QVERIFY(FindItem(*w.ResultTree()->model(), {}, QStringLiteral("b.txt")).isValid());
        QVERIFY(FindItem(*w.ResultTree()->model(), {}, QStringLiteral("a.txt")).isValid());
    }
};

QTEST_MAIN(SyncWindowFarSshTest)
#include "SyncWindowFarSshTest.moc"
