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
// are passed over. A row given a direction also gets the "will be copied" Direct image.
void SetFolderDirection(TItemNode& node, TFolderAction kind);

// A click on an image cell (ColLeftAttri, ColDirect, ColRightAttri) of a row: a folder row
// (or the root row) changes every file row below it; a file row changes itself where its code
// allows. True when a row may have changed.
bool ClickImageCell(TItemNode& row, int column);

} // namespace velmora
