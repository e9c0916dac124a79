// SPDX-License-Identifier: GPL-3.0-or-later
// The updater's window: downloads against a scripted server on 127.0.0.1, checked files, one swap
// with roll-back, aborts while connecting and mid-file, and the end that starts Velmora.
#include <QtTest>

#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>

#include <sys/stat.h>

#include "platform/UInstallation.h"
#include "tests/update/UpdateTestBench.h"
#include "updatecore/UUpdateCrypto.h"
#include "updater/MainUnit.h"
#include "widgets/UDialogs.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Only the permission bits come back. The struct starts zeroed, so a path that cannot be read
// gives 0, which is none of the modes the tests name.
int Mode(const QString& path) {
    struct stat st {};
    ::stat(path.toLocal8Bit().constData(), &st);
    // The mask drops the file type: a regular file's 0100750 becomes 0750 and can be compared with
    // the mode given to WriteAll.
    return static_cast<int>(st.st_mode & 07777);
}

// Fails the n-th rename of the swap.
class TFailingRename : public update::TInstallFileOps {
public:
    // Renames are counted from 1, so 4 lets three through and refuses the fourth.
    explicit TFailingRename(int failAt) : failAt_(failAt) {}
    bool Rename(const std::string& from, const std::string& to) override {
        // The count goes up before it is compared, and a refused rename stops there without
        // touching the disk. Later calls no longer equal failAt_ and really rename, so the
        // roll-back can do its work after the one failure.
        return ++count_ != failAt_ && TInstallFileOps::Rename(from, to);
    }

private:
    int failAt_;
    int count_ = 0;
};

} // namespace

// Each test lays out an old copy, publishes a signed release, changes the server or the files if
// it needs a fault, and only then builds the window and runs it. The outcome is read from the
// program folder, the settings, the recorded message boxes and `launched`, which stands in for
// starting a real Velmora.
class UpdaterTest : public QObject, private TUpdateTestBench {
    Q_OBJECT

    QStringList launched;
    // The order matters: rows of the window's list follow it, so row 0 is Velmora and row 1 is
    // Update. The sizes 5000, 700 and 9 bytes return in the expected KB texts and failure
    // messages.
    const QList<QPair<QString, QByteArray>> release{{QStringLiteral("Velmora"), QByteArray(5000, 'V')},
                                                    {QStringLiteral("Update"), QByteArray(700, 'U')},
                                                    {QStringLiteral("libx.so.5"), "new lib 5"}};

