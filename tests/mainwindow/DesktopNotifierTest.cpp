// SPDX-License-Identifier: GPL-3.0-or-later
// Notifications for runs nobody watches, through a fake notification service on a private
// D-Bus session (dbus-daemon): nothing without the service, the job and the run's counts with
// it, and a click on the notification shows the job.
#include <QtTest>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QLabel>
#include <QProcess>

#include <signal.h>
#include <sys/prctl.h>

#include "jobs/USyncTaskList.h"
#include "mainwindow/UDesktopNotifier.h"
#include "mainwindow/UQuillfenFom.h"

using namespace velmora;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// The desktop's notification service as far as we use it: records each notification.
class TFakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One received call, reduced to the three arguments the tests compare.
    struct TShown {
        QString summary;
        QString body;
        QStringList actions;
    };
    QList<TShown> shown;

public Q_SLOTS:
    // The returned id is the length of the list after the append, so the first notification gets 1
    // and the second 2. A fresh fake for each test starts again at 1, which is why the tests can
    // click id 1.
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int) {
        shown.append({summary, body, actions});
        return static_cast<uint>(shown.size());
    }
};

// A sync window that never runs anything. A test calls EndRun to raise RunEnded by hand, and the
// fixed LastRunSummary text is what it then expects as the notification's body.
class TRunFakeSyncWindow : public TSyncWindowPort {
public:
    TRunFakeSyncWindow() : widget(new QLabel(QStringLiteral("page"))) {}
    QWidget* Widget() override { return widget; }
    void BindJob(int) override {}
    bool IsBusy() const override { return false; }
    void Cancel() override {}
    void Retire() override {}
    QString LastRunSummary() const override { return QStringLiteral("Total numbers of error files : 1"); }
    void EndRun() { Q_EMIT RunEnded(); }
    // The label starts without a parent; QPointer turns null by itself if whoever takes the widget
    // deletes it.
    QPointer<QLabel> widget;
};

} // namespace

class DesktopNotifierTest : public QObject {
    Q_OBJECT

    QProcess daemon;
    QString address;
    std::unique_ptr<TFakeNotifications> fake;

    // Qt returns the existing connection when the name is already in use, so "service" is the same
    // bus peer wherever it is asked for, and "client" is a second peer with the notifier on it.
    QDBusConnection Bus(const QString& name) { return QDBusConnection::connectToBus(address, name); }

    // Sends the signal a desktop emits when a notification is clicked. It leaves from the
    // "service" connection, the one that claims the service name, so it comes from the expected
    // sender.
    void SendClick(uint id) {
        QDBusMessage click = QDBusMessage::createSignal(
            kPath, QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        click << id << QStringLiteral("default");
        Bus(QStringLiteral("service")).send(click);
    }

private Q_SLOTS:
    // A skip raised here skips all tests of the class, so a machine without dbus-daemon reports no
    // failures.
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("dbus-daemon is not installed (scripts/install-deps.sh installs it)");
        // The private session dies with the test.
        daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // With --nofork the daemon stays our direct child, so both kill() and the parent-death
        // signal reach it. --print-address=1 writes the bus address to standard output, where it
        // is read below.
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address=1")});
        QVERIFY(daemon.waitForStarted());
        // Wait for a whole line, as a partial read would give a cut address. The line still
        // carries its newline, hence the trimming.
        QTRY_VERIFY(daemon.canReadLine());
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        QVERIFY(!address.isEmpty());
        QVERIFY(Bus(QStringLiteral("service")).isConnected());
    }

    // Waiting after the kill lets the process end before the QProcess member is destroyed.
    void cleanupTestCase() {
        daemon.kill();
        daemon.waitForFinished();
    }

    void init() { fake = std::make_unique<TFakeNotifications>(); }

    // The connection outlives each test, so the object and the name must be taken off it here. A
    // name left registered would give nothingWithoutAService a service, and the object must be
    // withdrawn before the fake is destroyed.
    void cleanup() {
        QDBusConnection service = Bus(QStringLiteral("service"));
        service.unregisterObject(kPath);
        service.unregisterService(kService);
        fake.reset();
    }

