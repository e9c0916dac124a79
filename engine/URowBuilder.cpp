// SPDX-License-Identifier: GPL-3.0-or-later
// Row building: which rows a view and a one-way job keep, and how each row is filled.
#include "engine/URowBuilder.h"

namespace velmora {
namespace {

bool KeptByDirection(std::int32_t code, std::int32_t syncDirection) {
    switch (syncDirection) {
    case LeftToRight:
        return code == Same || code == LeftOnly || code == LeftNewer || code == Conflict ||
               code == DeletedOnRight || code == DeleteOnRight;
    case RightToLeft:
        return code == Same || code == RightOnly || code == RightNewer || code == Conflict ||
               code == DeletedOnLeft || code == DeleteOnLeft;
    default:
        return true;
    }
}

bool IsOneWay(std::int32_t syncDirection) {
    return syncDirection == RightToLeft || syncDirection == LeftToRight;
}

void FillFileRow(TItemData& d, const TFileAttri& c, const TRowBuildOptions& options) {
    d.Kind = FileRow;
    d.Name = c.RowName();
    d.IconIndex = (c.Choice & ChoiceEmptyFolder) ? ImgFolder
                  : options.FileTypeIcon         ? options.FileTypeIcon(d.Name)
                                                 : ImgDocument;
    d.Code = c.Code;
    d.LeftSize = c.LeftSize();
    d.LeftTime = c.LeftTime();
    d.LeftAttr = c.LeftAttr();
    d.LeftPath = c.LeftPath();
    d.RightSize = c.RightSize();
    d.RightTime = c.RightTime();
    d.RightAttr = c.RightAttr();
    d.RightPath = c.RightPath();
    d.LeftIdentity = c.LeftIdentity();
    d.RightIdentity = c.RightIdentity();
    d.Choice = c.Choice;
    d.LeftInode = c.LeftNode ? c.LeftNode->Inode : 0;
    d.RightInode = c.RightNode ? c.RightNode->Inode : 0;
    if ((c.Choice & ChoiceMoveTarget) && c.Parent) {
        // Appeared on one side: the rename moves the other side's copy of the vanished path.
        const bool onLeft = c.LeftNode != nullptr;
        d.MoveFrom = onLeft ? c.Parent->RightPath() : c.Parent->LeftPath();
        d.MoveFromIdentity = onLeft ? c.Parent->RightIdentity() : c.Parent->LeftIdentity();
    }
    ApplyDefaultAction(d);
}

void FillFolderRow(TItemData& d, const TFileAttri& c) {
    d.Kind = FolderRow;
    d.Name = c.RowName();
    d.IconIndex = ImgFolder;
    d.LeftChanges = c.LeftChanges;
    d.RightChanges = c.RightChanges;
    d.LeftImage = ImgFolderLeft;
    d.RightImage = ImgFolderRight;
    d.DirectionImage = ImgCanMove;
}

} // namespace

void ResetTree(TItemNode& root, const TSyncTask& job) {
    root.children.clear();
    root.data = TItemData{};
    root.data.Kind = FolderRow;
    root.data.Name = job.SyncName;
    root.data.IconIndex = ImgCanMove;
    root.data.LeftImage = ImgFolderLeft;
    root.data.RightImage = ImgFolderRight;
    root.data.DirectionImage = ImgCanMove;
}

namespace {

// Whether the view keeps a file row of that comparison row.
bool KeepsFile(const TFileAttri& c, const TRowBuildOptions& options) {
    return c.Code > options.View &&
           (!IsOneWay(options.SyncDirection) || KeptByDirection(c.Code, options.SyncDirection));
}

// Whether the view looks into a folder (a one-way job then drops it when nothing below is kept).
bool EntersFolder(const TFileAttri& c, const TRowBuildOptions& options) {
    return options.View == ViewAll ? c.FileCount != 0 : c.LeftChanges + c.RightChanges != 0;
}

} // namespace

std::int32_t BuildRows(TItemNode& node, const TFileAttri& result, const TRowBuildOptions& options) {
    const bool oneWay = IsOneWay(options.SyncDirection);
    std::int32_t fileRows = 0;
    for (const TFileAttri& c : result.Children) {
        if (options.Cancelled && options.Cancelled->load(std::memory_order_relaxed))
            break;
        if (!c.RowIsFolder || (c.Choice & ChoiceEmptyFolder)) {
            if (!KeepsFile(c, options))
                continue;
            FillFileRow(node.AddChild()->data, c, options);
            ++fileRows;
            if (options.FileRowAdded)
                options.FileRowAdded();
            continue;
        }
        if (!EntersFolder(c, options))
            continue;
        TItemNode* folder = node.AddChild();
        FillFolderRow(folder->data, c);
        const std::int32_t below = BuildRows(*folder, c, options);
        if (oneWay && below == 0)
            node.children.pop_back(); // nothing below copies this job's way
        fileRows += below;
    }
    return fileRows;
}

std::int32_t AddAllViewRows(TItemNode& node, const TFileAttri& result, const TRowBuildOptions& options) {
    TRowBuildOptions all = options;
    all.View = ViewAll;
    // The Changes view's rows are those of the All view with some left out, in the same order:
    // one pass over the comparison rows meets each of them in its place.
    std::vector<std::unique_ptr<TItemNode>> had = std::move(node.children);
    node.children.clear();
    std::size_t next = 0;
    std::int32_t added = 0;
    const auto isNext = [&](const TFileAttri& c) {
        return next < had.size() && had[next]->data.Name == c.RowName() &&
               IsFolderRow(had[next]->data) == (c.RowIsFolder && !(c.Choice & ChoiceEmptyFolder));
    };
    for (const TFileAttri& c : result.Children) {
        if (isNext(c)) {
            TItemNode* kept = node.children.emplace_back(std::move(had[next++])).get();
            if (IsFolderRow(kept->data))
                added += AddAllViewRows(*kept, c, options);
            continue;
        }
        if (!c.RowIsFolder || (c.Choice & ChoiceEmptyFolder)) {
            if (KeepsFile(c, all)) {
                FillFileRow(node.AddChild()->data, c, all);
                ++added;
            }
            continue;
        }
        if (!EntersFolder(c, all))
            continue;
        TItemNode* folder = node.AddChild();
        FillFolderRow(folder->data, c);
        const std::int32_t below = BuildRows(*folder, c, all);
        if (IsOneWay(all.SyncDirection) && below == 0)
            node.children.pop_back();
        added += below;
    }
    // Rows that met nothing (never, for rows of this result) stay, at the end.
    for (; next < had.size(); ++next)
        node.children.push_back(std::move(had[next]));
    return added;
}

} // namespace velmora
