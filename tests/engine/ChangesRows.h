// SPDX-License-Identifier: GPL-3.0-or-later
// An analysis run to its end, and the rows of the Changes view built from it as the window and
// velmora-cli build them: what the sync matrix tests synchronise and count.
#pragma once
#include <future>
#include <memory>
#include <string>

#include "engine/UFileAnalyze.h"
#include "engine/UItemData.h"
#include "engine/URowBuilder.h"

namespace velmora::test {

class TQuietAnalysisEvents : public IEngineEvents {
public:
    void ProgressInfo(std::int64_t, std::int64_t) override {}
    void FolderUnreachable(int) override {}
    void FileResult(const TFileResult&) override {}
};

// The analysis with the record of the last run kept in `runFiles`; `sources`: sides scanned elsewhere.
inline TAnalysisOutcome AnalyzeWithRecord(const std::shared_ptr<TSyncTask>& job, const std::string& runFiles,
                                          TSideSources sources = {}) {
    TQuietAnalysisEvents events;
    std::promise<TAnalysisOutcome> done;
    auto result = done.get_future();
    TFileAnalyze analysis(
        job, events, [&](TAnalysisOutcome&& o) { done.set_value(std::move(o)); }, 1, runFiles,
        std::move(sources));
    return result.get();
}

inline void BuildChanges(const TSyncTask& job, const TAnalysisOutcome& outcome, TItemNode& root) {
    ResetTree(root, job);
    TRowBuildOptions build;
    build.SyncDirection = job.SyncDirection;
    BuildRows(root, *outcome.Roots.Result, build);
}

// The file rows the Changes view still shows.
inline int RowsLeft(const TItemNode& node) {
    int n = 0;
    for (const auto& child : node.children)
        n += IsFolderRow(child->data) ? RowsLeft(*child) : 1;
    return n;
}

} // namespace velmora::test
