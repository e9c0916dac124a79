// The folder check (empty, same, nested) and its messages.
#include "engine/UFolderCheck.h"

#include <string_view>

#include "engine/UItemData.h"
#include "jobs/UTrim.h"

namespace velmora {
namespace {

// The text up to and including the last "/" that is not the final character.
std::string_view ParentOf(std::string_view path) {
    if (path.size() < 2)
        return {};
    const auto slash = path.rfind('/', path.size() - 2);
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

} // namespace

TFolderCheck CheckFolders(const std::string& left, const std::string& right) {
    if (TrimBlanks(left).empty() || TrimBlanks(right).empty())
        return FoldersEmpty;
    if (left == right)
        return FoldersSame;
    if (ParentOf(left) != ParentOf(right) &&
        (right.find(left) != std::string::npos || left.find(right) != std::string::npos))
        return FoldersNested;
    return FoldersOk;
}

const char* FolderCheckMessage(TFolderCheck result) {
    switch (result) {
    case FoldersSame:
        return "Left and right folders are the same";
    case FoldersNested:
        return "Cannot Analyze nested folders.";
    case FoldersEmpty:
        return "Folders is empty.";
    case FoldersOk:
        break;
    }
    return "";
}

const char* UnreachableMessage(int side) {
    return side == LeftSide ? "Cann't connect the left folder!" : "Cann't connect the right folder!";
}

} // namespace velmora
