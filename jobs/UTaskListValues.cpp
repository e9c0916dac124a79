// SPDX-License-Identifier: GPL-3.0-or-later
// Parsing and formatting the job list file's values.
#include "jobs/UTaskListValues.h"

#include <charconv>

namespace velmora {

// For example, " +42 " is trimmed to "+42", loses its sign and gives 42, while "12a" and
// "2147483648" give nothing.
std::optional<std::int32_t> ParseInt32(std::string_view text) {
    // Hand-made files may indent their values.
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    // std::from_chars accepts a leading "-" but no "+", so the plus is taken off by hand. The
    // check for "-" then keeps "+-5" from being read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    // from_chars stops at the first character that is no digit without calling it an error; only
    // the comparison with `end` rejects "12a".
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::string FormatInteger(std::int64_t value) {
    return std::to_string(value);
}

// "a\r\n\r\nb" is cut at offsets 1 and 3 and leaves "b" as the rest: "a", "" and "b".
std::vector<std::string> SplitPatternLines(std::string_view text) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        entries.emplace_back(text.substr(start, i - start));
        // CR LF is stepped over as one break; taken singly, it would add an empty entry after each
        // line.
        i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        start = i;
    }
    if (start < text.size())
        entries.emplace_back(text.substr(start));
    return entries;
}

// The break after the last entry lets a final empty entry survive: "a" and "" become "a\r\n\r\n",
// which splits into the same two. An entry that itself contains a line break comes back as
// several.
std::string JoinPatternLines(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries) {
        text += entry;
        text += "\r\n";
    }
    return text;
}

namespace {

// The length of the valid UTF-8 sequence at the start of `text` and its code point, or 0.
std::size_t DecodeUtf8(std::string_view text, char32_t& codePoint) {
    // Plain char may be signed, and a byte such as 0xE2 would then pass as less than 0x80. `text`
    // must not be empty, as byte 0 is read at once.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (first < 0x80) {
        codePoint = first;
        return 1;
    } else if ((first & 0xE0) == 0xC0) {
        // `minimum` is the smallest code point that needs this length; it exposes overlong forms
        // such as C0 80, which decodes to 0.
        length = 2, codePoint = first & 0x1F, minimum = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, codePoint = first & 0x0F, minimum = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, codePoint = first & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

std::string XmlSafeText(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    while (!text.empty()) {
        char32_t codePoint = 0;
        const std::size_t length = DecodeUtf8(text, codePoint);
        if (length > 0 && IsXmlChar(codePoint))
            safe.append(text.substr(0, length));
        else
            safe.append("\xEF\xBF\xBD"); // U+FFFD
        // An invalid byte is skipped alone, so decoding resumes at the next one and a cut-off E2
        // 82 yields two replacements. A valid but forbidden character is skipped whole and yields
        // one.
        text.remove_prefix(length > 0 ? length : 1);
    }
    return safe;
}

} // namespace velmora