    // Serves the files and writes the signed description into the program's folder, as Velmora
    // leaves it after its check.
    void Publish(const QList<QPair<QString, QByteArray>>& files,
                 const QString& version = QStringLiteral("3.2.0")) {
        // Both sections are built side by side in one pass, so a file's address and its checksum
        // cannot get out of step.
        QByteArray http = "[HTTP]\n";
        QByteArray sums = "[SHA256]\n";
        for (const auto& [name, bytes] : files) {
            server->Serve(name, bytes);
            // The key is "F" and the name, and the address is the server's folder with the name
            // put straight after it, as in FUpdate=<folder>Update.
            http += "F" + name.toUtf8() + "=" + server->FolderAddress().toUtf8() + name.toUtf8() + "\n";
            // Size, a space, then the digest of the genuine bytes, as in "Update=700 <hex>". A
            // test that changes the server's reply after Publish therefore leaves a signed list
            // that still describes the good file.
            sums += name.toUtf8() + "=" + QByteArray::number(bytes.size()) + " " +
                    QByteArray::fromStdString(update::Sha256Hex(bytes.toStdString())) + "\n";
        }
        const QByteArray ini = "[Version]\nVer=" + version.toUtf8() + "\n" + http + sums;
        WriteAll(folder + QStringLiteral("Update.ini"), ini);
        // The signature covers exactly the bytes written to Update.ini and uses the secret half of
        // the key that TrustANewKey made trusted. Any later edit of the ini makes the two
        // disagree.
        WriteAll(folder + QStringLiteral("Update.ini.sig"),
                 QByteArray::fromStdString(*update::SignDetached(ini.toStdString(), key.secretKey)));
    }
    // The program's folder as it was before any update.
    void OldCopy() {
        // 0750 differs from the 0755 a new program gets, so a test can tell a kept mode from a
        // fresh one. There is no old Update: installing it adds a file and needs no backup.
        WriteAll(folder + QStringLiteral("Velmora"), "old program", 0750);
        WriteAll(folder + QStringLiteral("libx.so.5"), "old lib 5");
    }
    // Must run before the window is closed, or after `launched` is cleared, because it also
    // demands that no Velmora was started.
    void ExpectOldCopy() {
        QCOMPARE(ReadAll(folder + QStringLiteral("Velmora")), QByteArray("old program"));
        QCOMPARE(ReadAll(folder + QStringLiteral("libx.so.5")), QByteArray("old lib 5"));
        QVERIFY(!QFile::exists(folder + QStringLiteral("Update")));
        // No temporary file is left behind, and the version is not written.
        QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        // The description and its signature are taken out of the comparison whether or not they
        // exist; one test deletes the signature, and removeAll does nothing for an absent name.
        left.removeAll(QStringLiteral("Update.ini"));
        left.removeAll(QStringLiteral("Update.ini.sig"));
        left.sort();
        // The exact list also rules out leftover .BAK files. The sort is case-sensitive, which
        // puts "Velmora" before "libx.so.5".
        QCOMPARE(left, (QStringList{QStringLiteral("Velmora"), QStringLiteral("libx.so.5")}));
        QCOMPARE(Settings().value(QStringLiteral("Version")).toString(), QStringLiteral("3.1.125"));
        QVERIFY(launched.isEmpty());
    }
    // Call it after Publish and after any tampering, because the list of files is loaded here and
    // not when the run starts.
    std::unique_ptr<TMainForm> Form() {
        auto form = std::make_unique<TMainForm>(folder.toStdString());
        form->SetLauncherForTesting([this](const QString& program) {
            launched.append(program);
            return true;
        });
        form->LoadFileList();
        return form;
    }
    // Runs the update to its end; returns whether it was complete.
    bool Run(TMainForm& form) {
        // The spy must exist before RunUpdate, since a run may end inside that call.
        QSignalSpy ended(&form, &TMainForm::RunEnded);
        form.RunUpdate();
        // Waiting is only right when no signal has come yet; after an early end, wait() would look
        // for a second signal and time out. A run that does not end within 15 seconds counts as
        // incomplete.
        if (ended.isEmpty() && !ended.wait(15000))
            return false;
        return ended.first().first().toBool();
    }

private Q_SLOTS:
    void initTestCase() { TrustANewKey(); }

    void init() {
        StartFresh();
        // The fixture object lives through all the tests, so launches of the previous one would
        // otherwise be counted here.
        launched.clear();
    }

