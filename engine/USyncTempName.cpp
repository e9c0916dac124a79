// SPDX-License-Identifier: GPL-3.0-or-later
// Making and recognising the reserved temporary names.
#include "engine/USyncTempName.h"

#include <atomic>
#include <cstdint>
#include <random>

namespace velmora {

namespace {

// Makes and checks names from one prefix and one digit count, so that every name MakeSyncTempName
// returns passes IsSyncTempName.
constexpr std::string_view kPrefix = ".velmora-tmp-";
constexpr std::size_t kDigits = 16;

std::uint64_t NextRandom() {
    static std::atomic<std::uint64_t> counter{0};
    // Each thread seeds its own engine on first use, so drawing needs no lock; the shared counter
    // varies the seed.
    thread_local std::mt19937_64 engine{(static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
                                        std::random_device{}() ^ counter.fetch_add(1)};
    return engine();
}

} // namespace

bool IsSyncTempName(std::string_view name) {
    if (name.size() != kPrefix.size() + kDigits || name.substr(0, kPrefix.size()) != kPrefix)
        return false;
    for (const char c : name.substr(kPrefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string MakeSyncTempName() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name(kPrefix);
    std::uint64_t value = NextRandom();
    // The lowest four bits go first: a value of 0x1F gives "f1" and then fourteen zeros.
    for (std::size_t i = 0; i < kDigits; ++i, value >>= 4)
        name.push_back(kHex[value & 0xF]);
    return name;
}

} // namespace velmora
