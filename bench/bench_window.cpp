// SPDX-License-Identifier: GPL-3.0-or-later
// The sync window, offscreen, on a large result or a real job; prints one line of JSON.
//   velmora-bench-window [--rows N] [--files-per-folder K]
//       builds two scanned trees of N files in N/K folders in memory (1% of them differing),
//       compares them, and times AnalysisDone (the Changes view) and the All view, expanded and
//       painted; heap bytes per row of the engine's rows and of the window on top of them.
//   velmora-bench-window --left DIR --right DIR [--sync]
//       analyses (and synchronises) a real folder pair from the window, as the buttons do.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>

#include "engine/UFileAnalyze.h"
#include "engine/URowBuilder.h"
#include "jobs/USyncTaskList.h"
#include "syncwindow/UFSyncMain.h"
#include "syncwindow/UPowerOff.h"

using namespace velmora;

namespace {

// Calls `done` at once with a reason, so whoever asks for a power off gets an answer and the
// machine stays on.
class TNoPowerOff : public IPowerOff {
public:
    void PowerOff(TDone done) override { done(QStringLiteral("not in a benchmark")); }
};

// The one job of a benchmark, on two local folders.
std::shared_ptr<TSyncTask> AddBenchJob(TSyncTaskList& jobs, const std::string& left,
                                       const std::string& right) {
    auto job = std::make_shared<TSyncTask>();
    job->SyncName = "bench";
    job->LFolder.DeviceType = 1;
    job->LFolder.FolerAllName = left;
    job->RFolder.DeviceType = 1;
    job->RFolder.FolerAllName = right;
    // The list is fresh in both modes, so this job is the one that BindJob(0) picks.
    job->AddToTaskList(jobs);
    return job;
}

// Bytes the program holds from malloc. glibc counts blocks it maps directly in `hblkhd`, apart
// from `uordblks`; without that term, large vectors would be missing from the differences taken
// below.
std::size_t HeapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Peak resident memory of the whole process so far, building the test trees included. The text
// after the six characters of "VmHWM:" starts with blanks, which stol skips, and it stops before
// the unit. Gives -1 when the line isn't found.
long PeakRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Runs the event loop until the window reports the end of its run. The signal is connected only
// here, so call this straight after starting the run, before any events are processed: an end
// reported earlier would be missed and the loop would keep waiting.
void WaitRunEnded(TFSyncMain& window) {
    QEventLoop loop;
    QObject::connect(&window, &TFSyncMain::RunEnded, &loop, &QEventLoop::quit);
    loop.exec();
}

double Ms(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// One scanned side: folders d00000.. each with `perFolder` files; `right` differs from the
// left in about 1% of the files (newer, or missing).
std::unique_ptr<TFileAttri> MakeSide(const std::string& prefix, int files, int perFolder, bool right) {
    auto rootNode = std::make_unique<TFileAttri>();
    TFileAttri& root = *rootNode;
    root.Name = prefix;
    root.IsFolder = 1;
    // Rounds up, so that a remainder gets its own folder: 250 files at 100 per folder make 3
    // folders.
    const int folders = (files + perFolder - 1) / perFolder;
    root.Children.reserve(static_cast<std::size_t>(folders));
    char name[64];
    int made = 0;
    for (int f = 0; f < folders; ++f) {
        TFileAttri folder;
        std::snprintf(name, sizeof name, "d%05d", f);
        folder.Name = name;
        folder.IsFolder = 1;
        // The same on both sides, so folder times add no differences of their own.
        folder.Time = 0x5A210000;
        // The last folder takes what is left: with 250 files at 100 per folder, the third gets 50.
        const int here = std::min(perFolder, files - made);
        folder.Children.reserve(static_cast<std::size_t>(here));
        for (int k = 0; k < here; ++k, ++made) {
            // `made` also advances past a skipped file, so an index means the same file on both
            // sides. Indexes 7, 207 and 407 are missing on the right, while 107, 307 and 507 are
            // there with a later time.
            const bool differs = made % 100 == 7;
            if (right && differs && made % 200 == 7)
                continue; // left only
            TFileAttri file;
            std::snprintf(name, sizeof name, "document-%06d.%s", k,
                          k % 3 == 0 ? "txt" : (k % 3 == 1 ? "jpg" : "pdf"));
            file.Name = name;
            file.Size = 1024 + made % 15000;
            file.Time = 0x5A210000 + (right && differs ? 64 : 0);
            file.Attr = 0x20;
            folder.Children.push_back(std::move(file));
        }
        // Counted from the children really added, so files missing on the right aren't included.
        folder.FileCount = static_cast<std::int32_t>(folder.Children.size());
        root.FileCount += folder.FileCount;
        root.Children.push_back(std::move(folder));
    }
    // Parents are set once every node is where it stays.
    for (TFileAttri& folder : root.Children) {
        // Moving a folder into `root.Children` changes its address, so a pointer set inside the
        // loop above would dangle. The root itself is on the heap and keeps its address when the
        // unique_ptr is returned.
        folder.Parent = &root;
        for (TFileAttri& file : folder.Children)
            file.Parent = &folder;
    }
    return rootNode;
}

int RunRows(int rows, int perFolder) {
    QTemporaryDir program;
    TSyncTaskList jobs(program.path().toStdString() + "/");
    auto job = AddBenchJob(jobs, "/bench/left", "/bench/right");

    TAnalysisOutcome outcome;
    outcome.Roots.Left = MakeSide("/bench/left/", rows, perFolder, false);
    outcome.Roots.Right = MakeSide("/bench/right/", rows, perFolder, true);
    outcome.Roots.Result = std::make_unique<TFileAttri>();
    std::atomic<bool> cancelled{false};
    TTreeComparer comparer(cancelled, nullptr);
    // These paths exist only in memory, so the test for one and the same entry on both sides is
    // answered here without looking at a disk.
    comparer.SetSameEntryTest([](const TFileAttri&, const TFileAttri&) { return false; });
    comparer.CompareTrees(*outcome.Roots.Left, *outcome.Roots.Right, *outcome.Roots.Result);
    // Read now because `outcome` is moved into the window later. It is the divisor of the per-row
    // figures.
    const std::int32_t fileRows = outcome.Roots.Result->FileCount;

    // The engine's rows of the All view alone, as velmora-cli builds them.
    std::size_t engineRowBytes;
    {
        // The rows are measured while `root` is still alive; they are freed at the end of this
        // block, before the window's own baseline is taken.
        const std::size_t before = HeapInUse();
        TItemNode root;
        ResetTree(root, *job);
        TRowBuildOptions options;
        options.View = ViewAll;
        BuildRows(root, *outcome.Roots.Result, options);
        engineRowBytes = HeapInUse() - before;
    }

    TNoPowerOff powerOff;
    TFSyncMain window(jobs, powerOff);
    window.resize(900, 620);
    window.BindJob(0);
    window.show();
    QCoreApplication::processEvents();
    // Taken once the window is shown and the trees exist, so neither the empty window nor the
    // scanned trees count towards the bytes per row.
    const std::size_t beforeWindow = HeapInUse();

    QElapsedTimer timer;
    timer.start();
    window.AnalysisDone(std::move(outcome));
    // Renders the window at once, without waiting for the event loop, so the time includes layout
    // and painting.
    window.grab();
    const double changesMs = Ms(timer);
    timer.restart();
    window.rb_allClick();
    window.grab();
    const double allMs = Ms(timer);
    // Measured after both views have been shown, with the All view's rows in place.
    const std::size_t windowBytes = HeapInUse() - beforeWindow;
    // The window's total includes engine rows of its own, so this share is subtracted when
    // printing: 500 bytes per row in all with 200 for the engine prints 300 on top.
    const double engineRowsPerRow = static_cast<double>(engineRowBytes) / fileRows;

    std::printf("{\"mode\":\"rows\",\"fileRows\":%d,\"folders\":%d,\"analysisDoneToChangesPaintedMs\":%.1f,"
                "\"allViewExpandedPaintedMs\":%.1f,\"analysisDoneToAllPaintedMs\":%.1f,"
                "\"engineRowsBytesPerRow\":%.1f,\"windowBytesPerRowOnTop\":%.1f,\"peakRssMiB\":%.1f}\n",
                fileRows, (rows + perFolder - 1) / perFolder, changesMs, allMs, changesMs + allMs,
                engineRowsPerRow, static_cast<double>(windowBytes) / fileRows - engineRowsPerRow,
                PeakRssKiB() / 1024.0);
    return 0;
}

int RunJob(const std::string& left, const std::string& right, bool sync) {
    QTemporaryDir program;
    TSyncTaskList jobs(program.path().toStdString() + "/");
    AddBenchJob(jobs, left, right);
    TNoPowerOff powerOff;
    TFSyncMain window(jobs, powerOff);
    window.resize(900, 620);
    window.BindJob(0);
    window.show();
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    window.BitBtn_AnalyzeClick();
    // The click only starts the run; the time is read after its end has been reported and the
    // result painted.
    WaitRunEnded(window);
    window.grab();
    const double analyzeMs = Ms(timer);
    double syncMs = 0;
    if (sync) {
        timer.restart();
        window.BitBtn_SyncClick();
        WaitRunEnded(window);
        window.grab();
        syncMs = Ms(timer);
    }
    const QString log = window.LogText();
    // Lines are separated by newlines, so 3 newlines mean 4 lines; an empty log also counts as 1.
    const int lines = static_cast<int>(log.count(QLatin1Char('\n'))) + 1;
    std::printf("{\"mode\":\"job\",\"analyzeMs\":%.1f,\"syncMs\":%.1f,\"logLines\":%d,\"peakRssMiB\":%.1f}\n",
                analyzeMs, syncMs, lines, PeakRssKiB() / 1024.0);
    // Fails with 1 only when a synchronisation was asked for and the log lacks its closing line;
    // an analysis alone gives 0.
    return log.contains(QStringLiteral("Sync Done!")) || !sync ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform when constructed. A platform
    // already set in the environment is kept, so the benchmark can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rows = 1000000;
    int perFolder = 100;
    std::string left;
    std::string right;
    bool sync = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but comes last falls through to the usage message. The
        // files per folder are raised to at least 1, since the folder count is found by dividing
        // by them.
        const bool hasValue = i + 1 < argc;
        if (a == "--rows" && hasValue)
            rows = std::stoi(argv[++i]);
        else if (a == "--files-per-folder" && hasValue)
            perFolder = std::max(1, std::stoi(argv[++i]));
        else if (a == "--left" && hasValue)
            left = argv[++i];
        else if (a == "--right" && hasValue)
            right = argv[++i];
        else if (a == "--sync")
            sync = true;
        else {
            std::fprintf(
                stderr,
                "usage: velmora-bench-window [--rows N] [--files-per-folder K] | --left DIR --right DIR "
                "[--sync]\n");
            return 2;
        }
    }
    // Either folder option selects the real job, and the row options then have no effect.
    if (!left.empty() || !right.empty())
        return RunJob(left, right, sync);
    return RunRows(rows, perFolder);
}
