// SPDX-License-Identifier: GPL-3.0-or-later
// The folder check (empty, same, nested) and its messages.
#include "engine/UFolderCheck.h"

#include <algorithm>
#include <fcntl.h>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/UTrim.h"
#include "engine/UItemData.h"
#include "engine/UWinFile.h"

namespace velmora {
namespace {

// The text up to and including the last "/" that is not the final character.
std::string_view ParentOf(std::string_view path) {
    if (path.size() < 2)
        return {};
    const auto slash = path.rfind('/', path.size() - 2);
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

struct TNodeId {
    dev_t dev;
    ino_t ino;
    bool operator==(const TNodeId&) const = default;
};

// The folder at path and each of its real ancestors by "..", up to the root of the file
// system (or the first one that cannot be opened). Empty when the folder cannot be opened.
std::vector<TNodeId> RealAncestry(const std::string& path) {
    std::vector<TNodeId> chain;
    int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Bounded: a path cannot hold more levels than this.
    for (int depth = 0; fd >= 0 && depth < 4096; ++depth) {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            break;
        const TNodeId id{st.st_dev, st.st_ino};
        if (!chain.empty() && chain.back() == id)
            break; // ".." of the root is the root
        chain.push_back(id);
        const int up = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = up;
    }
    if (fd >= 0)
        ::close(fd);
    return chain;
}

const char* SideName(int side) {
    return side == LeftSide ? "left" : "right";
}

} // namespace

TFolderCheck CheckRealFolders(const std::string& left, const std::string& right) {
    if (TrimBlanks(left).empty() || TrimBlanks(right).empty())
        return FoldersOk;
    const std::vector<TNodeId> l = RealAncestry(FolderPrefixOf(left));
    const std::vector<TNodeId> r = RealAncestry(FolderPrefixOf(right));
    if (l.empty() || r.empty())
        return FoldersOk;
    if (l.front() == r.front())
        return FoldersSame;
    if (std::find(l.begin(), l.end(), r.front()) != l.end() ||
        std::find(r.begin(), r.end(), l.front()) != r.end())
        return FoldersNested;
    return FoldersOk;
}

TStatus CheckJob(const TSyncTask& job) {
    // A folder over SSH is checked by its connection; a local folder and a far one never nest.
    const auto far = [](const auto& side) {
        return side.DeviceType == 3 && ::strncasecmp(side.FolerAllName.c_str(), "ssh://", 6) == 0;
    };
    const bool leftFar = far(job.LFolder), rightFar = far(job.RFolder);
    TFolderCheck result =
        leftFar == rightFar ? CheckFolders(job.LFolder.FolerAllName, job.RFolder.FolerAllName)
        : TrimBlanks(job.LFolder.FolerAllName).empty() || TrimBlanks(job.RFolder.FolerAllName).empty()
            ? FoldersEmpty
            : FoldersOk;
    if (result == FoldersOk) {
        const int notLocal = job.LFolder.DeviceType != 1 && !leftFar    ? 1
                             : job.RFolder.DeviceType != 1 && !rightFar ? 2
                                                                        : 0;
        if (notLocal != 0) {
            const int type = notLocal == 1 ? job.LFolder.DeviceType : job.RFolder.DeviceType;
            return TextError(std::string("Cannot Analyze: the ") + SideName(notLocal) +
                             " side is not a local folder (DeviceType " + std::to_string(type) + ").");
        }
        if (job.SyncDirection < 0 || job.SyncDirection > 2)
            return TextError("Cannot Analyze: unknown sync direction (SyncDirection " +
                             std::to_string(job.SyncDirection) + ").");
        result = CheckRealFolders(leftFar ? "" : job.LFolder.FolerAllName,
                                  rightFar ? "" : job.RFolder.FolerAllName);
    }
    if (result == FoldersOk)
        return {};
    return TextError(FolderCheckMessage(result));
}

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
    case SideNotLocal:
        return "Cannot Analyze: a side is not a local folder.";
    case DirectionUnknown:
        return "Cannot Analyze: unknown sync direction.";
    case FoldersOk:
        break;
    }
    return "";
}

const char* UnreachableMessage(int side) {
    return side == LeftSide ? "Cann't connect the left folder!" : "Cann't connect the right folder!";
}

} // namespace velmora
