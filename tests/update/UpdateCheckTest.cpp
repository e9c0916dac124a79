// SPDX-License-Identifier: GPL-3.0-or-later
// The update check against a scripted server on 127.0.0.1 with a key pair made for the test.
#include <QtTest>

#include <QSettings>

#include "app/StartUnit.h"
#include "app/UStartup.h"
#include "common/PublicFunctionUnit.h"
#include "platform/UInstallation.h"
#include "tests/common/FakePowerOff.h"
#include "tests/update/UpdateTestBench.h"
#include "update/UDM.h"
#include "updatecore/UUpdateCrypto.h"
#include "widgets/UDialogs.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Runs update checks against the scripted server and compares the message boxes shown, the files
// left in the program's folder and the requests counted by the server. A typical case publishes a
// signed description, queues the answer for the box it expects, runs a TDM or a whole
// TVelmoraStartup and then looks at the results. The folder, the server and the signing key come
// from the test bench and are shared by the helpers and the cases. Answers must be queued before
// the box can appear, since the check goes on from the event loop.
QStringList ShownTexts() {
    QStringList texts;
    for (const auto& box : TMessageBox::Shown())
        texts.append(box.text);
    return texts;
}

// Searches Qt's top-level widgets, so it needs no pointer to the splash; a form that exists but is
// hidden does not count.
bool SplashShown() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<TStartForm*>(w) && w->isVisible())
            return true;
    }
    return false;
}

} // namespace

// Qt Test calls initTestCase once, and init before every test function and again before every data
// row, so rows do not build on one another. The key is made once and serves all of them.
class UpdateCheckTest : public QObject, private TUpdateTestBench {
    Q_OBJECT

    // A description of one file in the server's folder, signed with `secret`.
    QByteArray Describe(const QString& version) const {
        // The description carries just the size and hash of this body: "program" has 7 bytes, so
        // the last line reads "Velmora=7 " and the hash in hex.
        const QByteArray body = "program";
        return QStringLiteral("[Version]\nVer=%1\n[HTTP]\nFile1=%2Velmora\n[SHA256]\nVelmora=%3 %4\n")
            .arg(version, server->FolderAddress())
            .arg(body.size())
            .arg(QString::fromStdString(update::Sha256Hex(body.toStdString())))
            .toUtf8();
    }
    // Serves the list and a signature over exactly these bytes; an empty `secret` means the
    // bench's own key. A case can call Script or Serve afterwards to replace one of the two and
    // leave the other as it was.
    void Publish(const QByteArray& ini, const std::string& secret = {}) {
        server->Serve(QStringLiteral("Update.ini"), ini);
        const auto signature =
            update::SignDetached(ini.toStdString(), secret.empty() ? key.secretKey : secret);
        server->Serve(QStringLiteral("Update.ini.sig"), QByteArray::fromStdString(*signature));
    }
    // Runs one check to its end.
    void Check(TDM& dm, bool verbose) {
        // The spy must exist before the check starts, because a check that ends inside
        // CheckForUpdate would emit its signal unseen.
        QSignalSpy finished(&dm, &TDM::CheckFinished);
        dm.CheckForUpdate(verbose);
        // The count is tested first: wait() looks for a further signal and would sit out its 15
        // seconds if the check had already ended.
        QVERIFY(finished.count() == 1 || finished.wait(15000));
        QVERIFY(!dm.CheckRunning());
    }

private Q_SLOTS:
    void initTestCase() {
        TrustANewKey();
        // A stalled server is given up after half a second, not the program's five.
        TDM::SetReadTimeoutForTesting(std::chrono::milliseconds(500));
    }

    void init() {
        StartFresh();
        // RegistryInfo outlives a case, so it is put back to its default value here.
        RegistryInfo = TMyRegistryInfo{};
    }

