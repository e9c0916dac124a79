// SPDX-License-Identifier: GPL-3.0-or-later
// The result tree in words for screen readers.
#include "syncwindow/UResultTreeWords.h"

#include "syncwindow/URowClicks.h"

namespace velmora {

// Puts a row's images and planned direction into phrases, one cell at a time. CellInWords chooses
// by column: the two side cells translate their own image, while the item and direction cells go
// through PlanInWords, which weighs row kind, image, deletion and direction in that order. An
// image without a phrase gives an empty string, which callers must expect.
QString ImageInWords(std::int32_t image) {
    switch (image) {
    case ImgMoveRight:
        return QStringLiteral("copy to the right");
    case ImgCanMoveRight:
        return QStringLiteral("can copy to the right");
    case ImgMoveLeft:
        return QStringLiteral("copy to the left");
    case ImgCanMoveLeft:
        return QStringLiteral("can copy to the left");
    case ImgSame:
        return QStringLiteral("the same content");
    case ImgDontMove:
        return QStringLiteral("do not copy");
    case ImgCantMove:
        return QStringLiteral("cannot copy");
    case ImgCanMove:
        return QStringLiteral("can copy either way");
    case ImgFolderLeft:
        return QStringLiteral("copy the folder to the left");
    case ImgFolderRight:
        return QStringLiteral("copy the folder to the right");
    case ImgQuestion:
        return QStringLiteral("unknown");
    case ImgWarning:
        return QStringLiteral("warning");
    case ImgConflict:
        return QStringLiteral("conflict: changed on both sides");
    case ImgDeleteHere:
        return QStringLiteral("delete on this side");
    case ImgMoveHere:
        return QStringLiteral("move on this side");
    default:
        return QString();
    }
}

QString PlanInWords(const TItemData& row) {
    // A folder's Direction is not consulted; its image alone decides, and the plan is empty if
    // that image has no phrase.
    if (row.Kind == FolderRow)
        return ImageInWords(row.DirectionImage);
    // These images overrule Direction: with ImgDontMove the row reads "do not copy" even if
    // Direction is LeftToRight.
    switch (row.DirectionImage) {
    case ImgSame:
    case ImgDontMove:
    case ImgCantMove:
        return ImageInWords(row.DirectionImage);
    default:
        break;
    }
    // Tested before the plain directions, because a deletion row would otherwise read as a copy:
    // RightToLeft here means a deletion on the left.
    if (IsDeletionRow(row))
        return row.Direction == RightToLeft ? QStringLiteral("delete on the left, into __Save__")
                                            : QStringLiteral("delete on the right, into __Save__");
    if (row.Direction == LeftToRight)
        return QStringLiteral("copy left to right");
    if (row.Direction == RightToLeft)
        return QStringLiteral("copy right to left");
    return QStringLiteral("do not copy");
}

QString CellInWords(const TItemData& row, int column, const QString& shown) {
    switch (column) {
    case ColItem: {
        const QString plan = PlanInWords(row);
        // Only a folder row's plan can be empty; the test then keeps a dangling comma off the
        // text.
        return plan.isEmpty() ? shown : shown + QStringLiteral(", ") + plan;
    }
    case ColLeftAttri:
        return ImageInWords(row.LeftImage);
    case ColDirect:
        return PlanInWords(row);
    case ColRightAttri:
        return ImageInWords(row.RightImage);
    default:
        return shown;
    }
}

} // namespace velmora
