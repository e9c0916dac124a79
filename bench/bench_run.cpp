// SPDX-License-Identifier: GPL-3.0-or-later
// One analysis or synchronisation of two folders, as `velmora-cli analyze|sync --left --right` runs
// it, with the pair's record kept in a given folder or with no record at all, so that a benchmark
// times both on the same build:
//   velmora-bench-run analyze|sync LEFT RIGHT [--run-files DIR] [--backup]
// Quiet; prints one line: the rows copied and failed, and whether the record was trusted.
#include <cstdio>
#include <memory>
#include <string>

#include "engine/UFileAnalyze.h"
#include "engine/URunController.h"

namespace {

using namespace velmora;

class TQuiet : public IEngineEvents {
public:
    void ProgressInfo(std::int64_t, std::int64_t) override {}
    void FolderUnreachable(int) override {}
    void FileResult(const TFileResult&) override {}
    void RecordNotUsed(const std::string& line) override { std::fprintf(stderr, "%s\n", line.c_str()); }
};

class TObserver : public IRunObserver {
public:
    explicit TObserver(TRunController*& run) : run_(run) {}
    void ReplaceRows(const std::function<void(TItemNode&)>& build) override { build(run_->RootRow()); }
    void SyncEnded(const TSyncTotals& totals) override {
        synced_ = true;
        totals_ = totals;
    }
    bool synced_ = false;
    TSyncTotals totals_;

private:
    TRunController*& run_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s analyze|sync LEFT RIGHT [--run-files DIR] [--backup]\n", argv[0]);
        return 2;
    }
    const std::string what = argv[1];
    auto job = std::make_shared<TSyncTask>();
    job->LFolder.DeviceType = job->RFolder.DeviceType = 1;
    job->LFolder.FolerAllName = argv[2];
    job->RFolder.FolerAllName = argv[3];
    std::string runFiles;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--run-files" && i + 1 < argc)
            runFiles = argv[++i];
        else if (arg == "--backup")
            job->SyncDirection = 2;
        else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (!runFiles.empty() && runFiles.back() != '/')
        runFiles += '/';

    TQuiet events;
    TRunQueue queue;
    TRunController* run = nullptr;
    TObserver observer(run);
    TRunOptions options;
    options.Post = [&queue](std::function<void()> step) { queue.Post(std::move(step)); };
    options.View = ViewChanges;
    options.RunFilesFolder = runFiles;
    TRunController controller(events, observer, options);
    run = &controller;
    controller.BindJob(job);
    if (what == "sync")
        controller.AnalyzeThenSync();
    else
        controller.Analyze();
    queue.RunUntil([&] { return !controller.IsBusy(); });
    std::printf("copied %lld failed %lld record %s\n", static_cast<long long>(observer.totals_.Copied),
                static_cast<long long>(observer.totals_.Errors),
                controller.LastAnalysis().RecordTrusted ? "trusted" : "not trusted");
    return observer.totals_.Errors > 0 ? 1 : 0;
}
