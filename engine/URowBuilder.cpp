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
    d.IconIndex = options.FileTypeIcon ? options.FileTypeIcon(d.Name) : ImgDocument;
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

std::int32_t BuildRows(TItemNode& node, const TFileAttri& result, const TRowBuildOptions& options) {
    const bool oneWay = IsOneWay(options.SyncDirection);
    std::int32_t fileRows = 0;
    for (const TFileAttri& c : result.Children) {
        if (options.Cancelled && options.Cancelled->load(std::memory_order_relaxed))
            break;
        if (!c.RowIsFolder) {
            if (c.Code <= options.View || (oneWay && !KeptByDirection(c.Code, options.SyncDirection)))
                continue;
            FillFileRow(node.AddChild()->data, c, options);
            ++fileRows;
            if (options.FileRowAdded)
                options.FileRowAdded();
            continue;
        }
        if (options.View == ViewAll ? c.FileCount == 0 : c.LeftChanges + c.RightChanges == 0)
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

} // namespace velmora
