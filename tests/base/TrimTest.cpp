// SPDX-License-Identifier: GPL-3.0-or-later
// The trim rule: every byte up to 0x20 goes at both ends, nothing else, and never a byte inside.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/UTrim.h"

namespace velmora {
namespace {

TEST(TrimBlanks, TakesBlanksAndControlBytesFromBothEndsOnly) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"\x01\x1f\x20name\x20\x1f\x01", "name"},
        {"\0a\0"s, "a"},                            // a NUL byte is a control byte too
        {" a b ", "a b"},                           // blanks inside stay
        {"\x7f!\x7f", "\x7f!\x7f"},                 // DEL and '!' (0x21) are above the rule
        {" caf\xc3\xa9 ", "caf\xc3\xa9"},           // UTF-8 bytes (>= 0x80) are never blanks
        {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"}, // nor is a no-break space
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrimBlanks(c.text), c.trimmed) << "for \"" << c.text << "\"";
}

} // namespace
} // namespace velmora
