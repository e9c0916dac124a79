// SPDX-License-Identifier: GPL-3.0-or-later
// What a click on an image cell of the result tree does to the planned copies.
#include "syncwindow/URowClicks.h"

namespace velmora {

namespace {

void CopyToLeft(TItemData& d) {
    if (d.Code == LeftOnly)
        return; // nothing on the right to copy
    d.LeftImage = ImgMoveLeft;
    d.Direction = RightToLeft;
    if (d.Code != RightOnly)
        d.RightImage = ImgCanMoveRight;
    d.DirectionImage = ImgCanMove; // a row that will be copied never shows "Don't Move"
}

void CopyToRight(TItemData& d) {
    if (d.Code == RightOnly)
        return;
    d.RightImage = ImgMoveRight;
    d.Direction = LeftToRight;
    if (d.Code != LeftOnly)
        d.LeftImage = ImgCanMoveLeft;
    d.DirectionImage = ImgCanMove;
}

void SwitchCopy(TItemData& d) {
    if (d.Direction == RightToLeft || d.Direction == LeftToRight) {
        d.Direction = NoCopy;
        d.LeftImage = ImgEmpty;
        d.RightImage = ImgEmpty;
        d.DirectionImage = ImgDontMove;
    } else if (d.Direction == NoCopy) {
        ApplyDefaultAction(d);
    }
}

void Apply(TItemData& d, TFolderAction kind) {
    switch (kind) {
    case ToLeft:
        CopyToLeft(d);
        break;
    case ToRight:
        CopyToRight(d);
        break;
    case SwitchOnOff:
        SwitchCopy(d);
        break;
    }
}

} // namespace

void SetFolderDirection(TItemNode& node, TFolderAction kind) {
    for (auto& child : node.children) {
        if (child->data.Kind == 1)
            SetFolderDirection(*child, kind);
        else if (child->data.Code != Same)
            Apply(child->data, kind);
    }
}

bool ClickImageCell(TItemNode& row, int column) {
    TFolderAction kind;
    switch (column) {
    case ColLeftAttri:
        kind = ToLeft;
        break;
    case ColDirect:
        kind = SwitchOnOff;
        break;
    case ColRightAttri:
        kind = ToRight;
        break;
    default:
        return false;
    }
    if (row.data.Kind == 1) {
        SetFolderDirection(row, kind);
        return true;
    }
    if (row.data.Code == Same)
        return false;
    if ((kind == ToLeft && row.data.Code == LeftOnly) || (kind == ToRight && row.data.Code == RightOnly))
        return false;
    Apply(row.data, kind);
    return true;
}

} // namespace velmora
