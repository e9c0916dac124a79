// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What tells one version of a file from another: taken at the scan, checked before a replace.
#include <cstdint>
#include <sys/stat.h>

namespace velmora {

// Modification time of an entry in nanoseconds since the epoch.
inline std::int64_t MtimeNanos(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The change time to the nanosecond, the device and the inode folded into 64 bits, so that a
// scan node keeps them in one field. Never 0, which stands for "not known".
std::uint64_t IdentityStamp(const struct stat& st);

// One version of a file as the analysis saw it.
struct TFileIdentity {
    std::int64_t Size = 0;
    std::int64_t MtimeNs = 0;
    std::uint64_t Stamp = 0; // 0: not known, nothing to check against

    bool Known() const { return Stamp != 0; }
    // Whether `st` is still that version: same size, modification and change times, device and
    // inode.
    bool Matches(const struct stat& st) const {
        return static_cast<std::int64_t>(st.st_size) == Size && MtimeNanos(st) == MtimeNs &&
               IdentityStamp(st) == Stamp;
    }
    static TFileIdentity Of(const struct stat& st) {
        return {static_cast<std::int64_t>(st.st_size), MtimeNanos(st), IdentityStamp(st)};
    }
};

} // namespace velmora
