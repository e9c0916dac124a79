// SPDX-License-Identifier: GPL-3.0-or-later
// The job list file's value encodings.
#include <gtest/gtest.h>

#include "jobs/UTaskListValues.h"

namespace velmora {
namespace {

TEST(ParseInt32, ReadsThirtyTwoBitDecimalsOnly) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> expected;
    };
    // One sign and blanks around the number are accepted, and leading zeros stay decimal, so "007"
    // is 7. A text must be a number as a whole: "1 2" and "1.5" give no value rather than 1. The
    // lowest value is written as a subtraction because C++ reads -2147483648 as a minus applied to
    // 2147483648, which does not fit in an int.
    const Case cases[] = {
        {"0", 0},
        {"-1", -1},
        {"42", 42},
        {"+42", 42},
        {"007", 7},
        {" 12\n", 12}, // indented by hand
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"3000000000", std::nullopt},
        {"-2147483649", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
        {"$10", std::nullopt},
        {"1 2", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseInt32(c.text), c.expected) << "text: \"" << c.text << "\"";
}

TEST(FormatInteger, WritesPlainDecimal) {
    EXPECT_EQ(FormatInteger(-1), "-1");
    EXPECT_EQ(FormatInteger(0), "0");
    // The formatter takes 64-bit values, so it can write numbers that ParseInt32 refuses.
    EXPECT_EQ(FormatInteger(3000000000LL), "3000000000");
    EXPECT_EQ(FormatInteger(-2147483648LL), "-2147483648");
}

TEST(PatternLines, SplitAtEveryKindOfLineBreak) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* text;
        Lines expected;
    };
    // CR LF counts as one break, while CR CR or LF LF are two with an empty line between them. A
    // break ends a line and does not start one: "a\rb\r" has two entries, and "\r\n" alone has one
    // empty entry. Blanks within a line are kept.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\r\nb", {"a", "", "b"}},
        {"\r\n", {""}},
        {" a \r\n", {" a "}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitPatternLines(c.text), c.expected) << "text: \"" << c.text << "\"";
}

TEST(PatternLines, JoinEndsEveryEntryWithCrLf) {
    EXPECT_EQ(JoinPatternLines({}), "");
    EXPECT_EQ(JoinPatternLines({"*.txt", "*.doc"}), "*.txt\r\n*.doc\r\n");
    // A single empty entry gives a line break while an empty list gives nothing, so splitting can
    // tell the two apart again.
    EXPECT_EQ(JoinPatternLines({""}), "\r\n");
    const std::vector<std::string> entries{"a", "", "b"};
    EXPECT_EQ(SplitPatternLines(JoinPatternLines(entries)), entries);
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

TEST(XmlSafeText, ReplacesWhatXmlCannotHold) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::string bad = "\xEF\xBF\xBD";
    // Tab, LF and CR are the only control characters XML 1.0 allows below the blank. Malformed
    // bytes are replaced one by one, so the three-byte surrogate gives three marks, but U+FFFE is
    // well encoded and gives one. The explicit length of 3 keeps the text with the zero byte from
    // ending at that byte.
    const Case cases[] = {
        {"plain <&> text", "plain <&> text"},
        {"tab\tLF\nCR\r", "tab\tLF\nCR\r"},
        {"Café € 𝄞", "Café € 𝄞"},
        {std::string("a\x01z", 3), "a" + bad + "z"},
        {std::string("a\0z", 3), "a" + bad + "z"},
        {"a\x1f", "a" + bad},
        {"\xFF", bad},
        {"\xC3", bad},                               // cut short
        {"\xC0\xAF", bad + bad},                     // overlong
        {"\xED\xA0\x80", bad + bad + bad},           // surrogate
        {"\xEF\xBF\xBE", bad},                       // U+FFFE
        {"\xF4\x90\x80\x80", bad + bad + bad + bad}, // past U+10FFFF
    };
    for (const Case& c : cases)
        EXPECT_EQ(XmlSafeText(c.text), c.expected) << c.text;
}

} // namespace
} // namespace velmora
