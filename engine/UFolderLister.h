// SPDX-License-Identifier: GPL-3.0-or-later
// The listing of one folder into child nodes, and the cache of packed times a scan shares.
#pragma once
#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "base/UResult.h"
#include "engine/UFileOper.h"
#include "engine/UFileStructure.h"
#include "platform/UDosTime.h"

namespace velmora {

// Packed times of a scan. localtime_r takes a process-wide lock, and the scanning threads
// would queue on it for every file. Within one hour of universal time whose two ends have the
// same offset (local minus universal) the zone does not change its offset, so the offset found
// once serves every time stamp of that hour, turned into calendar fields by arithmetic. An hour
// whose ends differ holds a change (which may fall on any second, not only on a quarter hour)
// and is converted stamp by stamp. One cache per scanning thread and scan: a scan sees one time
// zone throughout.
class TPackedTimeCache {
public:
    PackedTime Pack(std::time_t t);

private:
    static constexpr std::time_t kSpan = 60 * 60;
    static constexpr std::size_t kSlots = 8192;
    struct Slot {
        std::int64_t hour = INT64_MIN; // the hour held: t / kSpan rounded down
        std::int32_t offset = 0;       // local minus universal seconds throughout that hour
        bool steady = false;           // no change of offset inside, and inside the packed range
    };
    static void Fill(Slot& s, std::int64_t hour);

    Slot slots_[kSlots];
};

// A folder a scan could not list or describe: its Path (without a trailing "/"; the root "/"
// keeps it) and the Errno value of the failure.
using TUnreadableFolder = TError;

// The folders of one scan that could not be read; the scanning threads add to it at once.
class TUnreadableFolders {
public:
    // prefix: the folder's prefix, with its trailing "/".
    void Add(const std::string& prefix, int error);
    // Every folder added, in byte order of the paths; empties the list.
    std::vector<TUnreadableFolder> Take();

private:
    std::mutex mutex_;
    std::vector<TUnreadableFolder> folders_;
};

// One folder being listed: the names read from it, then their details, then the children of
// its node. The details of a large folder may be read in ranges on several threads.
class TFolderListing {
public:
    // Opens the folder and reads its names, leaving out "." and ".." and the tag names.
    // A folder that cannot be listed has no names, and Error() says why. rootLength: the length
    // of the side's root prefix at the start of prefix; the rest is the folder below the root,
    // which the filter's path patterns read.
    TFolderListing(const std::string& prefix, std::size_t rootLength);
    ~TFolderListing();
    TFolderListing(const TFolderListing&) = delete;
    TFolderListing& operator=(const TFolderListing&) = delete;

    std::size_t Count() const { return entries_.size(); }
    // The errno value of the first failure to open, list or describe the folder (an entry that
    // vanished meanwhile is no failure); 0 when none.
    int Error() const { return error_.load(std::memory_order_relaxed); }

    // Reads the details of entries [begin, end) by lstat (a symbolic link is an entry of its
    // own, never entered) and passes the files through the filter. Ranges may run at once.
    void ReadDetails(std::size_t begin, std::size_t end, const TBeenTortured& filter,
                     TPackedTimeCache& times);

    // Makes the kept entries the children of folder, in name order (byte order of the
    // names), their Parent set to folder. Returns the indices of the child folders.
    std::vector<std::size_t> MakeChildren(TFileAttri& folder);

private:
    struct Entry {
        std::string name;
        std::int64_t size = 0;
        std::int64_t mtimeNs = 0;
        std::uint64_t stamp = 0;
        std::uint64_t inode = 0;
        std::int32_t time = 0;
        std::uint32_t attr = 0;
        bool folder = false;
        bool keep = false;
    };
    void Fail(int error);

    int fd_ = -1;
    std::string below_; // the folder below the root, with a trailing "/" ("" at the root)
    std::atomic<int> error_{0};
    std::vector<Entry> entries_;
};

// Lists one folder into the children of `folder` on the calling thread; returns the indices
// of the child folders. A folder that cannot be read goes into unreadable, when given.
// rootLength as for TFolderListing.
std::vector<std::size_t> ListFolder(const std::string& prefix, std::size_t rootLength, TFileAttri& folder,
                                    const TBeenTortured& filter, TPackedTimeCache& times,
                                    TUnreadableFolders* unreadable = nullptr);

// Sets FileCount of every folder node below and including `node` from the files below it.
std::int32_t SumFileCounts(TFileAttri& node);

} // namespace velmora
