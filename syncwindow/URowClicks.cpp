// SPDX-License-Identifier: GPL-3.0-or-later
// What a click on an image cell of the result tree does to the planned copies.
#include "syncwindow/URowClicks.h"

namespace velmora {

namespace {

bool Present(std::int32_t time) {
    // Packed times from 2044 on are negative as signed values and exist too.
    return time > 2000 || time < -1;
}

bool IsGoneFromASide(std::int32_t code) {
    return code == DeletedOnLeft || code == DeletedOnRight || code == DeleteOnLeft || code == DeleteOnRight;
}

// A row gone from one side: copied back to that side, or the other side's copy deleted.
bool SetGoneRowDirection(TItemData& d, std::int32_t direction, bool mayDelete) {
    TItemData next = d;
    next.Direction = direction;
    const bool deletes = IsDeletionRow(next);
    const bool deletionsOn = d.Code == DeleteOnLeft || d.Code == DeleteOnRight;
    if (deletes && !deletionsOn && !mayDelete)
        return false;
    const bool toLeft = direction == RightToLeft;
    if (deletes) {
        (toLeft ? d.LeftImage : d.RightImage) = ImgDeleteHere;
        (toLeft ? d.RightImage : d.LeftImage) = ImgCantMove;
    } else {
        (toLeft ? d.LeftImage : d.RightImage) = toLeft ? ImgMoveLeft : ImgMoveRight;
        (toLeft ? d.RightImage : d.LeftImage) = ImgCantMove;
    }
    d.Direction = direction;
    d.DirectionImage = ImgCanMove;
    return true;
}

void CopyToLeft(TItemData& d) {
    if (d.Code == LeftOnly)
        return; // nothing on the right to copy
    d.LeftImage = ImgMoveLeft;
    d.Direction = RightToLeft;
    if (d.Code != RightOnly)
        d.RightImage = ImgCanMoveRight;
    d.DirectionImage = d.Code == Conflict ? ImgConflict : ImgCanMove; // never "Don't Move"
}

void CopyToRight(TItemData& d) {
    if (d.Code == RightOnly)
        return;
    d.RightImage = ImgMoveRight;
    d.Direction = LeftToRight;
    if (d.Code != LeftOnly)
        d.LeftImage = ImgCanMoveLeft;
    d.DirectionImage = d.Code == Conflict ? ImgConflict : ImgCanMove;
}

void SwitchCopy(TItemData& d) {
    if (d.Direction == RightToLeft || d.Direction == LeftToRight) {
        d.Direction = NoCopy;
        if (d.Code == Conflict) {
            // Left undecided, as "Don't move" leaves it.
            d.LeftImage = ImgQuestion;
            d.RightImage = ImgQuestion;
            d.DirectionImage = ImgConflict;
            return;
        }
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
        SetRowDirection(d, RightToLeft, false);
        break;
    case ToRight:
        SetRowDirection(d, LeftToRight, false);
        break;
    case SwitchOnOff:
        SwitchCopy(d);
        break;
    }
}

} // namespace

bool LeftPresent(const TItemData& row) {
    return Present(row.LeftTime);
}

bool RightPresent(const TItemData& row) {
    return Present(row.RightTime);
}

bool SetRowDirection(TItemData& d, std::int32_t direction, bool mayDelete) {
    if (d.Code == Same || d.Code == Untouched)
        return false;
    if (IsGoneFromASide(d.Code))
        return SetGoneRowDirection(d, direction, mayDelete);
    const bool toLeft = direction == RightToLeft;
    if (d.Code == Conflict) {
        // The version copied must be there (a conflict may be a deletion against a change).
        if (!(toLeft ? RightPresent(d) : LeftPresent(d)))
            return false;
    } else if ((toLeft && d.Code == LeftOnly) || (!toLeft && d.Code == RightOnly)) {
        return false;
    }
    if (toLeft)
        CopyToLeft(d);
    else
        CopyToRight(d);
    return true;
}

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
    TItemData& d = row.data;
    if (d.Code == Same)
        return false;
    if (kind == SwitchOnOff) {
        SwitchCopy(d);
        return true;
    }
    if (d.Code == Conflict) // a side's cell keeps that side's version
        return SetRowDirection(d, kind == ToLeft ? LeftToRight : RightToLeft, false);
    return SetRowDirection(d, kind == ToLeft ? RightToLeft : LeftToRight, true);
}

} // namespace velmora