    void theVersionsDecideWhetherAnUpdateIsOffered_data() {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<bool>("verbose");
        QTest::addColumn<QStringList>("boxes");
        const QString ask = QString::fromUtf8(kUpdateQuestion);
        // The text names 3.1.125 as the installed version, and the rows below are chosen around
        // that number.
        const QString none =
            QString::fromUtf8(kNoUpdateMessage) + QStringLiteral("\n\nVelmora 3.1.125 is installed.");
        QTest::newRow("newer") << "3.1.126" << false << QStringList{ask};
        // Compared as text, "1000" would sort before "125" and the update would be missed; as
        // numbers 1000 is greater.
        QTest::newRow("numeric part") << "3.1.1000" << false << QStringList{ask};
        QTest::newRow("same, quiet") << "3.1.125" << false << QStringList{};
        QTest::newRow("same, verbose") << "3.1.125" << true << QStringList{none};
        // The opposite trap: as text "99" sorts after "125", so a text comparison would offer an
        // older version.
        QTest::newRow("3.1.99 is older") << "3.1.99" << true << QStringList{none};
        QTest::newRow("no version") << "" << true << QStringList{none};
    }
    void theVersionsDecideWhetherAnUpdateIsOffered() {
        QFETCH(QString, remote);
        QFETCH(bool, verbose);
        QFETCH(QStringList, boxes);
        Publish(Describe(remote));
        // The question is answered No so that no updater is started. For an empty list value(0)
        // gives an empty string, so Ok is queued, though the row expects no box to use it.
        TMessageBox::SetNextAnswer(boxes.value(0) == QString::fromUtf8(kUpdateQuestion) ? QMessageBox::No
                                                                                        : QMessageBox::Ok);
        TDM dm(folder.toStdString());
        Check(dm, verbose);
        QCOMPARE(ShownTexts(), boxes);
        QVERIFY(!dm.QuitRequested());
        // The downloaded list must be stored in every row, also when no update is offered.
        // Describe gives the same bytes again because the server's port has not changed.
        QCOMPARE(ReadAll(folder + QStringLiteral("Update.ini")), Describe(remote));
        for (const auto& box : TMessageBox::Shown())
            QCOMPARE(box.caption, QStringLiteral("Velmora"));
    }

    void aMissingVersionGetsTheDefaultBeforeTheComparison() {
        // With the stored version gone, the published 3.1.125 equals the default that the check
        // must write back, so a quiet check shows no box.
        Settings().remove(QStringLiteral("Version"));
        Settings().sync();
        Publish(Describe(QStringLiteral("3.1.125")));
        TDM dm(folder.toStdString());
        Check(dm, false);
        QVERIFY(TMessageBox::Shown().isEmpty());
        QCOMPARE(Settings().value(QStringLiteral("Version")).toString(), QStringLiteral("3.1.125"));
    }

