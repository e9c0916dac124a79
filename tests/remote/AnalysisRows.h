// SPDX-License-Identifier: GPL-3.0-or-later
// An analysis run to its end with sides from elsewhere, and its rows as text, so that a side
// reached far away can be compared with the same folder scanned here.
#pragma once
#include <future>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "engine/UFileAnalyze.h"

namespace velmora::test {

inline TAnalysisOutcome AnalyzeWith(const std::shared_ptr<TSyncTask>& job, IEngineEvents& events,
                                    TSideSources sources) {
    std::promise<TAnalysisOutcome> done;
    auto result = done.get_future();
    TFileAnalyze analysis(
        job, events, [&](TAnalysisOutcome&& o) { done.set_value(std::move(o)); }, 0, {}, std::move(sources));
    return result.get();
}

inline void DumpNode(const TFileAttri* n, std::ostream& out) {
    if (!n) {
        out << " -";
        return;
    }
    out << " [" << n->FullPath() << " f" << int(n->IsFolder) << " t" << n->Time << " a" << n->Attr << " s"
        << n->Size << " m" << n->MtimeNs << " st" << n->Stamp << " i" << n->Inode << " n" << n->FileCount
        << "]";
}

// Every row with what it shows and the scan nodes it was made from, in tree order.
inline void DumpRows(const TFileAttri& row, const std::string& path, std::ostream& out) {
    for (const TFileAttri& child : row.Children) {
        const std::string here = path + "/" + child.RowName();
        out << here << " code" << int(child.Code) << " folder" << int(child.RowIsFolder) << " files"
            << child.FileCount << " lc" << child.LeftChanges << " rc" << child.RightChanges << " choice"
            << int(child.Choice);
        DumpNode(child.LeftNode, out);
        DumpNode(child.RightNode, out);
        out << "\n";
        DumpRows(child, here, out);
    }
}

inline std::string Rows(const TAnalysisOutcome& outcome) {
    std::ostringstream out;
    out << "end" << int(outcome.End);
    if (!outcome.Roots.Result)
        return out.str();
    out << " files " << outcome.Roots.Left->FileCount << "/" << outcome.Roots.Right->FileCount
        << " right root " << outcome.Roots.Right->Name << "\n";
    DumpRows(*outcome.Roots.Result, "", out);
    for (const TUnreadableFolder& f : outcome.Unreadable)
        out << "unreadable " << f.Path << " " << f.Errno << "\n";
    return out.str();
}

} // namespace velmora::test
