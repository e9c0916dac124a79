// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis: TFileAnalyze runs check, scan and comparison on its thread; TTreeComparer compares
// two trees.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/UResult.h"
#include "engine/UEngineEvents.h"
#include "engine/UFileStructure.h"
#include "engine/UFolderLister.h"
#include "engine/URowClassify.h"
#include "engine/USideSource.h"
#include "jobs/UTSyncTask.h"

namespace velmora {

class TBeenTortured;
class TRunRecord;
struct TRecordOpening;

// Compares two scanned trees into comparison rows, one row per name, with the job's stop
// flag polled before every child taken and a progress step after every folder pair whose
// two sides both have entries.
class TTreeComparer {
public:
    TTreeComparer(const std::atomic<bool>& cancelled, IEngineEvents* events)
        : cancelled_(cancelled), events_(events) {}

    // Compares the children of the scan nodes left and right into the children of the row
    // out. Returns early, keeping the rows made so far, once the stop flag is set. The scan
    // trees are only read: one tree may be compared with several others, even at once.
    void CompareTrees(const TFileAttri& left, const TFileAttri& right, TFileAttri& out);

    std::int32_t RowCounter() const { return rowCounter_; }

    // Whether a left and a right entry whose names differ only in letter case are one file
    // seen through a file system that ignores case. Such entries are paired, so that one run
    // never copies the two onto each other. The default asks the file system; tests replace it.
    using SameEntryTest = std::function<bool(const TFileAttri& left, const TFileAttri& right)>;
    void SetSameEntryTest(SameEntryTest test) { sameEntry_ = std::move(test); }
    static bool SameEntryOnDisk(const TFileAttri& left, const TFileAttri& right);

private:
    bool Stopped() const { return cancelled_.load(std::memory_order_relaxed); }
    // l, r: the entries of the row; one of them may be null.
    void AddRow(const TFileAttri* l, const TFileAttri* r, TFileAttri& out);
    void AddCounts(const TFileAttri& row, TFileAttri& out);
    void PairCaseTwins(const TFileAttri& left, const TFileAttri& right,
                       std::vector<std::size_t>& partner) const;

    const std::atomic<bool>& cancelled_;
    IEngineEvents* events_;
    std::int32_t rowCounter_ = 0; // file rows made in this run
    TFileAttri empty_;
    SameEntryTest sameEntry_ = SameEntryOnDisk;
};

// How an analysis ended.
enum class TAnalysisEnd {
    Completed,
    Cancelled,   // stopped by the job's Cancelled flag; the result holds the rows made so far
    Unreachable, // a side's folder was missing; no trees were built
    Failed       // stopped for a cause of its own (out of memory ...), said by Failure; no trees
};

struct TAnalysisOutcome {
    TAnalysisEnd End = TAnalysisEnd::Completed;
    int UnreachableSide = 0;                   // 1 left, 2 right, with End == Unreachable
    TAnalysisResult Roots;                     // empty when End is Unreachable or Failed
    std::vector<TUnreadableFolder> Unreadable; // folders the scan could not read, in path order
    // The pair's record of the last run, open for the synchronisation to write; null when the
    // analysis was given no run files folder or the record cannot be written.
    std::shared_ptr<TRunRecord> Record;
    bool RecordTrusted = false; // whether its entries decided the rows
    TClassifyCounts Counts;     // conflicts and deletions among the rows
    // With End == Failed: why, its text the log's line for it (WhyRunStopped).
    TError Failure;
};

// The analysis of one job on a thread of its own, started on construction. It checks that
// both folders can be reached, scans both sides through the job's filters (at the same time,
// folders spread over several threads), reports the total, and compares the trees. The
// completion step runs on the worker thread after every end and receives the three roots;
// the window forwards it to its own thread without waiting there (a queued call), since the
// owner's Wait() or destructor joins the worker only after the completion step has returned. The job's fields
// must not change meanwhile, apart from Cancelled.
class TFileAnalyze {
public:
    using Completion = std::function<void(TAnalysisOutcome&&)>;

    // scanThreads 0: one per processor, at most 8. runFilesFolder (RunFilesFolder): where the
    // pair's record of the last run is kept; empty: none is opened, rows follow today's rules.
    // sources: sides whose scan trees come from elsewhere (a far machine); the record of such a
    // side is keyed by its address (the side's FolerAllName).
    TFileAnalyze(std::shared_ptr<TSyncTask> job, IEngineEvents& events, Completion done,
                 unsigned scanThreads = 0, std::string runFilesFolder = {}, TSideSources sources = {});
    TFileAnalyze(const TFileAnalyze&) = delete;
    TFileAnalyze& operator=(const TFileAnalyze&) = delete;
    ~TFileAnalyze(); // waits for the end

    // Waits until the body and the completion step have run. Not from the completion step.
    void Wait();

private:
    void Run();
    TAnalysisOutcome Analyze();
    void Classify(const TSyncTask& job, const TBeenTortured& filter, TRecordOpening opening,
                  TAnalysisOutcome& outcome);

    std::shared_ptr<TSyncTask> job_;
    IEngineEvents& events_;
    Completion done_;
    unsigned scanThreads_;
    std::string runFilesFolder_;
    TSideSources sources_;
    std::jthread thread_; // last: starts once the fields above are set
};

} // namespace velmora
