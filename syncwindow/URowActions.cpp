// SPDX-License-Identifier: GPL-3.0-or-later
// The Action menu's commands on a row of the result tree.
#include "syncwindow/URowActions.h"

#include "syncwindow/URowClicks.h"

namespace velmora {
namespace {

bool IsFolderOrRoot(const TItemNode& row) {
    return IsFolderRow(row.data) || row.parent == nullptr;
}

bool TurnOff(TItemNode& row) {
    if (IsFolderOrRoot(row)) {
        bool changed = false;
        for (auto& child : row.children)
            changed = TurnOff(*child) || changed;
        return changed;
    }
    if (row.data.Direction == NoCopy)
        return false;
    return ClickImageCell(row, ColDirect);
}

} // namespace

bool ApplyRowCommand(TItemNode& row, TRowCommand command) {
    switch (command) {
    case TRowCommand::DoNotCopy:
        return TurnOff(row);
    case TRowCommand::CopyLeftToRight:
        if (IsFolderOrRoot(row)) {
            SetFolderDirection(row, ToRight);
            return true;
        }
        // By direction, never by cell: on a conflict, a side's cell picks that side's version.
        return SetRowDirection(row.data, LeftToRight, true);
    case TRowCommand::CopyRightToLeft:
        if (IsFolderOrRoot(row)) {
            SetFolderDirection(row, ToLeft);
            return true;
        }
        return SetRowDirection(row.data, RightToLeft, true);
    }
    return false;
}

} // namespace velmora
