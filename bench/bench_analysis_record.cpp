// SPDX-License-Identifier: GPL-3.0-or-later
// T1's analysis with and without the pair's record of the last run, on trees made by gen_tree:
//   velmora-bench-analysis-record LEFT RIGHT [RUNS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <unistd.h>

#include "engine/UFileAnalyze.h"

namespace {

using namespace velmora;

// Every callback does nothing, so the timings hold the analysis and no reporting cost.
class TQuiet : public IEngineEvents {
public:
    void ProgressInfo(std::int64_t, std::int64_t) override {}
    void FolderUnreachable(int) override {}
    void FileResult(const TFileResult&) override {}
};

// Times one whole analysis. The callback hands the outcome over through a promise, and `trusted`
// reports whether that run used the record; an empty `runFiles` runs without one.
double Seconds(const std::shared_ptr<TSyncTask>& job, const std::string& runFiles, bool& trusted) {
    TQuiet events;
    const auto start = std::chrono::steady_clock::now();
    std::promise<TAnalysisOutcome> done;
    auto result = done.get_future();
    {
        TFileAnalyze analysis(
            job, events, [&](TAnalysisOutcome&& o) { done.set_value(std::move(o)); }, 0, runFiles);
        // Blocks until the callback has delivered the outcome. The enclosing block then destroys
        // the outcome and the analysis before the clock is read again, so their teardown counts as
        // well.
        TAnalysisOutcome outcome = result.get();
        trusted = outcome.RecordTrusted;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LEFT RIGHT [RUNS]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    auto job = std::make_shared<TSyncTask>();
    job->LFolder.DeviceType = job->RFolder.DeviceType = 1;
    job->LFolder.FolerAllName = argv[1];
    job->RFolder.FolerAllName = argv[2];
    char folder[] = "/tmp/velmora-bench-record-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    // mkdtemp has replaced the X's in `folder` in place, so this is the folder's real name.
    const std::string runFiles = std::string(folder) + "/";
    bool trusted = false;
    Seconds(job, "", trusted); // a warm cache for both
    double without = 0, with = 0;
    for (int i = 0; i < runs; ++i)
        without += Seconds(job, "", trusted);
    // Timed apart and left out of `with`, because it finds no record to read yet.
    const double first = Seconds(job, runFiles, trusted); // starts the record: every row in step
    for (int i = 0; i < runs; ++i)
        with += Seconds(job, runFiles, trusted);
    // Both sums cover the same number of runs, so their ratio equals that of the averages: 10 s
    // without and 4 s with over 5 runs print 2.000, 0.800 and 0.40. The trusted flag is that of
    // the last run.
    std::printf("without record %.3f s\nfirst run (record started) %.3f s\nwith record %.3f s (trusted %d)\n"
                "ratio %.2f\n",
                without / runs, first, with / runs, trusted ? 1 : 0, with / without);
    std::filesystem::remove_all(folder);
    return 0;
}
