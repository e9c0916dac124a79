// SPDX-License-Identifier: GPL-3.0-or-later
// The sync window with a side over SSH, through a fake opener: the connection off the window's
// thread, the kept password, the host-key question, a changed key, Cancel, the synchronisation.
#include <QtTest>

#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextBlock>
#include <QTreeView>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include "editor/USecretStore.h"
#include "engine/UFileOper.h"
#include "engine/ULogLines.h"
#include "engine/UWinFile.h"
#include "remote/USshSide.h"
#include "syncwindow/UFarSides.h"
#include "syncwindow/UItemCommands.h"
#include "syncwindow/UResultTreeModel.h"
#include "tests/common/FakePowerOff.h"
#include "tests/syncwindow/SyncWindowFixture.h"
#include "widgets/ImageEx.h"
#include "widgets/UDialogs.h"

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

const std::string kAddress = "ssh://anna@nas/srv/photos";

QColor LastLineColour(const TFSyncMain& w) {
    const QTextBlock last = w.findChild<QPlainTextEdit*>(QStringLiteral("memo1"))->document()->lastBlock();
    return last.begin().fragment().charFormat().foreground().color();
}

bool Enabled(const TFSyncMain& w, const char* button) {
    return w.findChild<TImageEx*>(QString::fromLatin1(button))->isEnabled();
}

// The far folder: a local one scanned as the far helper would.
class TLocalAsFar : public ISideSource {
public:
    explicit TLocalAsFar(std::string folder) : folder_(std::move(folder)) {}
    bool Reachable() override { return true; }
    TStatus Scan(const TSyncTask& job, TFileAttri& root, TUnreadableFolders& unreadable,
                 const std::atomic<bool>&) override {
        TFolderSource side;
        side.DeviceType = 1;
        side.FolerAllName = folder_;
        ScanSide(side, root, TBeenTortured(job), &unreadable);
        // The far side names its folders by its own path, as the helper does.
        if (!unreadableBelow.empty())
            unreadable.Add(root.Name + unreadableBelow + "/", EACCES);
        return {};
    }
    std::string unreadableBelow; // a folder the far side could not read, below its root

private:
    std::string folder_;
};

// Passwords by key, answered later, as the desktop's store answers.
class TFakeSecretStore : public ISecretStore {
public:
    std::map<QString, QString> kept;
    void ReadPassword(const QString& key, TReadDone done) override {
        const auto found = kept.find(key);
        const std::optional<QString> password =
            found == kept.end() ? std::nullopt : std::optional<QString>(found->second);
        QTimer::singleShot(0, [done = std::move(done), password] { done(password, QString()); });
    }
    void WritePassword(const QString& key, const QString& password, TDone done) override {
        kept[key] = password;
        done(QString());
    }
    void DeletePassword(const QString& key, TDone done) override {
        kept.erase(key);
        done(QString());
    }
};

// What the fake opener was handed, and what it does: ask the host key, fail, wait for Cancel.
struct TOpenerRecord {
    std::string address;
    std::string password;
    std::thread::id thread;
    std::atomic<int> opened{0};
    std::atomic<bool> waiting{false};
    std::weak_ptr<ISideSource> source;
};

} // namespace

class SyncWindowFarTest : public QObject {
    Q_OBJECT

    std::shared_ptr<TFakeSecretStore> secrets_;

    // A job whose right side is the address; its far folder is f's right folder.
    static void AddFarJob(SyncFolders& f) {
        f.AddJob([](TSyncTask& j) {
            j.RFolder.DeviceType = 3;
            j.RFolder.FolerAllName = kAddress;
        });
    }

