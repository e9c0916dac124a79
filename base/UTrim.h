// SPDX-License-Identifier: GPL-3.0-or-later
// The one trim rule: blanks and control characters (bytes <= 0x20) at both ends of a text.
#pragma once
#include <string_view>

namespace velmora {

// The text without the blanks and control characters (bytes <= 0x20) at both ends.
inline std::string_view TrimBlanks(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20)
        --e;
    return s.substr(b, e - b);
}

} // namespace velmora
