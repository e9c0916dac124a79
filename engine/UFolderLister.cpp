#include "engine/UFolderLister.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/UFileIdentity.h"
#include "engine/USyncTempName.h"
#include "engine/UWinFile.h"
#include "platform/UDosTime.h"
#include "platform/UFileAttributes.h"

namespace velmora {
namespace {

bool IsSkippedName(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
           std::strcmp(name, kTagFolderSync) == 0 || std::strcmp(name, kTagFolderSave) == 0 ||
           IsSyncTempName(name); // a copy in progress, or left by a killed run
}

} // namespace

PackedTime TPackedTimeCache::Pack(std::time_t t) {
    Slot& s = slots_[static_cast<std::size_t>(t / kSpan) % kSlots];
    if (!(s.valid && t >= s.start && t < s.start + kSpan) && !Fill(s, t))
        return PackDosTime(t);
    const auto offset = static_cast<std::int32_t>(t - s.start);
    return s.packed + ((offset / 60) << 5) + (offset % 60) / 2;
}

bool TPackedTimeCache::Fill(Slot& s, std::time_t t) {
    std::tm tm{};
    s.valid = false;
    if (localtime_r(&t, &tm) == nullptr || tm.tm_year + 1900 < 1980 || tm.tm_year + 1900 > 2107 ||
        tm.tm_sec > 59)
        return false;
    const int minuteInQuarter = tm.tm_min % 15;
    s.start = t - (minuteInQuarter * 60 + tm.tm_sec);
    s.packed = PackDosFields(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                             tm.tm_min - minuteInQuarter, 0);
    s.valid = true;
    return true;
}

TFolderListing::TFolderListing(const std::string& prefix) {
    fd_ = ::open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        return;
    // The listing reads through its own descriptor; fd_ stays for the lstat calls.
    const int listFd = ::dup(fd_);
    DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (dir == nullptr) {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    while (const dirent* e = ::readdir(dir))
        if (!IsSkippedName(e->d_name))
            entries_.push_back({e->d_name});
    ::closedir(dir);
}

TFolderListing::~TFolderListing() {
    if (fd_ >= 0)
        ::close(fd_);
}

void TFolderListing::ReadDetails(std::size_t begin, std::size_t end, const TBeenTortured& filter,
                                 TPackedTimeCache& times) {
    for (std::size_t i = begin; i < end; ++i) {
        Entry& e = entries_[i];
        struct stat st {};
        if (::fstatat(fd_, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since the listing
        e.folder = S_ISDIR(st.st_mode);
        e.time = times.Pack(st.st_mtime);
        e.size = e.folder ? 0 : static_cast<std::int64_t>(st.st_size);
        e.mtimeNs = MtimeNanos(st);
        e.stamp = IdentityStamp(st);
        e.attr = AttributeWord(e.name, st);
        e.keep = e.folder || (!filter.IsExcluded(e.name, e.time, e.attr, e.size) &&
                              filter.IsIncluded(e.name, e.time, e.size));
    }
}

std::vector<std::size_t> TFolderListing::MakeChildren(TFileAttri& folder) {
    std::vector<std::uint32_t> order;
    order.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].keep)
            order.push_back(static_cast<std::uint32_t>(i));
    std::sort(order.begin(), order.end(),
              [this](std::uint32_t a, std::uint32_t b) { return entries_[a].name < entries_[b].name; });

    std::vector<std::size_t> subfolders;
    folder.Children.clear();
    folder.Children.reserve(order.size());
    for (std::uint32_t i : order) {
        Entry& e = entries_[i];
        TFileAttri& node = folder.Children.emplace_back();
        node.Name = std::move(e.name);
        node.Time = e.time;
        node.Size = e.size;
        node.MtimeNs = e.mtimeNs;
        node.Stamp = e.stamp;
        node.Attr = e.attr;
        node.IsFolder = e.folder ? 1 : 0;
        node.Parent = &folder;
        if (e.folder)
            subfolders.push_back(folder.Children.size() - 1);
    }
    entries_.clear();
    entries_.shrink_to_fit();
    return subfolders;
}

std::vector<std::size_t> ListFolder(const std::string& prefix, TFileAttri& folder,
                                    const TBeenTortured& filter, TPackedTimeCache& times) {
    TFolderListing listing(prefix);
    listing.ReadDetails(0, listing.Count(), filter, times);
    return listing.MakeChildren(folder);
}

std::int32_t SumFileCounts(TFileAttri& node) {
    std::int32_t count = 0;
    for (auto& child : node.Children)
        count += child.IsFolder ? SumFileCounts(child) : 1;
    node.FileCount = count;
    return count;
}

} // namespace velmora
