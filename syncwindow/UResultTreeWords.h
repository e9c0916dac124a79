// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader hears of a result tree cell: its text, and the pictures' meaning in words.
#pragma once
#include <QString>

#include "engine/UItemData.h"

namespace velmora {

// The row's plan in words: "copy left to right", "copy right to left", "do not copy", "the same
// content", "cannot copy", "can copy either way".
QString PlanInWords(const TItemData& row);

// The meaning of a state image of the L attri, Direct and R attri cells; empty for no picture.
QString ImageInWords(std::int32_t image);

// The accessible text of a cell: the shown text, the Item cell with the row's plan, the picture
// cells in words.
QString CellInWords(const TItemData& row, int column, const QString& shown);

} // namespace velmora
