// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a click on an image cell of the result tree does to the planned copies (free of Qt).
#include "engine/UItemData.h"

namespace velmora {

// The image cells of the result tree.
enum TResultColumn : int {
    ColItem = 0,
    ColLeftDate = 1,
    ColLeftSize = 2,
    ColRightToLeftCount = 3,
    ColLeftAttri = 4,  // "L attri": copy to the left
    ColDirect = 5,     // "Direct": switch the copy off or back on
    ColRightAttri = 6, // "R attri": copy to the right
    ColLeftToRightCount = 7,
    ColRightDate = 8,
    ColRightSize = 9
};

// What SetFolderDirection applies to every file row below a folder.
enum TFolderAction : int { ToLeft = 1, SwitchOnOff = 2, ToRight = 3 };

// Applies a change of action to every file row below `node`, depth first; rows with code 0
// are passed over. A row given a direction also gets the "will be copied" Direct image. A conflict
// takes the version of the side the direction copies from; a row gone from a side since the last
// run is copied back or, where deletions are carried over, deleted as the direction says, but a
// folder never turns into a deletion a row that deletions off would copy back.
void SetFolderDirection(TItemNode& node, TFolderAction kind);

// Gives a file row a direction (RightToLeft or LeftToRight) where its code allows: false when
// it does not (nothing on the side to copy from, code 0). `mayDelete`: a row gone from a side may
// be given the direction that moves the other side's copy into its "__Save__" whatever the job's
// deletions say (the user chose it on that row).
bool SetRowDirection(TItemData& row, std::int32_t direction, bool mayDelete);

// A click on an image cell (ColLeftAttri, ColDirect, ColRightAttri) of a row: a folder row
// (or the root row) changes every file row below it; a file row changes itself where its code
// allows. On a conflict, a side's cell keeps that side's version (it is copied over the other);
// on a row gone from one side, the other side's cell deletes its copy (into "__Save__") and the
// cell of the side it is gone from copies it back. True when a row may have changed.
bool ClickImageCell(TItemNode& row, int column);

// Whether a side of a file row has a file (an absent side holds the time -1).
bool LeftPresent(const TItemData& row);
bool RightPresent(const TItemData& row);

} // namespace velmora
