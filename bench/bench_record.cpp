// SPDX-License-Identifier: GPL-3.0-or-later
// The record of the last run on a large pair: writing it, updating 1% of it, opening it, reading it beside a
// scan and classifying every row (Google Benchmark; the argument is the number of entries).
//   velmora-bench-record [--benchmark_filter=...]
// Counters: entries per second, and SQLite's peak memory per entry while the record was read.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/UItemData.h"
#include "engine/URunRecord.h"
#include "engine/UThreeWayCompare.h"

using namespace velmora;

namespace {

constexpr std::int64_t kT0 = 1'600'000'000'000'000'000;

const TRootIdentity kLeft{"/bench/left", "uuid:left", 2};
const TRootIdentity kRight{"/bench/right", "uuid:right", 2};

// "f0012/file000345.dat": 100 files in a folder, as the T1 tree has them.
std::string PathOf(std::int64_t i) {
    char text[64];
    std::snprintf(text, sizeof text, "f%04lld/file%06lld.dat", static_cast<long long>(i / 100),
                  static_cast<long long>(i));
    return text;
}

TRecordEntry EntryOf(std::int64_t i) {
    const auto inode = static_cast<std::uint64_t>(1000 + i);
    return {PathOf(i),
            {TEntryKind::File, 1000 + i % 5000, kT0 + i, inode, kT0 + i},
            {TEntryKind::File, 1000 + i % 5000, kT0 + i, inode + 5'000'000, kT0 + i}};
}

class TRecordFile {
public:
    explicit TRecordFile(std::int64_t entries) {
        const char* tmp = std::getenv("TMPDIR");
        folder_ =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-bench-record-" + std::to_string(::getpid());
        std::filesystem::create_directories(folder_);
        path_ = folder_ + "/pair.db";
        if (entries > 0) {
            auto opening = TRunRecord::Open(path_, kLeft, kRight);
            for (std::int64_t i = 0; i < entries; ++i)
                (void)opening.Record->Put(EntryOf(i));
        }
    }
    ~TRecordFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

// Writing every entry, as a run that brings every row in step does (transactions of a second).
void BM_RecordWrite(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        TRecordFile file(0);
        state.ResumeTiming();
        auto opening = TRunRecord::Open(file.Path(), kLeft, kRight);
        for (std::int64_t i = 0; i < n; ++i)
            (void)opening.Record->Put(EntryOf(i));
        opening.Record.reset(); // the last commit and the checkpoint
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// A run that brought 1% of the rows in step: opening, writing their entries, closing.
void BM_RecordUpdate(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TRecordFile file(n);
    for (auto _ : state) {
        auto opening = TRunRecord::Open(file.Path(), kLeft, kRight);
        for (std::int64_t i = 7; i < n; i += 100) {
            TRecordEntry e = EntryOf(i);
            e.Left.MtimeNs += 1'000'000'000;
            e.Right.MtimeNs += 1'000'000'000;
            (void)opening.Record->Put(e);
        }
        opening.Record.reset();
    }
    state.SetItemsProcessed(state.iterations() * (n / 100));
}

// Opening: the checks (format, integrity, roots, the write lock) before anything is read.
void BM_RecordOpen(benchmark::State& state) {
    TRecordFile file(state.range(0));
    for (auto _ : state) {
        auto opening = TRunRecord::Open(file.Path(), kLeft, kRight);
        benchmark::DoNotOptimize(opening.State);
    }
}

// Opening and streaming every entry.
void BM_RecordRead(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TRecordFile file(n);
    sqlite3_int64 peak = 0;
    for (auto _ : state) {
        sqlite3_memory_highwater(1);
        auto opening = TRunRecord::Open(file.Path(), kLeft, kRight);
        auto reader = opening.Record->Entries();
        TRecordEntry e;
        std::int64_t count = 0;
        while (reader.Next(e))
            ++count;
        benchmark::DoNotOptimize(count);
        peak = std::max(peak, sqlite3_memory_highwater(0));
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["sqlite_peak_bytes_per_entry"] = static_cast<double>(peak) / static_cast<double>(n);
}

// Opening, streaming beside a sorted scan of the same rows (1% changed on the left) and
// classifying every row.
void BM_RecordClassify(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TRecordFile file(n);
    std::vector<TRowSides> scan(static_cast<std::size_t>(n));
    std::vector<std::string> paths(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        const TRecordEntry e = EntryOf(i);
        paths[static_cast<std::size_t>(i)] = e.Path;
        TRowSides& s = scan[static_cast<std::size_t>(i)];
        s.Left = e.Left;
        s.Right = e.Right;
        if (i % 100 == 7)
            s.Left.MtimeNs += 1'000'000'000;
        s.TodayCode = i % 100 == 7 ? LeftNewer : Same;
    }
    const TThreeWaySettings settings = ThreeWaySettingsOf(0, 1, 0);
    std::int64_t copies = 0;
    for (auto _ : state) {
        auto opening = TRunRecord::Open(file.Path(), kLeft, kRight);
        TRecordCursor cursor(opening.Record->Entries());
        copies = 0;
        for (std::size_t i = 0; i < scan.size(); ++i) {
            const TRecordEntry* e = cursor.Seek(paths[i], nullptr);
            copies += ClassifyRow(scan[i], e, true, settings).Fate == TRowFate::CopyLeftToRight;
        }
        cursor.Finish(nullptr);
        benchmark::DoNotOptimize(copies);
    }
    if (copies != n / 100)
        state.SkipWithError("wrong number of copies");
    state.SetItemsProcessed(state.iterations() * n);
}

// The classification alone, on rows already in memory: what the rules cost per row.
void BM_ClassifyOnly(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    std::vector<TRecordEntry> entries;
    entries.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i)
        entries.push_back(EntryOf(i));
    const TThreeWaySettings settings = ThreeWaySettingsOf(0, 1, 0);
    for (auto _ : state) {
        std::int64_t inStep = 0;
        for (const auto& e : entries) {
            const TRowSides s{e.Left, e.Right};
            inStep += ClassifyRow(s, &e, true, settings).Fate == TRowFate::InStep;
        }
        benchmark::DoNotOptimize(inStep);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

BENCHMARK(BM_RecordWrite)->Arg(200'000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RecordUpdate)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordOpen)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordRead)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordClassify)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyOnly)->Arg(200'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