    void aCompleteRunInstallsKeepsBackupsRecordsTheVersionAndStartsVelmora() {
        OldCopy();
        WriteAll(folder + QStringLiteral("libx.so.6"), "old lib 6");
        auto files = release;
        // A fourth file with an old copy beside it, so the run makes three backups and adds one
        // file, Update.
        files.append({QStringLiteral("libx.so.6"), "new lib 6"});
        Publish(files);
        auto form = Form();
        auto* list = form->findChild<QTreeWidget*>(QStringLiteral("FileListView"));
        QCOMPARE(list->topLevelItemCount(), 4);
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Velmora"));
        // The answer is set beforehand because the box comes up during the run, when the test is
        // waiting and cannot click.
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        QVERIFY(Run(*form));

        for (const auto& [name, bytes] : files)
            QCOMPARE(ReadAll(folder + name), bytes);
        QCOMPARE(ReadAll(folder + QStringLiteral("Velmora.BAK")), QByteArray("old program"));
        QCOMPARE(ReadAll(folder + QStringLiteral("libx.so.5.BAK")), QByteArray("old lib 5"));
        QCOMPARE(ReadAll(folder + QStringLiteral("libx.so.6.BAK")), QByteArray("old lib 6"));
        QCOMPARE(Mode(folder + QStringLiteral("Velmora")), 0750); // kept
        QCOMPARE(Mode(folder + QStringLiteral("Update")), 0755);  // new program
        // The backup is the old file itself under a new name, so its mode is the one the new
        // library must have taken over.
        QCOMPARE(Mode(folder + QStringLiteral("libx.so.5")), Mode(folder + QStringLiteral("libx.so.5.BAK")));
        QCOMPARE(Settings().value(QStringLiteral("Version")).toString(), QStringLiteral("3.2.0"));
        QCOMPARE(launched, QStringList{folder + QStringLiteral("Velmora")});
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QCOMPARE(TMessageBox::Shown().first().text, QString::fromUtf8(kCompletedMessage));
        // 5000 bytes are 4 KB; 700 bytes are 0 KB.
        QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("4 KB"));
        // Kilobytes are 1024 bytes and rounded down: 700 / 1024 is 0.68 and shows 0, 5000 / 1024
        // is 4.88 and shows 4.
        QCOMPARE(list->topLevelItem(1)->text(1), QStringLiteral("0 KB"));
        QVERIFY(form->findChild<QPushButton*>(QStringLiteral("btn_Update"))->isEnabled());
    }

    void aListThatIsNotSignedOrIsTamperedInstallsNothing_data() {
        QTest::addColumn<int>("fault");
        QTest::newRow("no signature") << 0;
        QTest::newRow("tampered after signing") << 1;
        QTest::newRow("signed with another key") << 2;
        QTest::newRow("traversing name") << 3;
    }
    void aListThatIsNotSignedOrIsTamperedInstallsNothing() {
        QFETCH(int, fault);
        OldCopy();
        auto files = release;
        // Added before Publish, so this list is correctly signed and the name alone is the reason
        // to refuse it.
        if (fault == 3)
            files.append({QStringLiteral("../outside"), "evil"});
        Publish(files);
        const QString ini = folder + QStringLiteral("Update.ini");
        if (fault == 0)
            QFile::remove(ini + QStringLiteral(".sig"));
        // One added space is enough, since the signature covers bytes and not meaning. The text
        // occurs in both the [HTTP] and the [SHA256] line, and replace() changes both.
        if (fault == 1)
            WriteAll(ini, ReadAll(ini).replace("libx.so.5=", "libx.so.5 ="));
        // A well-formed signature of the right bytes, made with a key pair that is thrown away at
        // once and was not set as trusted.
        if (fault == 2)
            WriteAll(ini + QStringLiteral(".sig"),
                     QByteArray::fromStdString(
                         *update::SignDetached(ReadAll(ini).toStdString(), update::MakeKeyPair().secretKey)));
        auto form = Form();
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        QVERIFY(!Run(*form));
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QCOMPARE(TMessageBox::Shown().first().icon, QMessageBox::Critical);
        // No request at all: the list is refused before the first download, not after it.
        for (const auto& file : release)
            QCOMPARE(server->Requests(file.first), 0);
        ExpectOldCopy();
        // This is where "../outside" would land if the name were simply joined to the program's
        // folder.
        QVERIFY(!QFile::exists(QString::fromStdString(tmp->Root()) + QStringLiteral("/../outside")));
        // Nothing can be done with this list: Update is off, Close closes without asking and the
        // old Velmora runs again.
        QVERIFY(!form->findChild<QPushButton*>(QStringLiteral("btn_Update"))->isEnabled());
        QVERIFY(form->close());
        // Still the one box of the failed run, so closing asked nothing.
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QCOMPARE(launched, QStringList{folder + QStringLiteral("Velmora")});
    }

    void anInstalledCopyIsNeverReplacedEvenByASignedList() {
        OldCopy();
        Publish(release);
        // The marker is a file in the program's folder, and the list published above is valid, so
        // only the marker can cause the refusal.
        const QString marker = folder + QString::fromLatin1(kInstalledCopyMarker);
        WriteAll(marker, "installed");
        // The program ends at once with its own status, after saying why.
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        QCOMPARE(RefuseInstalledCopy(folder.toStdString()), kInstalledCopyStatus);
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QCOMPARE(TMessageBox::Shown().first().text, QString::fromUtf8(kInstalledCopyRefusal));
        QCOMPARE(TMessageBox::Shown().first().icon, QMessageBox::Critical);
        // The window, were it ever opened there, downloads and replaces nothing either.
        auto form = Form();
        // The three signed files are not even listed.
        QCOMPARE(form->findChild<QTreeWidget*>(QStringLiteral("FileListView"))->topLevelItemCount(), 0);
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        QVERIFY(!Run(*form));
        QCOMPARE(TMessageBox::Shown().size(), 2);
        QVERIFY(TMessageBox::Shown().last().text.startsWith(QString::fromUtf8(kInstalledCopyRefusal)));
        for (const auto& file : release)
            QCOMPARE(server->Requests(file.first), 0);
        // The marker must go before ExpectOldCopy, which would count it as a leftover file. That
        // remove() succeeds also shows the run had left it in place.
        QVERIFY(QFile::remove(marker));
        ExpectOldCopy();
        // Without the marker (a portable copy) Update goes on.
        QCOMPARE(RefuseInstalledCopy(folder.toStdString()), 0);
        // Still two boxes, so a portable copy passes the check without a message.
        QCOMPARE(TMessageBox::Shown().size(), 2);
    }

    // Every failure of a download says once what happened, installs nothing, empties the bar and
    // leaves the window telling the truth: Update may try again, Close closes without asking and
    // gives up, which starts the old Velmora again.
    void aFailedDownloadSaysWhyAndLeavesTheWindowTruthful_data() {
        QTest::addColumn<int>("fault");
        // The whole message is compared, so each row also fixes the file name and the byte counts
        // the user reads.
        QTest::addColumn<QString>("said");
        QTest::newRow("cut after 100 bytes")
            << 0 << "The server cut off the download of Update after 100 of its 700 bytes.";
        QTest::newRow("404") << 1 << "The server answered 404 Error for libx.so.5.";
        QTest::newRow("other bytes of the same size")
            << 2 << "libx.so.5 does not match the signed list of files.";
        QTest::newRow("longer than listed")
            << 3 << "The server sent more of libx.so.5 than the 9 bytes of the signed list of files.";
        QTest::newRow("longer, without a length")
            << 4 << "The server sent more of Update than the 700 bytes of the signed list of files.";
        QTest::newRow("cut, without a length")
            << 5 << "The server cut off the download of Update after 300 of its 700 bytes.";
        QTest::newRow("stalled after the headers")
            << 6 << "The server sent nothing for 0.3 seconds while Update was downloading.";
        QTest::newRow("silent server")
            << 7 << "The server sent nothing for 0.3 seconds while Update was downloading.";
    }
    void aFailedDownloadSaysWhyAndLeavesTheWindowTruthful() {
        QFETCH(int, fault);
        QFETCH(QString, said);
        OldCopy();
        Publish(release);
        const QString last = QStringLiteral("libx.so.5");
        const QByteArray update = release[1].second;
        // The replies are changed after Publish, so the signed list keeps describing the good
        // release and the fault lies in the transfer alone.
        switch (fault) {
        case 0:
            server->Script(QStringLiteral("Update"), TScriptedReply::Cut(update, 100));
            break;
        case 1:
            server->Script(last, {404, "gone"});
            break;
        case 2:
            // Nine bytes, like the real "new lib 5": the size agrees and only the digest can tell
            // them apart.
            server->Serve(last, "new lib X");
            break;
        case 3:
            // 18 bytes where the signed list says 9.
            server->Serve(last, "new lib 5 and more");
            break;
        case 4:
            // 1400 bytes in pieces of 200, with no length announced. The excess shows only while
            // counting, when the fourth piece brings the total to 800, past the listed 700.
            server->Script(QStringLiteral("Update"), TScriptedReply::Slow(update + update, 200, 5, false));
            break;
        case 5: {
            // Without an announced length the end of the connection looks like a normal end of the
            // file. Only the signed size shows that 300 of 700 bytes is too few.
            TScriptedReply cut = TScriptedReply::Slow(update, 100, 5, false);
            cut.cutAfter = 300;
            server->Script(QStringLiteral("Update"), cut);
            break;
        }
        case 6: {
            // The headers, then silence far longer than the limit (the first piece would come after a
            // minute).
            server->Script(QStringLiteral("Update"), TScriptedReply::Slow(update, 300, 60000));
            break;
        }
        case 7:
            // Unlike the case before, not even headers arrive, so the limit has to cover the wait
            // for the reply too.
            server->Script(QStringLiteral("Update"), TScriptedReply::Silent());
            break;
        case 8: {
            // Pieces every 100 ms, each within the limit, then silence after 400 bytes.
            TScriptedReply stalled = TScriptedReply::Slow(update, 100, 100);
            stalled.stallAfter = 400;
            server->Script(QStringLiteral("Update"), stalled);
            break;
        }
        }
        auto form = Form();
        // Set before the run; 300 ms is the "0.3 seconds" of the expected messages and keeps the
        // stalled cases short.
        form->SetStallLimit(std::chrono::milliseconds(300));
        form->show();
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        QVERIFY(!Run(*form));
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QCOMPARE(TMessageBox::Shown().first().text, said + QStringLiteral("\nNothing was installed."));
        QCOMPARE(TMessageBox::Shown().first().icon, QMessageBox::Critical);
        // Checked before the window closes, because closing starts the old Velmora.
        ExpectOldCopy();
        auto* bar = form->findChild<QProgressBar*>(QStringLiteral("PB_Whole"));
        QCOMPARE(bar->value(), bar->minimum());
        QVERIFY(form->findChild<QPushButton*>(QStringLiteral("btn_Update"))->isEnabled());
        // Nothing runs: Close closes without the abort question, and the old Velmora runs again.
        QVERIFY(form->close());
        // The count has not grown, so no abort question was asked.
        QCOMPARE(TMessageBox::Shown().size(), 1);
        QCOMPARE(launched, QStringList{folder + QStringLiteral("Velmora")});
    }

    // The stall limit counts the silence between pieces, not the whole transfer: a slow but
    // steady download outlasts it many times and completes.
    void aSlowButSteadyDownloadCompletes() {
        OldCopy();
        Publish(release);
        // Seven pieces of 100 bytes, 100 ms apart, take about 700 ms. That is over the 300 ms
        // limit in total, while each gap is only a third of it.
        server->Script(QStringLiteral("Update"), TScriptedReply::Slow(release[1].second, 100, 100));
        auto form = Form();
        form->SetStallLimit(std::chrono::milliseconds(300));
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        QVERIFY(Run(*form));
        QCOMPARE(ReadAll(folder + QStringLiteral("Update")), release[1].second);
    }

    // After a failure the user may try again; a run that then completes does not start Velmora twice.
    void aRunTriedAgainAfterAFailureCompletes() {
        OldCopy();
        Publish(release);
        server->Script(QStringLiteral("Update"), {503, "busy"});
        auto form = Form();
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        QVERIFY(!Run(*form));
        // The good file replaces the scripted 503, and the same window runs again, so nothing of
        // the failed run may get in the way of the second.
        server->Serve(QStringLiteral("Update"), release[1].second);
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        QVERIFY(Run(*form));
        QCOMPARE(ReadAll(folder + QStringLiteral("Update")), release[1].second);
        QVERIFY(form->close());
        // The completed run started Velmora once, and closing afterwards added no second start.
        QCOMPARE(launched, QStringList{folder + QStringLiteral("Velmora")});
    }

    void aFailureDuringTheSwapPutsEveryFileBack() {
        // Five renames: two to backups, three into place; the fourth fails.
        OldCopy();
        Publish(release);
        auto form = Form();
        // Refusing the fourth rename breaks the swap when both backups are made and one new file
        // is already in place, so the roll-back has both kinds of step to undo.
        TFailingRename ops(4);
        form->SetFileOpsForTesting(&ops);
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        QVERIFY(!Run(*form));
        QCOMPARE(TMessageBox::Shown().size(), 1);
        ExpectOldCopy();
    }

    void closingAsksAndAnAbortWhileConnectingOrMidFileInstallsNothing_data() {
        QTest::addColumn<bool>("connecting");
        QTest::newRow("while connecting") << true;
        QTest::newRow("mid-file") << false;
    }
    void closingAsksAndAnAbortWhileConnectingOrMidFileInstallsNothing() {
        QFETCH(bool, connecting);
        OldCopy();
        Publish(release);
        // The silent server holds the run before any reply. The slow one sends 14 pieces of 50
        // bytes, 30 ms apart, so the steps up to the second close have about 0.4 seconds before
        // the file is complete.
        if (connecting)
            server->Script(QStringLiteral("Update"), TScriptedReply::Silent());
        else
            server->Script(QStringLiteral("Update"), TScriptedReply::Slow(release[1].second, 50, 30, false));
        auto form = Form();
        form->show();
        auto* list = form->findChild<QTreeWidget*>(QStringLiteral("FileListView"));
        // Connected before the run starts, so an end that comes too early is seen by the isEmpty
        // check below.
        QSignalSpy ended(form.get(), &TMainForm::RunEnded);
        QSignalSpy requested(server.get(), &TScriptedHttpServer::Requested);
        form->RunUpdate();
        QTRY_VERIFY(server->Requests(QStringLiteral("Update")) == 1);
        if (!connecting) {
            // Update's 700 bytes never amount to a whole kilobyte, so this text tells that
            // counting has begun, not how far it is.
            QTRY_VERIFY(list->topLevelItem(1)->text(1) == QStringLiteral("0 KB"));
            // The length is not announced: the bar stays empty while the count grows.
            QCOMPARE(form->findChild<QProgressBar*>(QStringLiteral("PB_Whole"))->value(), 0);
        }
        // No: the run goes on undisturbed.
        TMessageBox::SetNextAnswer(QMessageBox::No);
        // close() returns false when the window refuses to close.
        QVERIFY(!form->close());
        QCOMPARE(TMessageBox::Shown().last().text, QString::fromUtf8(kAbortQuestion));
        QCOMPARE(TMessageBox::Shown().last().caption, QStringLiteral("Velmora Update"));
        QVERIFY(ended.isEmpty());
        // Yes: the transfer is cut and nothing is installed.
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        QVERIFY(form->close());
        // The end of the run may be reported only after close() has returned, so it is waited for.
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.first().first().toBool(), false);
        QVERIFY(form->AbortRequested());
        // Both boxes are the abort question; an aborted run adds no failure message.
        QCOMPARE(TMessageBox::Shown().size(), 2);
        QCOMPARE(launched, QStringList{folder + QStringLiteral("Velmora")});
        // Closing started the old Velmora, as just checked. ExpectOldCopy demands an empty list,
        // so it is cleared first.
        launched.clear();
        ExpectOldCopy();
    }

    void anEmptySignedListCompletesAtOnce() {
        // Both sections consist of their headings only, yet the list is signed. The version
        // differs from the usual 3.2.0, so the recorded value can only come from this list.
        Publish({}, QStringLiteral("3.3"));
        auto form = Form();
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        QVERIFY(Run(*form));
        // The version is recorded although no file was downloaded or replaced.
        QCOMPARE(Settings().value(QStringLiteral("Version")).toString(), QStringLiteral("3.3"));
        QCOMPARE(launched.size(), 1);
    }
};

// Makes main() with an application object, which the widgets need, and runs the private slots as
// tests. The .moc is included because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(UpdaterTest)
#include "UpdaterTest.moc"
