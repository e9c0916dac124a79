// SPDX-License-Identifier: GPL-3.0-or-later
// JSON text safe for a terminal: DEL and the C1 controls written as \u escapes.
#pragma once
#include <string>
#include <string_view>

namespace velmora {

// Rewrites JSON text as it comes out of a serialiser (valid UTF-8, the C0 controls already
// escaped) so that DEL (0x7F) and the C1 controls U+0080 to U+009F appear as \u007f and \u0080
// ... \u009f: the same strings to any JSON reader, but nothing that a terminal takes for a
// command when the text is shown. Outside strings JSON text holds neither, and in valid UTF-8 the
// byte 0xC2 followed by 0x80 to 0x9F is always one of these characters, so the rewrite is safe
// byte by byte.
inline std::string EscapeJsonControls(std::string_view json) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        const auto c = static_cast<unsigned char>(json[i]);
        unsigned code = 0x100; // none
        if (c == 0x7F) {
            code = 0x7F;
        } else if (c == 0xC2 && i + 1 < json.size()) {
            const auto next = static_cast<unsigned char>(json[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                code = next;
                ++i;
            }
        }
        if (code == 0x100) {
            out += static_cast<char>(c);
            continue;
        }
        out += "\\u00";
        out += kDigits[code >> 4];
        out += kDigits[code & 0xF];
    }
    return out;
}

} // namespace velmora
