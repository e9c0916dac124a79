// SPDX-License-Identifier: GPL-3.0-or-later
// A file's identity (device, inode, size, change time), taken at the scan and checked before a replace.
#include "engine/UFileIdentity.h"

namespace velmora {

namespace {

std::uint64_t Mix(std::uint64_t h, std::uint64_t v) {
    // splitmix64's finaliser over the running value: every input bit reaches every output bit.
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 31;
    return h;
}

} // namespace

std::uint64_t IdentityStamp(const struct stat& st) {
    std::uint64_t h = 0;
    h = Mix(h, static_cast<std::uint64_t>(st.st_ctim.tv_sec));
    h = Mix(h, static_cast<std::uint64_t>(st.st_ctim.tv_nsec));
    h = Mix(h, static_cast<std::uint64_t>(st.st_dev));
    h = Mix(h, static_cast<std::uint64_t>(st.st_ino));
    return h == 0 ? 1 : h;
}

} // namespace velmora
