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
    };
    if (row.Code < Same || row.Code > LeftNewer)
        return;
    const Action& a = kDefaults[row.Code];
    row.Direction = a.direction;
    row.LeftImage = a.left;
    row.RightImage = a.right;
    row.DirectionImage = a.direct;
}

} // namespace velmora
