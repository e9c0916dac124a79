// SPDX-License-Identifier: GPL-3.0-or-later
// The sync window: idle, after an analysis in the Changes and the All views (with a hover
// highlight and a folder row switched off), with a failed folder check, during a run, and with
// the record of the last run (a conflict and deletions, the conflicts view); a side over SSH
// connecting, analysed, and refused for a changed host key.
#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QMouseEvent>
#include <QSemaphore>
#include <QTreeView>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "engine/UFileOper.h"
#include "engine/UWinFile.h"
#include "jobs/USyncTaskList.h"
#include "remote/USshSide.h"
#include "syncwindow/UFSyncMain.h"
#include "syncwindow/UFarSides.h"
#include "syncwindow/UPowerOff.h"
#include "syncwindow/UResultTreeModel.h"
#include "syncwindow/URowClicks.h"
#include "tests/common/TempTree.h"
#include "tools/screenshots/ShotKit.h"

namespace velmora::shots {

namespace {

// Two folders that differ in every way the tree shows.
void MakeFolders(const std::string& left, const std::string& right) {
    const std::time_t old = 1767225600 + 9 * 3600; // early 2026
    const std::time_t newer = old + 86400 * 40 + 3723;
    struct Entry {
        const char* path;
        std::size_t leftBytes;
        std::time_t leftTime; // 0: not on the left
        std::size_t rightBytes;
        std::time_t rightTime; // 0: not on the right
    };
    const Entry entries[] = {
        {"Documents/report.pdf", 1234567, newer, 1200000, old},
        {"Documents/budget.xlsx", 48213, old, 48213, old},
        {"Documents/letters/to-bank.odt", 20480, old, 0, 0},
        {"Documents/letters/offer.docx", 0, 0, 35100, newer},
        {"Photos/2026/beach.jpg", 3145728, newer, 0, 0},
        {"Photos/2026/sunset.png", 2097152, newer, 2097152, old},
        {"Photos/2026/family.jpg", 2883584, old, 2883584, old},
        {"Music/song.mp3", 5242880, old, 5242880, newer},
        {"notes.txt", 0, old, 0, old},
        {"README", 1832, old, 0, 0},
        {"todo.txt", 0, 0, 0, newer},
    };
    for (const Entry& e : entries) {
        if (e.leftTime)
            test::TTempTree::Write(left + "/" + e.path, std::string(e.leftBytes, 'x'), e.leftTime);
        if (e.rightTime)
            test::TTempTree::Write(right + "/" + e.path, std::string(e.rightBytes, 'x'), e.rightTime);
    }
}

void SendMouse(QWidget* viewport, QEvent::Type type, QPoint at) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, at, viewport->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &event);
}

QPoint CellCentre(QTreeView* tree, const QString& name, int column) {
    return tree->visualRect(FindRow(tree->model(), {}, name).siblingAtColumn(column)).center();
}

} // namespace

// A far folder that is a local one here, scanned as the far helper would scan it.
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
        return {};
    }

private:
    std::string folder_;
};

