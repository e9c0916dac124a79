// SPDX-License-Identifier: GPL-3.0-or-later
// What the benchmark tree generators share: the base time and the mixing function.
#pragma once
#include <cstdint>
#include <ctime>

namespace velmora::bench {

// The time the generated trees start from, so that runs are repeatable.
constexpr std::time_t kBaseTime = 1700000000; // 2023-11-14

// A stateless 64-bit mix: the same index always gives the same size, content and choice.
inline std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb3fe1a85ec53ULL;
    return x ^ (x >> 33);
}

} // namespace velmora::bench
