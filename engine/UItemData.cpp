// SPDX-License-Identifier: GPL-3.0-or-later
// The default action (direction and images) of a file row's comparison code.
#include "engine/UItemData.h"

namespace velmora {

void ApplyDefaultAction(TItemData& row) {
    struct Action {
        std::int32_t direction, left, right, direct;
    };
    static constexpr Action kDefaults[] = {
        {NoCopy, ImgEmpty, ImgEmpty, ImgSame},                   // Same
        {LeftToRight, ImgCantMove, ImgMoveRight, ImgCanMove},    // LeftOnly
        {RightToLeft, ImgMoveLeft, ImgCantMove, ImgCanMove},     // RightOnly
        {RightToLeft, ImgMoveLeft, ImgCanMoveRight, ImgCanMove}, // RightNewer
        {LeftToRight, ImgCanMoveLeft, ImgMoveRight, ImgCanMove}, // LeftNewer
        {NoCopy, ImgQuestion, ImgQuestion, ImgConflict},         // Conflict, "Don't move"
        {RightToLeft, ImgMoveLeft, ImgCantMove, ImgCanMove},     // DeletedOnLeft: copied back
        {LeftToRight, ImgCantMove, ImgMoveRight, ImgCanMove},    // DeletedOnRight
        {RightToLeft, ImgDeleteHere, ImgCantMove, ImgCanMove},   // DeleteOnLeft
        {LeftToRight, ImgCantMove, ImgDeleteHere, ImgCanMove},   // DeleteOnRight
        {NoCopy, ImgEmpty, ImgEmpty, ImgDontMove},               // Untouched
    };
    if (row.Code < Same || row.Code > LastCode)
        return;
    const Action& a = kDefaults[row.Code];
    if (row.Code == Conflict) {
        // The winner's side copies over the other, as a newer file would; the warning stays.
        const std::int32_t winner = row.Choice & ChoiceWinnerMask;
        const Action& w = winner == LeftToRight   ? kDefaults[LeftNewer]
                          : winner == RightToLeft ? kDefaults[RightNewer]
                                                  : a;
        row.Direction = w.direction;
        row.LeftImage = w.left;
        row.RightImage = w.right;
        row.DirectionImage = ImgConflict;
        return;
    }
    row.Direction = a.direction;
    row.LeftImage = a.left;
    row.RightImage = a.right;
    row.DirectionImage = a.direct;
    // The new path of a move: the receiving side gets it by one rename, not a copy.
    if (row.Choice & ChoiceMoveTarget) {
        if (a.direction == LeftToRight)
            row.RightImage = ImgMoveHere;
        else if (a.direction == RightToLeft)
            row.LeftImage = ImgMoveHere;
    }
}

bool IsDeletionRow(const TItemData& row) {
    if (row.Kind != FileRow)
        return false;
    switch (row.Code) {
    case DeleteOnLeft:   // gone from the right
    case DeletedOnRight: //   (deletions off: the user chose to delete after all)
        return row.Direction == RightToLeft;
    case DeleteOnRight:
    case DeletedOnLeft:
        return row.Direction == LeftToRight;
    default:
        return false;
    }
}

int ChangeSideOf(std::int32_t code) {
    switch (code) {
    case LeftOnly:
    case RightNewer:
    case Conflict:
    case DeletedOnLeft:
    case DeleteOnLeft:
        return 0;
    case RightOnly:
    case LeftNewer:
    case DeletedOnRight:
    case DeleteOnRight:
    case Untouched:
        return 1;
    default:
        return -1;
    }
}

} // namespace velmora
