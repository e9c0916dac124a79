// SPDX-License-Identifier: GPL-3.0-or-later
// An analysis run to its end with sides from elsewhere, and its rows as text, so that a side
// reached far away can be compared with the same folder scanned here; the trees every kind of
// far side is compared on.
#pragma once
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/UFileAnalyze.h"
#include "tests/common/SyncMatrix.h"
#include "tests/common/TempTree.h"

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

inline std::shared_ptr<TSyncTask> JobFor(const std::string& left, const std::string& right) {
    auto job = std::make_shared<TSyncTask>();
    job->LFolder.DeviceType = job->RFolder.DeviceType = 1;
    job->LFolder.FolerAllName = left;
    job->RFolder.FolerAllName = right;
    return job;
}

// Compares the analysis of a job with its right side reached far away with the local one, and
// gives the rows.
using TExpectSameRows =
    std::function<std::string(const std::shared_ptr<TSyncTask>& job, const std::string& name)>;

// Trees that show what a far side's scan must list as the local one does: links listed and not
// entered, reserved and excluded names left out, modes, names no shell reads, path patterns, hidden
// files, size bounds, and more folders and names than one connection or one answer holds.
inline void ExpectTheTreesOfTheLocalAnalysis(const std::string& tag, const TExpectSameRows& expectSameRows) {
    struct TTreeCase {
        const char* Name;
        std::function<void(TTempTree& left, TTempTree& right)> Make;
        std::function<void(TSyncTask& job)> Filter;
    };
    constexpr std::time_t t = TTempTree::kDefaultTime;
    const TTreeCase cases[] = {
        {"files, folders, links, excluded and reserved names, modes, a subfolder",
         [](TTempTree& l, TTempTree& r) {
             l.File("a.txt", "left a", t);
             r.File("a.txt", "right a, newer", t + 60);
             l.File("sub/b.txt", "b", t);
             r.File("sub/b.txt", "b", t);
             r.File("sub/deep/c.txt", "only right", t + 2);
             l.File("sub/deep/d.txt", "only left", t + 4);
             l.File("skip.tmp", "excluded");
             r.File("skip.tmp", "excluded too");
             r.File(".hidden", "hidden", t);
             r.File("__Save__/old.txt", "saved");
             r.File("deeper/__FileSync__/x", "reserved");
             r.File("sub/.velmora-tmp-0123456789abcdef", "a copy in progress");
             r.File("read-only.txt", "ro", t);
             ::chmod(r.Path("read-only.txt").c_str(), 0444);
             r.File("script.sh", "#!/bin/sh", t);
             ::chmod(r.Path("script.sh").c_str(), 0755);
             r.Folder("empty", t + 8);
             l.Folder("empty", t + 8);
             ASSERT_EQ(::symlink("a.txt", r.Path("link").c_str()), 0);
             ASSERT_EQ(::symlink("sub", r.Path("sublink").c_str()), 0);
             ASSERT_EQ(::symlink("/nowhere", r.Path("dangling").c_str()), 0);
             r.File("it's \"quoted\" $HOME;.txt", "a name no shell reads", t);
         },
         [](TSyncTask& job) { job.ExcludeFilterr = {"*.tmp"}; }},
        {"an empty right side",
         [](TTempTree& l, TTempTree&) {
             l.File("x/y/z.txt", "z");
             l.File("w.txt", "w");
         },
         [](TSyncTask&) {}},
        {"path patterns, hidden files and size bounds",
         [](TTempTree& l, TTempTree& r) {
             for (TTempTree* side : {&l, &r}) {
                 side->File("sub/one.txt", "1");
                 side->File("sub/deep/two.txt", "22");
                 side->File("top.txt", std::string(5000, 'x'));
                 side->File(".dot", "hidden");
                 side->File("keep.c", "c");
             }
             r.File("keep.c", "changed", t + 30);
         },
         [](TSyncTask& job) {
             job.ExcludeFilterr = {"sub/*.txt"};
             job.ExcludeHiddenFile = 1;
             job.IncludeFilter.FileSizeMax = 1000;
         }},
        {"many folders, more than the connections",
         [](TTempTree& l, TTempTree& r) {
             for (int i = 0; i < 40; ++i) {
                 const std::string folder = "f" + std::to_string(i % 13) + "/g" + std::to_string(i % 5) + "/";
                 r.File(folder + "file" + std::to_string(i), std::string(static_cast<std::size_t>(i), 'r'),
                        t + i);
                 if (i % 3 == 0)
                     l.File(folder + "file" + std::to_string(i),
                            std::string(static_cast<std::size_t>(i), 'l'), t);
             }
             // More names than one SFTP answer holds.
             for (int i = 0; i < 250; ++i)
                 r.File("wide/n" + std::to_string(i), "w", t);
         },
         [](TSyncTask&) {}},
    };
    for (const TTreeCase& c : cases) {
        TTempTree left(tag + "-left");
        TTempTree right(tag + "-right");
        c.Make(left, right);
        auto job = JobFor(left.Root(), right.Root());
        c.Filter(*job);
        const std::string rows = expectSameRows(job, c.Name);
        if (c.Name == cases[0].Name) {
            for (const char* listed : {"/link code2", "/sublink code2", "/dangling code2", "/.hidden code2",
                                       "/sub/deep/c.txt code2", "/empty code0", "/script.sh code2"})
                EXPECT_NE(rows.find(listed), std::string::npos) << listed << "\n" << rows;
            for (const char* absent : {"skip.tmp", "__Save__", "__FileSync__", ".velmora-tmp-", "/sublink/"})
                EXPECT_EQ(rows.find(absent), std::string::npos) << absent << "\n" << rows;
        }
    }
}

// The trees of the sync matrix, changed on the far side.
inline void ExpectTheMatrixTreesOfTheLocalAnalysis(const std::string& tag,
                                                   const TExpectSameRows& expectSameRows) {
    for (const TMatrixCase& c : MatrixCases()) {
        TTempTree left(tag + "-left");
        TTempTree right(tag + "-right");
        MakeMatrixBase(left.Root(), right.Root());
        c.Change({right.Root(), left.Root()}); // the far side is the one that changed
        auto job = JobFor(left.Root(), right.Root());
        job->Conflicts = c.Conflicts;
        job->IsDeleteFile = c.Deletions ? 1 : 0;
        expectSameRows(job, c.Name);
    }
}

} // namespace velmora::test