    // An opener that gives f's right folder as the far side, after `before` (which may fail).
    static TSshSideOpener Opener(SyncFolders& f, TOpenerRecord& record,
                                 std::function<TStatus(const TSshSideOptions&)> before = {},
                                 std::string unreadableBelow = {}) {
        return [&f, &record, before, unreadableBelow](
                   const TSshAddress& address, const TSshSideOptions& options) -> TResult<TOpenedSshSide> {
            record.address = address.ToString();
            record.password = options.Password;
            record.thread = std::this_thread::get_id();
            if (before)
                if (TStatus ok = before(options); !ok)
                    return std::move(ok).Error();
            ++record.opened;
            TOpenedSshSide side;
            auto source = std::make_shared<TLocalAsFar>(f.Right().substr(0, f.Right().size() - 1));
            source->unreadableBelow = unreadableBelow;
            record.source = source;
            side.Source = source;
            return side;
        };
    }

private Q_SLOTS:
    void init() {
        secrets_ = std::make_shared<TFakeSecretStore>();
        SetDefaultSecretStore(secrets_);
        TMessageBox::ClearShown();
    }
    void cleanup() {
        SetSshSideOpenerForTesting({});
        SetDefaultSecretStore(nullptr);
    }

    // The side's connection is made off the window's thread with the password kept for it, its
    // folder analysed like a local one, and the connection let go when the analysis is over.
    void analysesASideOverSshThroughAConnectionOfItsOwn() {
        SyncFolders f;
        f.File(f.Left("a.txt"), "a", f.kOld);
        f.File(f.Right("b.txt"), "b", f.kOld);
        AddFarJob(f);
        secrets_->kept[QStringLiteral("velmora/Job 0/right")] = QStringLiteral("s3cret");
        TOpenerRecord record;
        SetSshSideOpenerForTesting(Opener(f, record));
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        w.BindJob(0);
        w.BitBtn_AnalyzeClick();
        QVERIFY(w.IsBusy());
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("Label_ActionStatus"))->text(),
                 QStringLiteral("Connecting to the far side:"));
        QVERIFY(WaitRuns(ended, 1));
        QCOMPARE(record.opened.load(), 1);
        QCOMPARE(record.address, kAddress);
        QCOMPARE(record.password, std::string("s3cret"));
        QVERIFY(record.thread != std::this_thread::get_id());
        QVERIFY(record.source.expired()); // closed with the run
        QVERIFY2(w.LogText().contains(QStringLiteral("Changed files in the right folders: 1")),
                 qPrintable(w.LogText()));
        QVERIFY(!w.LogText().contains(QStringLiteral("s3cret")));
        QVERIFY(FindItem(*w.ResultTree()->model(), {}, QStringLiteral("b.txt")).isValid());
        QVERIFY(Enabled(w, "BitBtn_Sync"));
    }

    // A far folder that could not be read is an error row like a local one.
    void aFarFolderThatCouldNotBeReadIsAnErrorRow() {
        SyncFolders f;
        f.File(f.Right("locked/x.txt"), "x", f.kOld);
        f.File(f.Right("b.txt"), "b", f.kOld);
        AddFarJob(f);
        TOpenerRecord record;
        SetSshSideOpenerForTesting(Opener(f, record, {}, "locked"));
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        w.BindJob(0);
        w.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 1));
        QVERIFY(w.ResultModel()->ErrorCount() >= 1);
        QCOMPARE(w.findChild<QRadioButton*>(QStringLiteral("rb_errors"))->text(),
                 QStringLiteral("Errors(%1)").arg(w.ResultModel()->ErrorCount()));
    }

    // The item menu reaches the files of this machine only: the far side's entries stay off.
    void theItemMenuLeavesTheFarSidesFilesAlone() {
        SyncFolders f;
        f.File(f.Left("same.txt"), "left", f.kOld);
        f.File(f.Right("same.txt"), "right, newer", f.kNew);
        AddFarJob(f);
        TOpenerRecord record;
        SetSshSideOpenerForTesting(Opener(f, record));
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        w.BindJob(0);
        w.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 1));
        const QModelIndex row = FindItem(*w.ResultTree()->model(), {}, QStringLiteral("same.txt"));
        QVERIFY(row.isValid());
        w.ResultTree()->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
        QVERIFY(w.ItemCommands().Prepare());
        QVERIFY(w.ItemCommands().Entry(EntryOpenLeftFile)->isEnabled());
        QVERIFY(w.ItemCommands().Entry(EntryDeleteLeftFile)->isEnabled());
        for (const TItemEntry entry : {EntryOpenRightFile, EntryOpenRightFolder, EntryDeleteRightFile,
                                       EntryRestoreRight, EntryOpenPreviousRight})
            QVERIFY2(!w.ItemCommands().Entry(entry)->isEnabled(), qPrintable(QString::number(entry)));
    }

    // An unknown host key is asked on the window's thread with its fingerprint; yes goes on, no
    // is refused with the connection's own red line.
    void anUnknownHostKeyIsAskedWithItsFingerprint_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("accepted") << true;
        QTest::newRow("refused") << false;
    }
    void anUnknownHostKeyIsAskedWithItsFingerprint() {
        QFETCH(bool, yes);
        SyncFolders f;
        f.File(f.Right("b.txt"), "b", f.kOld);
        AddFarJob(f);
        TOpenerRecord record;
        SetSshSideOpenerForTesting(Opener(f, record, [](const TSshSideOptions& options) -> TStatus {
            if (options.HostKeyQuestion && options.HostKeyQuestion("nas:22", "SHA256:q0Jt3nZ2"))
                return {};
            return TextError("The host key of nas:22 is not known: it was not accepted", {}, EPERM);
        }));
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        w.BindJob(0);
        TMessageBox::SetNextAnswer(yes ? QMessageBox::Yes : QMessageBox::No);
        w.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 1));
        QCOMPARE(TMessageBox::Shown().size(), 1);
        const TShownMessage& asked = TMessageBox::Shown().front();
        QVERIFY(asked.text.contains(QStringLiteral("nas:22")));
        QVERIFY(asked.text.contains(QStringLiteral("SHA256:q0Jt3nZ2")));
        QCOMPARE(asked.icon, QMessageBox::Question);
        if (yes) {
            QCOMPARE(record.opened.load(), 1);
            QVERIFY(FindItem(*w.ResultTree()->model(), {}, QStringLiteral("b.txt")).isValid());
        } else {
            QCOMPARE(record.opened.load(), 0);
            QVERIFY(w.LogText().endsWith(
                QStringLiteral("The host key of nas:22 is not known: it was not accepted")));
            QCOMPARE(LastLineColour(w), QColor(Qt::red));
            QVERIFY(!Enabled(w, "BitBtn_Sync"));
        }
    }

    // A changed host key, a wrong password, a host that cannot be reached: the connection's line,
    // red, and the window ready to analyse again.
    void aConnectionThatFailsGivesItsRedLine() {
        SyncFolders f;
        AddFarJob(f);
        TOpenerRecord record;
        const QString line =
            QStringLiteral("The host key of nas:22 has changed (known: SHA256:aaa; now: SHA256:bbb)");
        SetSshSideOpenerForTesting(Opener(f, record, [&line](const TSshSideOptions&) -> TStatus {
            return TextError(line.toStdString(), {}, EPERM);
        }));
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        w.BindJob(0);
        w.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 1));
        QVERIFY2(w.LogText().endsWith(line), qPrintable(w.LogText()));
        QCOMPARE(LastLineColour(w), QColor(Qt::red));
        QVERIFY(TMessageBox::Shown().isEmpty());
        QVERIFY(!w.IsBusy());
        QVERIFY(Enabled(w, "BitBtn_Analyze"));
        QVERIFY(!Enabled(w, "BitBtn_Sync"));
    }

    // A host that does not answer: the window stays busy and alive, and Cancel ends the wait at
    // once, in black.
    void cancelEndsAConnectionToADeadHostAtOnce() {
        SyncFolders f;
        AddFarJob(f);
        TOpenerRecord record;
        SetSshSideOpenerForTesting(Opener(f, record, [&record](const TSshSideOptions& options) -> TStatus {
            record.waiting = true;
            const auto until = std::chrono::steady_clock::now() + 15s; // the connect timeout
            while (!options.Cancel->load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(2ms);
            return TextError("Connecting to nas:22 was cancelled", {}, ECANCELED);
        }));
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        w.BindJob(0);
        w.BitBtn_AnalyzeClick();
        QTRY_VERIFY_WITH_TIMEOUT(record.waiting.load(), 5000); // the window's thread runs meanwhile
        QVERIFY(w.IsBusy());
        QVERIFY(Enabled(w, "BitBtn_cancel"));
        QVERIFY(!w.findChild<QWidget*>(QStringLiteral("Panel3"))->isHidden()); // the busy picture moves
        QElapsedTimer clock;
        clock.start();
        w.BitBtn_cancelClick();
        QVERIFY(WaitRuns(ended, 1, 5000));
        QVERIFY(clock.elapsed() < 3000);
        QVERIFY(!w.IsBusy());
        QVERIFY2(w.LogText().endsWith(QStringLiteral("Connecting to nas:22 was cancelled")),
                 qPrintable(w.LogText()));
        QCOMPARE(LastLineColour(w), QColor(Qt::black));
        QVERIFY(Enabled(w, "BitBtn_Analyze"));
    }

    // Closing a window whose run waits for a host ends the wait: the window never hangs.
    void aWindowClosedWhileConnectingGoesAtOnce() {
        SyncFolders f;
        AddFarJob(f);
        TOpenerRecord record;
        SetSshSideOpenerForTesting(Opener(f, record, [&record](const TSshSideOptions& options) -> TStatus {
            record.waiting = true;
            while (!options.Cancel->load())
                std::this_thread::sleep_for(2ms);
            return TextError("cancelled", {}, ECANCELED);
        }));
        FakePowerOff powerOff;
        auto w = std::make_unique<TFSyncMain>(f.jobs, powerOff);
        w->BindJob(0);
        w->BitBtn_AnalyzeClick();
        QTRY_VERIFY_WITH_TIMEOUT(record.waiting.load(), 5000);
        QElapsedTimer clock;
        clock.start();
        w.reset();
        QVERIFY(clock.elapsed() < 3000);
    }

    // The synchronisation connects anew; a far side that cannot be written yet is refused with
    // a red line, and nothing is written on this machine in its place.
    void aFarSideTheSyncCannotWriteIsRefusedWithALine() {
        SyncFolders f;
        f.File(f.Left("a.txt"), "a", f.kOld);
        AddFarJob(f);
        TOpenerRecord record;
        SetSshSideOpenerForTesting(Opener(f, record));
        FakePowerOff powerOff;
        TFSyncMain w(f.jobs, powerOff);
        QSignalSpy ended(&w, &TFSyncMain::RunEnded);
        w.BindJob(0);
        w.BitBtn_AnalyzeClick();
        QVERIFY(WaitRuns(ended, 1));
        QVERIFY(Enabled(w, "BitBtn_Sync"));
        w.BitBtn_SyncClick();
        QVERIFY(WaitRuns(ended, 2));
        QCOMPARE(record.opened.load(), 2);
        QVERIFY2(w.LogText().contains(
                     QString::fromStdString("Cannot synchronise: " + kAddress +
                                            " is a folder over SSH, which this Velmora cannot write yet.")),
                 qPrintable(w.LogText()));
        QVERIFY2(w.LogText().endsWith(QString::fromStdString(LogSyncDone(1, 0))), qPrintable(w.LogText()));
        QVERIFY(!QFileInfo::exists(QString::fromStdString(f.Right("a.txt"))));
        QVERIFY(!QFileInfo::exists(QStringLiteral("ssh:")));
        QVERIFY(record.source.expired());
    }
};

QTEST_MAIN(SyncWindowFarTest)
#include "SyncWindowFarTest.moc"