// A job whose right side is over SSH: while it connects, after its analysis, and with a changed
// host key. The connection is the pictures' own (no host is reached).
void SaveFarSideShots(test::TTempTree& dir, const std::string& left, const std::string& farFolder) {
    TSyncTaskList jobs(dir.Path("far-program") + "/");
    auto job = AddLocalJob(jobs, "Backup on the NAS", left, farFolder);
    job->RFolder.DeviceType = 3;
    job->RFolder.FolerAllName = "ssh://anna@nas.home:2222/srv/backup/Documents and photos";
    TNoPowerOff powerOff;
    TFSyncMain window(jobs, powerOff);
    window.resize(900, 620);
    window.BindJob(0);

    std::atomic<bool> connecting{false};
    SetSshSideOpenerForTesting(
        [&](const TSshAddress&, const TSshSideOptions& options) -> TResult<TOpenedSshSide> {
            connecting = true;
            while (!options.Cancel->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return TextError("Connecting to nas.home:2222 was cancelled", {}, ECANCELED);
        });
    window.BitBtn_AnalyzeClick();
    while (!connecting.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (int i = 0; i < 3; ++i)
        window.Timer1Timer();
    Save(&window, QStringLiteral("SyncWindow-ssh-connecting"));
    window.BitBtn_cancelClick();
    WaitFor(&window, SIGNAL(RunEnded()), 10000);

    SetSshSideOpenerForTesting(
        [farFolder](const TSshAddress&, const TSshSideOptions&) -> TResult<TOpenedSshSide> {
            TOpenedSshSide side;
            side.Source = std::make_shared<TLocalAsFar>(farFolder);
            return side;
        });
    window.BitBtn_AnalyzeClick();
    WaitFor(&window, SIGNAL(RunEnded()), 10000);
    Save(&window, QStringLiteral("SyncWindow-ssh-analysed"));

    SetSshSideOpenerForTesting([](const TSshAddress&, const TSshSideOptions&) -> TResult<TOpenedSshSide> {
        return TextError("The host key of nas.home:2222 has changed (known: "
                         "SHA256:q0Jt3nZ2mVYtq4pVfWfJ0n3kXg1yGmQ2T3pD4cU8aLw; now: "
                         "SHA256:Z9xk2m7bP0cQ1rT5vW8yA3dF6gH9jK2lM5nO8pQ1rS4)",
                         {}, EPERM);
    });
    window.BitBtn_AnalyzeClick();
    WaitFor(&window, SIGNAL(RunEnded()), 10000);
    Save(&window, QStringLiteral("SyncWindow-ssh-changed-key"));
    SetSshSideOpenerForTesting({});
}

// A pair synchronised once (so that it has a record), then changed on both sides: a file edited
// on both, one deleted on the left and one on the right, with deletions carried over.
void SaveRecordShots(test::TTempTree& dir) {
    const std::string left = dir.Path("Laptop/Projects");
    const std::string right = dir.Path("Desktop/Projects");
    const std::time_t old = 1767225600 + 9 * 3600;
    for (const char* path : {"plan.odt", "notes.txt", "old-draft.docx", "photos/site.jpg", "photos/team.png"})
        for (const std::string& side : {left, right})
            test::TTempTree::Write(side + "/" + path, std::string(4000, 'x'), old);
    TSyncTaskList jobs(dir.Path("record-program") + "/");
    auto job = AddLocalJob(jobs, "Projects", left, right);
    job->IsDeleteFile = 1;
    TNoPowerOff powerOff;
    TFSyncMain window(jobs, powerOff, nullptr, dir.Path("record-runfiles") + "/");
    window.resize(900, 620);
    window.BindJob(0);
    window.BitBtn_AnalyzeClick();
    WaitFor(&window, SIGNAL(RunEnded()), 10000);
    window.BitBtn_SyncClick();
    WaitFor(&window, SIGNAL(RunEnded()), 10000);
    test::TTempTree::Write(left + "/plan.odt", std::string(5200, 'l'), old + 86400 * 3);
    test::TTempTree::Write(right + "/plan.odt", std::string(4700, 'r'), old + 86400 * 4 + 600);
    std::remove((left + "/old-draft.docx").c_str());
    std::remove((right + "/photos/team.png").c_str());
    test::TTempTree::Write(left + "/notes.txt", std::string(4100, 'n'), old + 86400 * 2);
    window.BitBtn_AnalyzeClick();
    WaitFor(&window, SIGNAL(RunEnded()), 10000);
    Save(&window, QStringLiteral("SyncWindow-record"));
    window.rb_conflictsClick();
    Save(&window, QStringLiteral("SyncWindow-record-conflicts"));
}

void SaveSyncWindowShots() {
    // Offscreen there is no desktop to name an icon theme; the file-type icons come from one.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral("/usr/share/icons"));
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    test::TTempTree dir("shots");
    const std::string left = dir.Path("Home/Documents and photos");
    const std::string right = dir.Path("Backup disk/Documents and photos");
    MakeFolders(left, right);
    TSyncTaskList jobs(dir.Root() + "/");
    auto job = AddLocalJob(jobs, "Documents and photos", left, right);
    AddLocalJob(jobs, "Same folder twice", left, left);
    TNoPowerOff powerOff;

    {
        TFSyncMain window(jobs, powerOff);
        window.resize(900, 620);
        window.BindJob(0);
        SaveWithHovers(&window, QStringLiteral("SyncWindow-idle"),
                       {QStringLiteral("BitBtn_Analyze"), QStringLiteral("bt_LBrowse")});

        window.BitBtn_AnalyzeClick();
        WaitFor(&window, SIGNAL(RunEnded()), 10000);
        QTreeView* tree = window.ResultTree();
        SaveWithHovers(&window, QStringLiteral("SyncWindow-changes"), {QStringLiteral("BitBtn_Sync")});

        window.rb_allClick();
        window.show();
        QCoreApplication::processEvents();
        // The folder "letters" switched off, and the mouse over the Direct cell of report.pdf.
        const QPoint off = CellCentre(tree, QStringLiteral("letters"), ColDirect);
        SendMouse(tree->viewport(), QEvent::MouseButtonPress, off);
        SendMouse(tree->viewport(), QEvent::MouseButtonRelease, off);
        SendMouse(tree->viewport(), QEvent::MouseMove,
                  CellCentre(tree, QStringLiteral("report.pdf"), ColDirect));
        Save(&window, QStringLiteral("SyncWindow-all-hover"));
        SendMouse(tree->viewport(), QEvent::MouseMove,
                  CellCentre(tree, QStringLiteral("sunset.png"), ColItem));

        // During a synchronisation, held after its first copied file.
        QSemaphore release;
        QEventLoop held;
        int events = 0;
        window.SetWorkerHookForTesting([&release, &held, &events, job] {
            if (++events != 3)
                return;
            QMetaObject::invokeMethod(&held, &QEventLoop::quit, Qt::QueuedConnection);
            while (!release.tryAcquire(1, 10) && !job->Cancelled.load()) {
            }
        });
        window.rb_changedClick();
        window.BitBtn_SyncClick();
        held.exec();
        for (int i = 0; i < 7; ++i)
            window.Timer1Timer();
        Save(&window, QStringLiteral("SyncWindow-running"));
        release.release();
        WaitFor(&window, SIGNAL(RunEnded()), 10000);
        window.SetWorkerHookForTesting({});
        Save(&window, QStringLiteral("SyncWindow-synchronised"));
    }
    {
        TFSyncMain window(jobs, powerOff);
        window.resize(900, 620);
        window.BindJob(1);
        window.BitBtn_AnalyzeClick();
        Save(&window, QStringLiteral("SyncWindow-check-failed"));
    }
    SaveRecordShots(dir);
    const std::string far = dir.Path("Far/Documents and photos");
    MakeFolders(dir.Path("Far-left/Documents and photos"), far);
    SaveFarSideShots(dir, left, far);
}

} // namespace velmora::shots
