// SPDX-License-Identifier: GPL-3.0-or-later
// JSON text for a terminal: DEL and the C1 controls become \u escapes, everything else stays.
#include "base/UJsonText.h"

#include <gtest/gtest.h>
#include <string>

namespace velmora {
namespace {

TEST(JsonText, EscapesDelAndTheC1ControlsOnly) {
    const struct {
        std::string in, out;
    } cases[] = {
        {R"({"a":"plain"})", R"({"a":"plain"})"},
        {"\"x\x7fy\"", R"("x\u007fy")"},
        {"\"\xc2\x80\xc2\x9b\xc2\x9f\"", R"("\u0080\u009b\u009f")"},
        // U+00A0 and above, and other two-byte characters, stay as they are.
        {"\"\xc2\xa0\xc3\xa9\xe2\x82\xac\"", "\"\xc2\xa0\xc3\xa9\xe2\x82\xac\""},
        // A C1 character's second byte inside a longer character is no C1 control.
        {"\"\xe2\x80\x9c\"", "\"\xe2\x80\x9c\""},
        {"\"\xc2\"", "\"\xc2\""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeJsonControls(c.in), c.out) << c.in;
}

} // namespace
} // namespace velmora
