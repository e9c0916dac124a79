// SPDX-License-Identifier: GPL-3.0-or-later
// The update check's messages and the updater in the middle of a download, served by a local
// scripted server and signed with a key made for the pictures.
#include <QApplication>
#include <QMessageBox>

#include "tests/common/TempTree.h"
#include "tests/update/ScriptedHttpServer.h"
#include "tools/screenshots/ShotKit.h"
#include "update/UDM.h"
#include "updatecore/UUpdateCrypto.h"
#include "updater/MainUnit.h"

namespace velmora::shots {

namespace {

// Saves the update message boxes one by one, then a picture of the updater in mid-download. For
// that, SaveUpdateShots serves four files from its own HTTP server, writes a signed list of them
// into a temporary program folder and lets TMainForm run on it. List, signature and trusted key
// must fit together before the form is shown, because its run starts by itself.
void SaveBox(QMessageBox::Icon icon, const QString& caption, const char* text,
             QMessageBox::StandardButtons buttons, const QString& name) {
    QMessageBox box(icon, caption, QString::fromUtf8(text), buttons);
    Save(&box, name);
}

void Pause(int ms) {
    // The object lives until the function returns, so destroyed() cannot come during the wait and
    // WaitFor runs for its full time.
    QObject timer;
    WaitFor(&timer, SIGNAL(destroyed()), ms);
}

} // namespace

void SaveUpdateShots() {
    const QString velmora = QStringLiteral("Velmora");
    // Only the texts are shared with the program: icons and buttons are chosen here, and details
    // that Inform adds in update/UDM.cpp, such as the installed version, are absent.
    SaveBox(QMessageBox::Information, velmora, kUpdateQuestion, QMessageBox::Yes | QMessageBox::No,
            QStringLiteral("UpdateQuestion"));
    SaveBox(QMessageBox::Information, velmora, kNoUpdateMessage, QMessageBox::Ok,
            QStringLiteral("UpdateNone"));
    SaveBox(QMessageBox::Information, velmora, kCannotConnectMessage, QMessageBox::Ok,
            QStringLiteral("UpdateCannotConnect"));
    SaveBox(QMessageBox::Warning, velmora, kNotSignedMessage, QMessageBox::Ok,
            QStringLiteral("UpdateNotSigned"));
    SaveBox(QMessageBox::Information, velmora, kInstalledCopyMessage, QMessageBox::Ok,
            QStringLiteral("UpdateInstalledCopy"));
    SaveBox(QMessageBox::Warning, velmora, kUpdaterNotStartedMessage, QMessageBox::Ok,
            QStringLiteral("UpdateNotStarted"));
    SaveBox(QMessageBox::Question, QStringLiteral("Velmora Update"), kAbortQuestion,
            QMessageBox::Yes | QMessageBox::No, QStringLiteral("UpdaterAbortQuestion"));
    SaveBox(QMessageBox::Information, velmora, kCompletedMessage, QMessageBox::Ok,
            QStringLiteral("UpdaterCompleted"));

    // The updater: two files done, the third one slowly on its way.
    test::TScriptedHttpServer server;
    test::TTempTree folder("shots");
    const update::TKeyPair key = update::MakeKeyPair();
    update::SetTrustedUpdateKeyForTesting(key.publicKey);
    const QList<QPair<QString, QByteArray>> files{
        {QStringLiteral("Velmora"), QByteArray(2'345'678, 'V')},
        {QStringLiteral("Update"), QByteArray(412'000, 'U')},
        {QStringLiteral("help/index.html"), QByteArray(980'000, 'H')},
        {QStringLiteral("libvelmora-sync.so.3"), QByteArray(5000, 'L')}};
    QByteArray http = "[HTTP]\n";
    QByteArray sums = "[SHA256]\n";
    for (const auto& [name, bytes] : files) {
        server.Serve(name, bytes);
        http += "F=" + server.FolderAddress().toUtf8() + name.toUtf8() + "\n";
        // Size and hash come from the very bytes served: the file Update gives "Update=412000 "
        // followed by its SHA-256 in hex.
        sums += name.toUtf8() + "=" + QByteArray::number(bytes.size()) + " " +
                QByteArray::fromStdString(update::Sha256Hex(bytes.toStdString())) + "\n";
    }
    // Sends the same bytes that the list describes, so size and hash still match; only the pace
    // differs. The index 2 relies on the order of files above.
    server.Script(QStringLiteral("help/index.html"), test::TScriptedReply::Slow(files[2].second, 16'000, 20));
    // Has to be complete before SignDetached below, since the signature covers exactly these
    // bytes.
    const QByteArray ini = "[Version]\nVer=3.2.0\n" + http + sums;
    const QString program = QString::fromStdString(folder.Root()) + QLatin1Char('/');
    for (const auto& [name, bytes] :
         {QPair<QString, QByteArray>{QStringLiteral("Update.ini"), ini},
          {QStringLiteral("Update.ini.sig"),
           QByteArray::fromStdString(*update::SignDetached(ini.toStdString(), key.secretKey))}}) {
        test::TTempTree::Write((program + name).toStdString(), bytes.toStdString());
    }
    {
        TMainForm form(program.toStdString(), server.FolderAddress());
        form.show(); // the run starts by itself
        WaitFor(&server, SIGNAL(Requested(QString)), 2000);
        // Counted from the first request, this must be long enough for two files to finish and
        // short enough that the slow third is still arriving.
        Pause(900);
        Save(&form, QStringLiteral("UpdaterDownloading"));
    }
    // Comes after the block, when the form is already destroyed, so its whole run sees the key
    // made above.
    update::SetTrustedUpdateKeyForTesting({});
}

} // namespace velmora::shots
