// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One path's state on both sides as a scan saw it and as the record of the last run keeps it.
#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace velmora {

// What stands at a path on one side.
enum class TEntryKind : std::uint8_t { Absent = 0, File = 1, Folder = 2, Link = 3 };

// One side of a path: kept field by field (not folded into one stamp), since a rename changes the
// change time and a removable drive's device number changes between plug-ins.
struct TSideState {
    TEntryKind Kind = TEntryKind::Absent;
    std::int64_t Size = 0;
    std::int64_t MtimeNs = 0;
    std::uint64_t Inode = 0;
    std::int64_t CtimeNs = 0;

    bool Present() const { return Kind != TEntryKind::Absent; }
    bool operator==(const TSideState&) const = default;

    // The side as a side that knows no inodes tells it (SFTP): size and whole seconds only.
    TSideState WholeSeconds() const {
        TSideState s = *this;
        s.MtimeNs = MtimeNs / 1000000000 * 1000000000 - (MtimeNs % 1000000000 < 0 ? 1000000000 : 0);
        s.Inode = 0;
        s.CtimeNs = 0;
        return s;
    }
    // A file or link recorded without an inode: written by a run over a side that told none.
    bool WithoutInode() const { return (Kind == TEntryKind::File || Kind == TEntryKind::Link) && Inode == 0; }

    static TSideState Of(const struct stat& st);
};

// A path below both roots ("/" between names, no leading "/") and its two sides at the end of the
// last run that brought it in step.
struct TRecordEntry {
    std::string Path;
    TSideState Left;
    TSideState Right;

    bool operator==(const TRecordEntry&) const = default;
};

inline TSideState TSideState::Of(const struct stat& st) {
    TSideState s;
    s.Kind = S_ISDIR(st.st_mode)   ? TEntryKind::Folder
             : S_ISLNK(st.st_mode) ? TEntryKind::Link
                                   : TEntryKind::File;
    s.Size = s.Kind == TEntryKind::Folder ? 0 : static_cast<std::int64_t>(st.st_size);
    s.MtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.Inode = static_cast<std::uint64_t>(st.st_ino);
    s.CtimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

// Whether path `a` comes before path `b` in the order of a scanned tree: a folder's names in byte
// order, each folder followed by everything below it ("a", "a/x", "a-b"). The record yields its
// entries in this order, so that it can be read beside a scan without being held in memory.
bool PathBeforeInTree(const std::string& a, const std::string& b);

} // namespace velmora