    void nothingWithoutAService() {
        TDesktopNotifier notifier(Bus(QStringLiteral("client")));
        // With no owner of the service name on the bus, Notify has to report failure by returning
        // false.
        QVERIFY(!notifier.Notify(QStringLiteral("Velmora: A"), QStringLiteral("done"), {}));
    }

    void aNotificationAndItsClick() {
        QDBusConnection service = Bus(QStringLiteral("service"));
        // ExportAllSlots makes the Notify slot callable under the interface named in Q_CLASSINFO.
        // The object is registered before the name is claimed, so nobody finds the name with
        // nothing behind it.
        QVERIFY(service.registerObject(kPath, fake.get(), QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(kService));
        TDesktopNotifier notifier(Bus(QStringLiteral("client")));
        int clicks = 0;
        QVERIFY(notifier.Notify(QStringLiteral("Velmora: A"), QStringLiteral("2 files synchronised"),
                                [&clicks] { ++clicks; }));
        QTRY_COMPARE(fake->shown.size(), 1);
        QCOMPARE(fake->shown[0].summary, QStringLiteral("Velmora: A"));
        QCOMPARE(fake->shown[0].body, QStringLiteral("2 files synchronised"));
        QVERIFY(fake->shown[0].actions.contains(QStringLiteral("default")));
        // A click on another notification is not ours.
        SendClick(7);
        // Id 1 is the one the fake gave its first notification; 7 was never handed out. The signal
        // travels over the bus, so the count is awaited.
        SendClick(1);
        QTRY_COMPARE(clicks, 1);
    }

    // The main window notifies only while nobody watches it; the click shows the job.
    void theMainWindowNotifiesWhenHidden() {
        QDBusConnection service = Bus(QStringLiteral("service"));
        QVERIFY(service.registerObject(kPath, fake.get(), QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(kService));
        QTemporaryDir tmp;
        TSyncTaskList jobs(tmp.path().toStdString() + "/");
        for (const char* name : {"A", "B"}) {
            auto job = std::make_shared<TSyncTask>();
            job->SyncName = QString::fromLatin1(name).toStdString();
            job->AddToTaskList(jobs);
            job->ListState = 0;
        }
        // The notifier, the window list and the jobs are declared before the main window and so
        // are destroyed after it; its services hold references to the first two.
        TDesktopNotifier notifier(Bus(QStringLiteral("client")));
        QList<TRunFakeSyncWindow*> windows;
        TMainWindowServices services;
        // The caller gets ownership and the test keeps a raw pointer to drive the window. Windows
        // are listed in order of creation, so windows[1] belongs to job B.
        services.makeSyncWindow = [&windows](int) {
            auto window = std::make_unique<TRunFakeSyncWindow>();
            windows.append(window.get());
            return window;
        };
        services.notify = [&notifier](const QString& summary, const QString& body,
                                      std::function<void()> clicked) {
            return notifier.Notify(summary, body, std::move(clicked));
        };
        TQuillfenFom main(jobs, std::move(services));
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        windows[1]->EndRun();
        // An absence cannot be awaited, so give a wrong notification 50 ms to arrive before
        // checking that there is none.
        QTest::qWait(50);
        QVERIFY(fake->shown.isEmpty()); // watched

        main.hide();
        windows[1]->EndRun();
        QTRY_COMPARE(fake->shown.size(), 1);
        QCOMPARE(fake->shown[0].summary, QStringLiteral("Velmora: B"));
        QCOMPARE(fake->shown[0].body, QStringLiteral("Total numbers of error files : 1"));
        QCOMPARE(main.SelectedJob(), 0);
        // The visible run left no record, so this notification has id 1. Its click must both show
        // the window again and move the selection from job A (0) to job B (1).
        SendClick(1);
        QTRY_VERIFY(main.isVisible());
        QCOMPARE(main.SelectedJob(), 1);
    }
};

QTEST_MAIN(DesktopNotifierTest)
#include "DesktopNotifierTest.moc"
