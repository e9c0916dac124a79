// SPDX-License-Identifier: GPL-3.0-or-later
// The listing of one folder: names, lstat details, the filters, children in name order.
#include "engine/UFolderLister.h"

#include <algorithm>
#include <cerrno>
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

// A name dropped here gets no entry, so neither the lstat pass nor the filter sees it.
bool IsSkippedName(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
           std::strcmp(name, kTagFolderSync) == 0 || std::strcmp(name, kTagFolderSave) == 0 ||
           IsSyncTempName(name); // a copy in progress, or left by a killed run
}

// Division rounded down, where C++ rounds towards zero: -1 / 3600 is 0, but the second before 1970
// belongs to hour -1. Times before 1970 depend on this.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

// Days from 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // The year is counted from March, so a leap day falls at its end and January and February
    // belong to the year before.
    y -= m <= 2;
    const std::int64_t era = FloorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    // Day of that March-based year: 0 for 1 March, (153 * 10 + 2) / 5 = 306 for 1 January.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01, which
    // thus gives 0.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = FloorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // The divisions take out the leap days, so that the last day of a leap year does not count as
    // the next year. For 1970-01-01, doe is 135080 and the result (135080 - 92 + 3) / 365 = 369,
    // year 1969 counted from March.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The local calendar fields of tm counted as seconds from 1970-01-01 00:00:00.
std::int64_t FieldSeconds(const std::tm& tm) {
    return DaysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) * 86400 + tm.tm_hour * 3600 +
           tm.tm_min * 60 + tm.tm_sec;
}

// The years the packed form can hold. A leap second (60) is refused too, since the arithmetic in
// Pack counts 86400 seconds to a day.
bool InPackedRange(const std::tm& tm) {
    return tm.tm_year + 1900 >= 1980 && tm.tm_year + 1900 <= 2107 && tm.tm_sec <= 59;
}

} // namespace

PackedTime TPackedTimeCache::Pack(std::time_t t) {
    const std::int64_t hour = FloorDiv(t, kSpan);
    // The unsigned cast keeps the index valid for hours before 1970. Hours 8192 apart share a slot
    // and replace one another, which costs a new Fill but gives no wrong time.
    Slot& s = slots_[static_cast<std::uint64_t>(hour) % kSlots];
    if (s.hour != hour)
        Fill(s, hour);
    if (!s.steady)
        return PackDosTime(t);
    // With an offset of 7200, 23:00 universal time becomes second 3600 of the next day, 01:00.
    const std::int64_t local = static_cast<std::int64_t>(t) + s.offset;
    const std::int64_t day = FloorDiv(local, 86400);
    const auto second = static_cast<int>(local - day * 86400);
    int y = 0, m = 0, d = 0;
    CivilFromDays(day, y, m, d);
    return PackDosFields(y, m, d, second / 3600, second / 60 % 60, second % 60);
}

void TPackedTimeCache::Fill(Slot& s, std::int64_t hour) {
    // Set before the early returns, so an hour found unsteady is remembered as such and not
    // examined again for every stamp.
    s.hour = hour;
    s.steady = false;
    const std::time_t first = static_cast<std::time_t>(hour * kSpan);
    const std::time_t last = first + kSpan - 1;
    std::tm a{}, b{};
    if (localtime_r(&first, &a) == nullptr || localtime_r(&last, &b) == nullptr || !InPackedRange(a) ||
        !InPackedRange(b))
        return;
    const std::int64_t offset = FieldSeconds(a) - first;
    // The zone changes its offset at most once an hour, so equal ends mean no change between.
    if (offset != FieldSeconds(b) - last)
        return;
    s.offset = static_cast<std::int32_t>(offset);
    s.steady = true;
}

void TUnreadableFolders::Add(const std::string& prefix, int error) {
    std::string path = prefix;
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // Taken after the path is built, to keep the other scanning threads waiting as briefly as
    // possible.
    std::lock_guard lock(mutex_);
    folders_.push_back(SystemError(error, std::move(path)));
}

std::vector<TUnreadableFolder> TUnreadableFolders::Take() {
    std::lock_guard lock(mutex_);
    std::vector<TUnreadableFolder> taken = std::move(folders_);
    // A moved-from vector has no guaranteed content, hence the explicit clear.
    folders_.clear();
    std::sort(taken.begin(), taken.end(),
              [](const TUnreadableFolder& a, const TUnreadableFolder& b) { return a.Path < b.Path; });
    return taken;
}

