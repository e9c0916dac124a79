// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Action menu's commands on a row of the result tree, as clicks on its image cells (free of Qt).
#include "engine/UItemData.h"

namespace velmora {

enum class TRowCommand { DoNotCopy, CopyLeftToRight, CopyRightToLeft };

// " Do not copy" turns a file row's copy off as a click on its "Direct" cell does, but never on:
// a row already off stays off. " Copy Left to Right" and " Copy Right to Left" act as a click on
// "R attri" and "L attri". A folder row (or the root row) does this to every file row below it.
// True when a row may have changed.
bool ApplyRowCommand(TItemNode& row, TRowCommand command);

} // namespace velmora
