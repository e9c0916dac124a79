// SPDX-License-Identifier: GPL-3.0-or-later
// The table of what a two-way run with the record of the last run does with each kind of change,
// shared by the engine's test and velmora-cli's, and the listing both compare trees with.
#pragma once
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/common/TempTree.h"

namespace velmora::test {

// Both sides before the change: in step, and remembered by a first run.
//   f.txt "base", keep.txt "keep", d/g.txt "g", the empty folder e.
inline void MakeMatrixBase(const std::string& left, const std::string& right) {
    for (const std::string& root : {left, right}) {
        TTempTree::Write(root + "/f.txt", "base");
        TTempTree::Write(root + "/keep.txt", "keep");
        TTempTree::Write(root + "/d/g.txt", "g");
        TTempTree::MakeFolder(root + "/e");
    }
}

// The side a case changes ("this") and the other one, as full paths of their roots.
struct TMatrixSides {
    std::string This;
    std::string Other;
};

constexpr std::time_t kMatrixBase = TTempTree::kDefaultTime;

struct TMatrixCase {
    const char* Name;
    bool Deletions; // "Propagete Deletions" / --propagate-deletions
    int Conflicts;  // "Automatically resolve conflicts": 0 skip, 1 newer, 2 left, 3 right, 4 keep both
    void (*Change)(const TMatrixSides&);
    // Each tree afterwards (MatrixListing: "__Save__" left out) and each side's "__Save__".
    const char* ThisTree;
    const char* OtherTree;
    const char* ThisSave;
    const char* OtherSave;
    // A path the other side holds afterwards that must be the file it held as "f.txt" before (a
    // move carried over as one rename, no copy); null: none.
    const char* RenamedOnOther;
    // Whether the next run finds nothing to do.
    bool Settled;
};

inline void Remove(const std::string& path) {
    ::unlink(path.c_str());
}

// The cases; the right side's are the same with the sides swapped. Edits on this side are newer.
inline const std::vector<TMatrixCase>& MatrixCases() {
    using S = TMatrixSides;
    static const std::vector<TMatrixCase> cases = {
        {"created", true, 0,
         [](const S& s) { TTempTree::Write(s.This + "/new.txt", "new", kMatrixBase + 60); },
         "d/ d/g.txt=g e/ f.txt=base keep.txt=keep new.txt=new",
         "d/ d/g.txt=g e/ f.txt=base keep.txt=keep new.txt=new", "", "", nullptr, true},
        {"edited", true, 0,
         [](const S& s) { TTempTree::Write(s.This + "/f.txt", "edited", kMatrixBase - 3600); },
         "d/ d/g.txt=g e/ f.txt=edited keep.txt=keep", "d/ d/g.txt=g e/ f.txt=edited keep.txt=keep", "", "",
         nullptr, true},
        {"deleted, deletions on", true, 0, [](const S& s) { Remove(s.This + "/f.txt"); },
         "d/ d/g.txt=g e/ keep.txt=keep", "d/ d/g.txt=g e/ keep.txt=keep", "", "f.txt=base", nullptr, true},
        {"deleted, deletions off", false, 0, [](const S& s) { Remove(s.This + "/f.txt"); },
         "d/ d/g.txt=g e/ f.txt=base keep.txt=keep", "d/ d/g.txt=g e/ f.txt=base keep.txt=keep", "", "",
         nullptr, true},
        {"edited vs deleted, deletions on", true, 0,
         [](const S& s) {
             TTempTree::Write(s.This + "/f.txt", "edited", kMatrixBase + 60);
             Remove(s.Other + "/f.txt");
         },
         "d/ d/g.txt=g e/ f.txt=edited keep.txt=keep", "d/ d/g.txt=g e/ f.txt=edited keep.txt=keep", "", "",
         nullptr, true},
        {"edited vs deleted, deletions off", false, 0,
         [](const S& s) {
             TTempTree::Write(s.This + "/f.txt", "edited", kMatrixBase + 60);
             Remove(s.Other + "/f.txt");
         },
         "d/ d/g.txt=g e/ f.txt=edited keep.txt=keep", "d/ d/g.txt=g e/ f.txt=edited keep.txt=keep", "", "",
         nullptr, true},
        {"both edited, skip", true, 0,
         [](const S& s) {
             TTempTree::Write(s.This + "/f.txt", "this edit", kMatrixBase + 120);
             TTempTree::Write(s.Other + "/f.txt", "other's edit", kMatrixBase + 60);
         },
         "d/ d/g.txt=g e/ f.txt=this edit keep.txt=keep", "d/ d/g.txt=g e/ f.txt=other's edit keep.txt=keep",
         "", "", nullptr, false},
        {"both edited, newer wins", true, 1,
         [](const S& s) {
             TTempTree::Write(s.This + "/f.txt", "this edit", kMatrixBase + 120);
             TTempTree::Write(s.Other + "/f.txt", "other's edit", kMatrixBase + 60);
         },
         "d/ d/g.txt=g e/ f.txt=this edit keep.txt=keep", "d/ d/g.txt=g e/ f.txt=this edit keep.txt=keep", "",
         "f.txt=other's edit", nullptr, true},
        {"both edited, keep both", true, 4,
         [](const S& s) {
             TTempTree::Write(s.This + "/f.txt", "this edit", kMatrixBase + 120);
             TTempTree::Write(s.Other + "/f.txt", "other's edit", kMatrixBase + 60);
         },
         "d/ d/g.txt=g e/ f.conflict-*.txt=other's edit f.txt=this edit keep.txt=keep",
         "d/ d/g.txt=g e/ f.conflict-*.txt=other's edit f.txt=this edit keep.txt=keep", "",
         "f.txt=other's edit", nullptr, true},
        {"both edited alike, other times", true, 0,
         [](const S& s) {
             TTempTree::Write(s.This + "/f.txt", "alike", kMatrixBase + 120);
             TTempTree::Write(s.Other + "/f.txt", "alike", kMatrixBase + 60);
         },
         "d/ d/g.txt=g e/ f.txt=alike keep.txt=keep", "d/ d/g.txt=g e/ f.txt=alike keep.txt=keep", "", "",
         nullptr, true},
        {"moved, deletions on", true, 0,
         [](const S& s) { ::rename((s.This + "/f.txt").c_str(), (s.This + "/d/moved.txt").c_str()); },
         "d/ d/g.txt=g d/moved.txt=base e/ keep.txt=keep", "d/ d/g.txt=g d/moved.txt=base e/ keep.txt=keep",
         "", "", "d/moved.txt", true},
        {"moved, deletions off", false, 0,
         [](const S& s) { ::rename((s.This + "/f.txt").c_str(), (s.This + "/d/moved.txt").c_str()); },
         "d/ d/g.txt=g d/moved.txt=base e/ f.txt=base keep.txt=keep",
         "d/ d/g.txt=g d/moved.txt=base e/ f.txt=base keep.txt=keep", "", "", nullptr, true},
        {"moved and edited, deletions on", true, 0,
         [](const S& s) {
             ::rename((s.This + "/f.txt").c_str(), (s.This + "/moved.txt").c_str());
             TTempTree::Write(s.This + "/moved.txt", "edited", kMatrixBase + 60);
         },
         "d/ d/g.txt=g e/ keep.txt=keep moved.txt=edited", "d/ d/g.txt=g e/ keep.txt=keep moved.txt=edited",
         "", "f.txt=base", nullptr, true},
        {"folder created, deletions on", true, 0,
         [](const S& s) { TTempTree::MakeFolder(s.This + "/made/deep"); },
         "d/ d/g.txt=g e/ f.txt=base keep.txt=keep made/ made/deep/",
         "d/ d/g.txt=g e/ f.txt=base keep.txt=keep made/ made/deep/", "", "", nullptr, true},
        {"folder created, deletions off", false, 0,
         [](const S& s) { TTempTree::MakeFolder(s.This + "/made"); },
         "d/ d/g.txt=g e/ f.txt=base keep.txt=keep made/", "d/ d/g.txt=g e/ f.txt=base keep.txt=keep", "", "",
         nullptr, true},
        {"folder deleted, deletions on", true, 0, [](const S& s) { ::rmdir((s.This + "/e").c_str()); },
         "d/ d/g.txt=g f.txt=base keep.txt=keep", "d/ d/g.txt=g f.txt=base keep.txt=keep", "", "", nullptr,
         true},
        {"folder with its files deleted, deletions on", true, 0,
         [](const S& s) {
             Remove(s.This + "/d/g.txt");
             ::rmdir((s.This + "/d").c_str());
         },
         "e/ f.txt=base keep.txt=keep", "e/ f.txt=base keep.txt=keep", "", "d/ d/g.txt=g", nullptr, true},
        {"folder renamed, deletions on", true, 0,
         [](const S& s) { ::rename((s.This + "/d").c_str(), (s.This + "/renamed").c_str()); },
         "e/ f.txt=base keep.txt=keep renamed/ renamed/g.txt=g",
         "e/ f.txt=base keep.txt=keep renamed/ renamed/g.txt=g", "", "", nullptr, true},
        {"folder deleted, deletions off", false, 0, [](const S& s) { ::rmdir((s.This + "/e").c_str()); },
         "d/ d/g.txt=g e/ f.txt=base keep.txt=keep", "d/ d/g.txt=g e/ f.txt=base keep.txt=keep", "", "",
         nullptr, true},
    };
    return cases;
}

// A tree as "path=bytes" for files and "path/" for folders, sorted, joined by blanks; the stamp
// of a conflict copy's name is "*". "__Save__" is left out; MatrixListing(root + "/__Save__")
// lists it ("" when there is none).
inline std::string MatrixListing(const std::string& root) {
    namespace fs = std::filesystem;
    std::vector<std::string> items;
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return "";
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string relative = fs::relative(it->path(), root).string();
        if (relative == "__Save__") {
            it.disable_recursion_pending();
            continue;
        }
        const std::string tag = ".conflict-";
        if (const auto at = relative.find(tag);
            at != std::string::npos && relative.size() >= at + tag.size() + 15)
            relative.replace(at + tag.size(), 15, "*");
        if (it->is_directory())
            items.push_back(relative + "/");
        else
            items.push_back(relative + "=" + TTempTree::Read(it->path().string()));
    }
    std::sort(items.begin(), items.end());
    std::string joined;
    for (const std::string& item : items)
        joined += (joined.empty() ? "" : " ") + item;
    return joined;
}

// The inode of a path (0 when it is missing).
inline ino_t MatrixInode(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

} // namespace velmora::test