// For the prefix "/data/a/b/" and a root length of 8, below_ is "b/". The min keeps substr from
// throwing when the root length exceeds the prefix.
TFolderListing::TFolderListing(const std::string& prefix, std::size_t rootLength)
    : below_(prefix.substr(std::min(rootLength, prefix.size()))) {
    fd_ = ::open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        Fail(errno);
        return;
    }
    // The listing reads through its own descriptor; fd_ stays for the lstat calls.
    const int listFd = ::dup(fd_);
    // On success the stream owns listFd and closedir closes it; on failure it is still ours to
    // close, after errno has been read.
    DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (dir == nullptr) {
        Fail(errno);
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    for (;;) {
        // readdir returns null both at the end and on an error, and errno alone tells them apart.
        // Names read before an error stay in the list.
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (e == nullptr) {
            if (errno != 0)
                Fail(errno);
            break;
        }
        if (!IsSkippedName(e->d_name))
            entries_.push_back({e->d_name});
    }
    ::closedir(dir);
}

// The exchange succeeds only while error_ is 0, so the first failure stays even when several
// threads report. An error of 0 becomes EIO, as Error() would otherwise read as success.
void TFolderListing::Fail(int error) {
    int none = 0;
    error_.compare_exchange_strong(none, error != 0 ? error : EIO, std::memory_order_relaxed);
}

TFolderListing::~TFolderListing() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Ranges running at once must not overlap, and each thread needs its own times cache, which has no
// lock.
void TFolderListing::ReadDetails(std::size_t begin, std::size_t end, const TBeenTortured& filter,
                                 TPackedTimeCache& times) {
    for (std::size_t i = begin; i < end; ++i) {
        Entry& e = entries_[i];
        struct stat st {};
        // Looked up through the open descriptor, so the names still resolve in the listed folder
        // if its path is renamed. An entry that fails here keeps its keep at false and gets no
        // child node.
        if (::fstatat(fd_, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) // else gone since the listing
                Fail(errno);
            continue;
        }
        e.folder = S_ISDIR(st.st_mode);
        e.time = times.Pack(st.st_mtime);
        e.size = e.folder ? 0 : static_cast<std::int64_t>(st.st_size);
        e.mtimeNs = MtimeNanos(st);
        e.stamp = IdentityStamp(st);
        e.inode = static_cast<std::uint64_t>(st.st_ino);
        e.attr = AttributeWord(e.name, st);
        // Folders bypass the filter, so files below them can still be reached and judged on their
        // own. The filter reads the time, attributes and size, so those are set first.
        e.keep = e.folder || (!filter.IsExcluded(below_, e.name, e.time, e.attr, e.size) &&
                              filter.IsIncluded(below_, e.name, e.time, e.size));
    }
}

// Call it once, after all ranges of ReadDetails have ended: it moves the names out and empties the
// entries. Indices are sorted instead of the larger entries.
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
    // Once a child has been listed, its own children point back to it through Parent, so this
    // vector must not reallocate or be reordered afterwards.
    folder.Children.reserve(order.size());
    for (std::uint32_t i : order) {
        Entry& e = entries_[i];
        TFileAttri& node = folder.Children.emplace_back();
        node.Name = std::move(e.name);
        node.Time = e.time;
        node.Size = e.size;
        node.MtimeNs = e.mtimeNs;
        node.Stamp = e.stamp;
        node.Inode = e.inode;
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

std::vector<std::size_t> ListFolder(const std::string& prefix, std::size_t rootLength, TFileAttri& folder,
                                    const TBeenTortured& filter, TPackedTimeCache& times,
                                    TUnreadableFolders* unreadable) {
    TFolderListing listing(prefix, rootLength);
    listing.ReadDetails(0, listing.Count(), filter, times);
    // A folder read in part is reported here and still gets the children that could be described.
    if (unreadable && listing.Error() != 0)
        unreadable->Add(prefix, listing.Error());
    return listing.MakeChildren(folder);
}

// A folder adds the files below it but not itself: two files beside a subfolder holding three give
// 5, and an empty folder gives 0.
std::int32_t SumFileCounts(TFileAttri& node) {
    std::int32_t count = 0;
    for (auto& child : node.Children)
        count += child.IsFolder ? SumFileCounts(child) : 1;
    node.FileCount = count;
    return count;
}

} // namespace velmora
