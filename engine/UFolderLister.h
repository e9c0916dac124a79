#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "engine/UFileOper.h"
#include "engine/UFileStructure.h"
#include "platform/UDosTime.h"

namespace velmora {

// Packed times of a scan. localtime_r takes a process-wide lock, and the scanning threads
// would queue on it for every file. A quarter of an hour of local time starts on a whole
// minute and holds no change of offset, so one conversion serves every time stamp of the same
// quarter. One cache per scanning thread and scan: a scan sees one time zone throughout.
class TPackedTimeCache {
public:
    PackedTime Pack(std::time_t t);

private:
    static constexpr std::time_t kSpan = 15 * 60;
    static constexpr std::size_t kSlots = 4096;
    struct Slot {
        bool valid = false;
        std::time_t start = 0;
        PackedTime packed = 0;
    };
    static bool Fill(Slot& s, std::time_t t);

    Slot slots_[kSlots];
};

// One folder being listed: the names read from it, then their details, then the children of
// its node. The details of a large folder may be read in ranges on several threads.
class TFolderListing {
public:
    // Opens the folder and reads its names, leaving out "." and ".." and the tag names.
    // A folder that cannot be listed has no names.
    explicit TFolderListing(const std::string& prefix);
    ~TFolderListing();
    TFolderListing(const TFolderListing&) = delete;
    TFolderListing& operator=(const TFolderListing&) = delete;

    std::size_t Count() const { return entries_.size(); }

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
        std::int32_t time = 0;
        std::uint32_t attr = 0;
        bool folder = false;
        bool keep = false;
    };
    int fd_ = -1;
    std::vector<Entry> entries_;
};

// Lists one folder into the children of `folder` on the calling thread; returns the indices
// of the child folders.
std::vector<std::size_t> ListFolder(const std::string& prefix, TFileAttri& folder,
                                    const TBeenTortured& filter, TPackedTimeCache& times);

// Sets FileCount of every folder node below and including `node` from the files below it.
std::int32_t SumFileCounts(TFileAttri& node);

} // namespace velmora