    // A check the user asked for always answers, and says why; the start-up's stays quiet.
    void aFailedOrRefusedDownloadEndsTheCheckWithAtMostOneBox_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("verbose");
        QTest::addColumn<QString>("head");   // the box's first line(s)
        QTest::addColumn<QString>("detail"); // what the rest holds ("" when there is no rest)
        const QString reach = QString::fromUtf8(kCannotConnectMessage);
        const QString unsigned_ = QString::fromUtf8(kNotSignedMessage);
        const QString refused = QString::fromUtf8(kRefusedListMessage);
        // The position in this table is the `fault` number that the switch in the test uses, so
        // both must keep the same order. The 0.5 seconds of the stalled row are the 500 ms set in
        // initTestCase.
        const struct {
            const char* name;
            QString head;
            QString detail;
        } faults[] = {
            {"unreachable", reach, QStringLiteral("Update.ini: Connection refused.")},
            {"404", reach, QStringLiteral("Update.ini: the server answered 404 Error.")},
            {"stalled", reach, QStringLiteral("Update.ini: the server sent nothing for 0.5 seconds.")},
            {"tampered", unsigned_, QString()},
            {"unsigned", unsigned_, QString()},
            {"other key", unsigned_, QString()},
            {"over 64 KiB", refused, QStringLiteral("Update.ini is larger than 65536 bytes.")},
            {"cut", reach, QStringLiteral("Update.ini: ")},
            {"unsafe name", refused, QStringLiteral("../x")},
        };
        // Nine faults, quiet and verbose, make 18 rows with names such as "404, quiet".
        for (bool verbose : {false, true})
            for (int i = 0; i < int(std::size(faults)); ++i)
                QTest::newRow(qPrintable(QString::fromLatin1(faults[i].name) +
                                         (verbose ? QStringLiteral(", verbose") : QStringLiteral(", quiet"))))
                    << i << verbose << faults[i].head << faults[i].detail;
    }
    void aFailedOrRefusedDownloadEndsTheCheckWithAtMostOneBox() {
        QFETCH(int, fault);
        QFETCH(bool, verbose);
        QFETCH(QString, head);
        QFETCH(QString, detail);
        // This older list must still be there, byte for byte, after every fault.
        const QByteArray old = "[Version]\nVer=1.0\n";
        WriteAll(folder + QStringLiteral("Update.ini"), old);
        // Version 9.0 is newer than the installed one, so a fault that slipped through would show
        // up as an update question.
        const QByteArray newer = Describe(QStringLiteral("9.0"));
        Publish(newer);
        switch (fault) {
        case 0: {
            // Nothing listens at this port any more.
            const QString address = server->FolderAddress();
            server.reset();
            Settings().setValue(QStringLiteral("UpdateFolderAddress"), address);
            break;
        }
        case 1:
            server->Script(QStringLiteral("Update.ini"), {404, "gone"});
            break;
        case 2:
            server->Script(QStringLiteral("Update.ini"), TScriptedReply::Silent());
            break;
        case 3:
            // Only the list is replaced; the signature served is still the one made for the bytes
            // with 9.0.
            server->Serve(QStringLiteral("Update.ini"), QByteArray(newer).replace("9.0", "9.1"));
            break;
        case 4:
            server->Script(QStringLiteral("Update.ini.sig"), {404, ""});
            break;
        case 5:
            // The signature fits the list, but it was made with a key other than the one the bench
            // trusts.
            Publish(newer, update::MakeKeyPair().secretKey);
            break;
        case 6:
            // 65536 semicolons on top of the list pass the limit. The whole is signed correctly,
            // so the size is the one reason left to refuse it.
            Publish(newer + QByteArray(64 * 1024, ';'));
            break;
        case 7:
            // The 20 bytes that arrive hold "[Version]", "Ver=9.0" and "[H", so a readable version
            // is there although the download is incomplete.
            server->Script(QStringLiteral("Update.ini"), TScriptedReply::Cut(newer, 20));
            break;
        case 8:
            // The name is changed before signing, so the signature holds and the refusal must come
            // from the path that leaves the folder.
            Publish(QByteArray(newer).replace("File1=",
                                              "File0=" + server->FolderAddress().toUtf8() + "../x\nFile1="));
            break;
        }
        // Writes the changed address out, so that settings opened elsewhere for the same store can
        // see it.
        Settings().sync();
        if (verbose)
            TMessageBox::SetNextAnswer(QMessageBox::Ok);
        TDM dm(folder.toStdString());
        Check(dm, verbose);
        QCOMPARE(TMessageBox::Shown().size(), verbose ? 1 : 0);
        if (verbose) {
            const QString text = TMessageBox::Shown().first().text;
            if (detail.isEmpty()) {
                QCOMPARE(text, head);
            } else {
                QVERIFY2(text.startsWith(head + QStringLiteral("\n\n")), qPrintable(text));
                QVERIFY2(text.contains(detail), qPrintable(text));
            }
            QCOMPARE(TMessageBox::Shown().first().caption, QStringLiteral("Velmora"));
        }
        QCOMPARE(ReadAll(folder + QStringLiteral("Update.ini")), old);
        QVERIFY(!dm.QuitRequested());
    }

    // The start-up's question comes once the splash, which stays on top, is gone.
    void theStartUpQuestionComesAfterTheSplash() {
        Publish(Describe(QStringLiteral("3.2.0")));
        Settings().setValue(QStringLiteral("CheckUpdate"), 1);
        Settings().sync();
        test::FakePowerOff powerOff;
        TVelmoraStartup startup(folder.toStdString(), &powerOff);
        startup.Run();
        QVERIFY(SplashShown());
        QList<bool> splashAtQuestion;
        // Notes at the moment of the signal whether the splash is visible; looking after the
        // start-up has ended would be too late to tell.
        connect(startup.DM(), &TDM::QuestionComing, this,
                [&splashAtQuestion] { splashAtQuestion.append(SplashShown()); });
        TMessageBox::SetNextAnswer(QMessageBox::No);
        QTRY_VERIFY_WITH_TIMEOUT(startup.Started(), 15000);
        // One entry with the value false proves two things: the question came once, and the splash
        // was gone by then.
        QCOMPARE(splashAtQuestion, QList<bool>{false});
        QCOMPARE(ShownTexts(), QStringList{QString::fromUtf8(kUpdateQuestion)});
        QVERIFY(startup.MainWindow()->isVisible());
    }

    void aShorterDescriptionLeavesNothingOfTheOldOne() {
        // The 4000 bytes are longer than the new list, so a write that did not cut the old file
        // would leave a tail of x.
        WriteAll(folder + QStringLiteral("Update.ini"), QByteArray(4000, 'x'));
        const QByteArray ini = Describe(QStringLiteral("3.1.125"));
        Publish(ini);
        TDM dm(folder.toStdString());
        Check(dm, false);
        QCOMPARE(ReadAll(folder + QStringLiteral("Update.ini")), ini);
        // The list and the signature on disk must belong together, not just each have been
        // replaced.
        QVERIFY(update::VerifyDetached(ini.toStdString(),
                                       ReadAll(folder + QStringLiteral("Update.ini.sig")).toStdString(),
                                       key.publicKey));
    }

    void yesEndsTheProgramOnlyWhenTheUpdaterStarted() {
        Publish(Describe(QStringLiteral("3.2")));
        {
            // No updater in the folder: the program says so and stays.
            TMessageBox::SetNextAnswer(QMessageBox::Yes);
            TDM dm(folder.toStdString());
            Check(dm, false);
            // The Yes was used up by the question during Check; this answer is for the second box,
            // which may come after the check has ended, hence the retrying comparison.
            TMessageBox::SetNextAnswer(QMessageBox::Ok);
            QTRY_COMPARE(ShownTexts(), (QStringList{QString::fromUtf8(kUpdateQuestion),
                                                    QString::fromUtf8(kUpdaterNotStartedMessage)}));
            QVERIFY(!dm.QuitRequested());
        }
        TMessageBox::ClearShown();
        const QString marker = folder + QStringLiteral("started");
        WriteAll(folder + QStringLiteral("Update"), "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n", 0700);
        TMessageBox::SetNextAnswer(QMessageBox::Yes);
        TDM dm(folder.toStdString());
        Check(dm, false);
        QVERIFY(dm.QuitRequested());
        // The updater is a process of its own, so its marker may appear some time after the check
        // has returned.
        QTRY_VERIFY(QFile::exists(marker));
    }

    void anInstalledCopyIsNeverOffered() {
        Publish(Describe(QStringLiteral("9.0")));
        // The file is empty: its presence alone marks the copy as installed.
        WriteAll(folder + QString::fromLatin1(kInstalledCopyMarker), "");
        for (bool verbose : {false, true}) {
            TMessageBox::ClearShown();
            if (verbose)
                TMessageBox::SetNextAnswer(QMessageBox::Ok);
            TDM dm(folder.toStdString());
            Check(dm, verbose);
            QCOMPARE(ShownTexts(),
                     verbose ? QStringList{QString::fromUtf8(kInstalledCopyMessage)} : QStringList{});
        }
        // Counted over both rounds: the check must stop before it asks the server for anything.
        QCOMPARE(server->Requests(QStringLiteral("Update.ini")), 0);
    }

    void theStartUpGoesOnFromTheEndOfTheCheck_data() {
        QTest::addColumn<bool>("stalled");
        QTest::newRow("up to date") << false;
        QTest::newRow("stalled server") << true;
    }
    void theStartUpGoesOnFromTheEndOfTheCheck() {
        QFETCH(bool, stalled);
        Publish(Describe(QStringLiteral("3.1.125")));
        // The list itself still arrives; it is the wait for its signature that must run into the
        // read timeout.
        if (stalled)
            server->Script(QStringLiteral("Update.ini.sig"), TScriptedReply::Silent());
        Settings().setValue(QStringLiteral("CheckUpdate"), 1);
        Settings().sync();
        test::FakePowerOff powerOff;
        TVelmoraStartup startup(folder.toStdString(), &powerOff);
        startup.Run();
        // The check runs with the splash up and before the job list is read.
        QVERIFY(SplashShown());
        // Run has to return while the check is still going, with the rest of the start-up waiting
        // for its end.
        QVERIFY(!startup.Started());
        QVERIFY(startup.DM()->CheckRunning());
        QTRY_VERIFY_WITH_TIMEOUT(startup.Started(), 15000);
        QVERIFY(!SplashShown());
        QVERIFY(startup.MainWindow()->isVisible());
        QVERIFY(TMessageBox::Shown().isEmpty());
        // One request in both rows shows that the check ran and that a stalled signature is not
        // asked for again.
        QCOMPARE(server->Requests(QStringLiteral("Update.ini.sig")), 1);
    }
};

QTEST_MAIN(UpdateCheckTest)
#include "UpdateCheckTest.moc"
