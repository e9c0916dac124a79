// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of the on-screen result tree (TItemData, TItemNode), their codes, directions and images.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/UFileIdentity.h"

namespace velmora {

// Comparison codes of a row. 0 to 4 come from the two times alone; the others from each side
// compared with the record of the last run (or, without one, equal times and different sizes).
enum TCompareCode : std::int32_t {
    Same = 0,
    LeftOnly = 1,
    RightOnly = 2,
    RightNewer = 3,
    LeftNewer = 4,
    Conflict = 5,       // both sides changed (or one changed, one gone), or no telling which is newer
    DeletedOnLeft = 6,  // gone from the left since the last run, deletions not carried over
    DeletedOnRight = 7, //   (the default copies it back)
    DeleteOnLeft = 8,   // gone from the right: the left's copy is to go into the left's "__Save__"
    DeleteOnRight = 9,
    Untouched = 10, // shown, nothing done: a one-way job's receiving side changed; a file the
                    // filter or an unreadable folder hid on a side
    LastCode = Untouched
};

// Whether a code is one of the record's (nothing the packed times alone say).
inline bool IsRecordCode(std::int32_t code) {
    return code >= Conflict && code <= LastCode;
}

// A row's choice made by the job's settings, kept in a byte of the comparison row.
enum TRowChoice : std::uint8_t {
    ChoiceWinnerMask = 3,    // a TDirection: the direction a conflict's chosen winner copies
    ChoiceSaveReplaced = 4,  // the version replaced goes into "__Save__" whatever the job says
    ChoiceKeepBoth = 8,      // "Keep both": the loser is also copied beside the winner
    ChoiceContentCheck = 16, // equal sizes, different times: identical bytes would make it in step
    // A move on one side carried over as one rename on the other (deletions on): the row of the
    // path that appeared (its copy is that rename), and the row of the path that vanished (its
    // deletion is done by the rename).
    ChoiceMoveTarget = 32,
    ChoiceMoveSource = 64,
    // An empty folder made or removed on one side since the last run: a row of its own, acted on
    // like a file row (made, or removed while still empty, on the other side).
    ChoiceEmptyFolder = 128
};

// Planned action of a file row; a job's SyncDirection takes the same values (NoCopy: two-way).
enum TDirection : std::int32_t { NoCopy = 0, RightToLeft = 1, LeftToRight = 2 };

// A side of a job, as the events and the messages number it.
enum TSide : std::int32_t { LeftSide = 1, RightSide = 2 };

// Kind of a row of the result tree.
enum TRowKind : std::int32_t { FileRow = 0, FolderRow = 1 };

// Indices into the state image list (16 x 16). For every even index from 6 to 30 the odd
// index just below it is the same picture highlighted.
enum TStateImage : std::int32_t {
    ImgEmpty = 0,
    ImgQuestion = 1,
    ImgWarning = 2,
    ImgFolder = 3,
    ImgDocument = 4,
    ImgCanMove = 6,
    ImgMoveRight = 8,
    ImgCanMoveRight = 10,
    ImgMoveLeft = 12,
    ImgCanMoveLeft = 14,
    ImgSame = 16,
    ImgDontMove = 18,
    ImgCantMove = 20,
    ImgFolderRight = 22,
    ImgFolderLeft = 24,
    ImgConflict = 26,   // changed on both sides: the Direct cell of a conflict
    ImgDeleteHere = 28, // this side's copy goes into its "__Save__"
    ImgMoveHere = 30,   // moved on the other side: moved here too, with one rename
    ImgFirstTypeIcon = 31
};

// The record of one row of the on-screen result tree.
struct TItemData {
    std::int32_t Kind = FileRow; // FolderRow for a folder row and the root row
    std::int32_t Code = 0;
    std::string Name;
    std::int32_t RightTime = 0;
    std::uint32_t RightAttr = 0;
    std::int64_t RightSize = 0;
    std::string RightPath;
    std::int32_t LeftChanges = 0;
    std::int64_t LeftSize = 0;
    std::int32_t LeftTime = 0;
    std::uint32_t LeftAttr = 0;
    std::string LeftPath;
    std::int32_t RightChanges = 0;
    std::int32_t IconIndex = 0;
    std::int32_t Direction = 0;
    std::int32_t LeftImage = 0;
    std::int32_t RightImage = 0;
    std::int32_t DirectionImage = 0;
    std::int32_t HoverCell = 0; // 1 "L attri", 2 "Direct", 3 "R attri"
    // Each side's file as the analysis saw it, so that a copy never replaces a newer version.
    TFileIdentity LeftIdentity;
    TFileIdentity RightIdentity;
    std::uint64_t LeftInode = 0; // for the record of the last run
    std::uint64_t RightInode = 0;
    // The job's settings' choice for the row (TRowChoice); the default action follows it.
    std::uint8_t Choice = 0;
    // ChoiceMoveTarget: the other side's file that the rename moves here, as the analysis saw it.
    std::string MoveFrom;
    TFileIdentity MoveFromIdentity;
};

inline bool IsFolderRow(const TItemData& row) {
    return row.Kind == FolderRow;
}

// Sets Direction and the three images of a file row to the default action of its code (and, for
// a conflict, of the winner in its Choice).
void ApplyDefaultAction(TItemData& row);

// Whether a file row's planned action moves a side's file into its "__Save__": a record row whose
// Direction points from the side the file is gone from to the side that still has it.
bool IsDeletionRow(const TItemData& row);

// A node of the result tree: one row and the rows below it, owned.
struct TItemNode {
    TItemData data;
    TItemNode* parent = nullptr;
    std::vector<std::unique_ptr<TItemNode>> children;

    TItemNode* AddChild() {
        children.push_back(std::make_unique<TItemNode>());
        children.back()->parent = this;
        return children.back().get();
    }
};

// Calls `visit` with every file row below `root`, a TItemNode or a const one; folder rows are
// walked, not visited.
template <typename Node, typename Visit> void ForEachFileRow(Node& root, Visit&& visit) {
    std::vector<Node*> folders{&root};
    while (!folders.empty()) {
        Node* folder = folders.back();
        folders.pop_back();
        for (const auto& child : folder->children) {
            if (IsFolderRow(child->data))
                folders.push_back(child.get());
            else
                visit(*child);
        }
    }
}

// Which side's change count a file row of `code` adds to, as the analysis counts them: 0 the
// left, 1 the right, -1 neither.
int ChangeSideOf(std::int32_t code);

} // namespace velmora
