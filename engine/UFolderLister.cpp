#include "engine/UFolderLister.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/UWinFile.h"
#include "platform/UDosTime.h"
#include "platform/UFileAttributes.h"

namespace velmora {
namespace {

// localtime_r takes a process-wide lock; the scanning threads would queue on it for every
// file. A quarter of an hour of local time starts on a whole minute and holds no change of
// offset, so one conversion serves every time stamp of the same quarter.
class TPackedTimeCache {
public:
    PackedTime Pack(std::time_t t) {
        if (valid_ && t >= start_ && t < start_ + kSpan) {
            const auto offset = static_cast<std::int32_t>(t - start_);
            return startPacked_ + ((offset / 60) << 5) + (offset % 60) / 2;
        }
        std::tm tm{};
        if (localtime_r(&t, &tm) == nullptr || tm.tm_year + 1900 < 1980 || tm.tm_year + 1900 > 2107 ||
            tm.tm_sec > 59) {
            valid_ = false;
            return PackDosTime(t);
        }
        const int minuteInQuarter = tm.tm_min % 15;
        start_ = t - (minuteInQuarter * 60 + tm.tm_sec);
        startPacked_ = PackDosFields(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                     tm.tm_min - minuteInQuarter, 0);
        valid_ = true;
        return Pack(t);
    }

private:
    static constexpr std::time_t kSpan = 15 * 60;
    bool valid_ = false;
    std::time_t start_ = 0;
    PackedTime startPacked_ = 0;
};

thread_local TPackedTimeCache tPackedTimes;

bool IsSkippedName(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
           std::strcmp(name, kTagFolderSync) == 0 || std::strcmp(name, kTagFolderSave) == 0;
}

} // namespace

std::vector<std::size_t> ListFolder(const std::string& prefix, TFileAttri& folder,
                                    const TBeenTortured& filter) {
    std::vector<std::size_t> subfolders;
    const int fd = ::open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return subfolders;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return subfolders;
    }
    std::vector<TFileAttri> entries;
    while (const dirent* e = ::readdir(dir)) {
        if (IsSkippedName(e->d_name))
            continue;
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since the listing
        TFileAttri node;
        node.Name = e->d_name;
        node.Time = tPackedTimes.Pack(st.st_mtime);
        node.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size);
        node.Attr = AttributeWord(node.Name, st);
        node.IsFolder = S_ISDIR(st.st_mode) ? 1 : 0;
        if (!node.IsFolder && (filter.IsExcluded(node.Name, node.Time, node.Attr, node.Size) ||
                               !filter.IsIncluded(node.Name, node.Time, node.Size)))
            continue;
        entries.push_back(std::move(node));
    }
    ::closedir(dir);

    std::sort(entries.begin(), entries.end(),
              [](const TFileAttri& a, const TFileAttri& b) { return a.Name < b.Name; });
    folder.Children.clear();
    folder.Children.reserve(entries.size());
    for (auto& entry : entries) {
        entry.Parent = &folder;
        if (entry.IsFolder)
            subfolders.push_back(folder.Children.size());
        folder.Children.push_back(std::move(entry));
    }
    return subfolders;
}

std::int32_t SumFileCounts(TFileAttri& node) {
    std::int32_t count = 0;
    for (auto& child : node.Children)
        count += child.IsFolder ? SumFileCounts(child) : 1;
    node.FileCount = count;
    return count;
}

} // namespace velmora
