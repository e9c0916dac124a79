// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/UXmlPrescan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

namespace velmora {
namespace {

// How the document's characters are laid out: 1, 2 or 4 bytes each, and in which byte order.
struct TLayout {
    int width = 1;
    bool bigEndian = false;
    std::size_t start = 0; // after the byte order mark
    bool ebcdic = false;
};

bool StartsWith(std::string_view bytes, std::initializer_list<unsigned char> prefix) {
    if (bytes.size() < prefix.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                      [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

// The byte order mark, or the first characters "<?" as every layout writes them.
TLayout DetectLayout(std::string_view b) {
    if (StartsWith(b, {0xEF, 0xBB, 0xBF}))
        return {1, false, 3, false};
    if (StartsWith(b, {0xFF, 0xFE, 0x00, 0x00}))
        return {4, false, 4, false};
    if (StartsWith(b, {0x00, 0x00, 0xFE, 0xFF}))
        return {4, true, 4, false};
    if (StartsWith(b, {0xFF, 0xFE}))
        return {2, false, 2, false};
    if (StartsWith(b, {0xFE, 0xFF}))
        return {2, true, 2, false};
    if (StartsWith(b, {0x3C, 0x00, 0x00, 0x00}))
        return {4, false, 0, false};
    if (StartsWith(b, {0x00, 0x00, 0x00, 0x3C}))
        return {4, true, 0, false};
    if (StartsWith(b, {0x3C, 0x00, 0x3F, 0x00}))
        return {2, false, 0, false};
    if (StartsWith(b, {0x00, 0x3C, 0x00, 0x3F}))
        return {2, true, 0, false};
    if (StartsWith(b, {0x4C, 0x6F, 0xA7, 0x94}))
        return {1, false, 0, true};
    return {};
}

// The encoding that an 8-bit document's declaration names, in lower case; empty when none.
std::string DeclaredEncoding(std::string_view b) {
    if (b.substr(0, 5) != "<?xml")
        return {};
    const std::string_view declaration = b.substr(0, b.find("?>"));
    auto at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return {};
    at = declaration.find_first_of("\"'", at);
    if (at == std::string_view::npos)
        return {};
    const auto end = declaration.find(declaration[at], at + 1);
    std::string name;
    // Only the characters of an encoding name, and not too many, since the name ends up in a message.
    for (const char c :
         declaration.substr(at + 1, end == std::string_view::npos ? 0 : end - at - 1).substr(0, 40))
        name +=
            std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.' || c == ':'
                ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                : '?';
    return name;
}

// Encodings whose bytes 0x22, 0x27, 0x3C, 0x3D and 0x3E always stand for " ' < = >, so that the
// pass below sees the markup as the parser will.
bool MarkupIsPlainAscii(const std::string& encoding) {
    static constexpr std::array<std::string_view, 17> kPrefixes = {
        "utf-8", "utf8", "us-ascii",  "ascii",     "iso-8859", "iso8859", "iso_8859", "latin", "windows-",
        "cp125", "koi8", "shift_jis", "shift-jis", "sjis",     "euc",     "gb",       "big5"};
    if (encoding.empty())
        return true;
    return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                       [&](std::string_view prefix) { return encoding.rfind(prefix, 0) == 0; });
}

// Walks the markup character by character in one layout.
template <int Width, bool BigEndian> class TMarkupScan {
public:
    TMarkupScan(std::string_view bytes, std::size_t start)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data()) + start),
          count_((bytes.size() - start) / Width) {}

    TStatus Run(int maxAttributes) {
        std::size_t i = 0;
        while (i < count_) {
            if (At(i) != '<') {
                ++i;
                continue;
            }
            if (Matches(i, "<!--")) {
                i = After(i + 4, "-->");
            } else if (Matches(i, "<![CDATA[")) {
                i = After(i + 9, "]]>");
            } else if (Matches(i, "<!DOCTYPE")) {
                return TextError("it has a document type declaration, which a job list never has");
            } else if (Matches(i, "<!")) {
                return TextError("it is not well-formed XML");
            } else if (Matches(i, "<?")) {
                i = After(i + 2, "?>");
            } else {
                // A start or end tag: every "=" outside a quoted value starts an attribute's value.
                int attributes = 0;
                char32_t quote = 0;
                for (++i; i < count_; ++i) {
                    const char32_t c = At(i);
                    if (quote != 0) {
                        if (c == quote)
                            quote = 0;
                    } else if (c == '"' || c == '\'') {
                        quote = c;
                    } else if (c == '=') {
                        if (++attributes > maxAttributes)
                            return TextError("an element has more than " + std::to_string(maxAttributes) +
                                             " attributes");
                    } else if (c == '>') {
                        break;
                    }
                }
            }
        }
        return {};
    }

private:
    char32_t At(std::size_t i) const {
        const unsigned char* p = data_ + i * Width;
        if constexpr (Width == 1) {
            return p[0];
        } else if constexpr (Width == 2) {
            return BigEndian ? char32_t(p[0] << 8 | p[1]) : char32_t(p[1] << 8 | p[0]);
        } else {
            return BigEndian ? char32_t(std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
                             : char32_t(std::uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]);
        }
    }
    bool Matches(std::size_t i, std::string_view text) const {
        if (count_ - i < text.size())
            return false;
        for (std::size_t k = 0; k < text.size(); ++k)
            if (At(i + k) != static_cast<unsigned char>(text[k]))
                return false;
        return true;
    }
    // The position after the next `text` from `i` on; the end when there is none.
    std::size_t After(std::size_t i, std::string_view text) const {
        for (; i < count_; ++i)
            if (At(i) == static_cast<unsigned char>(text[0]) && Matches(i, text))
                return i + text.size();
        return count_;
    }

    const unsigned char* data_;
    std::size_t count_;
};

} // namespace

TStatus PrescanXml(std::string_view bytes, int maxAttributes) {
    const TLayout layout = DetectLayout(bytes);
    if (layout.ebcdic)
        return TextError("its encoding (EBCDIC) is not supported for job lists");
    if (layout.width == 1) {
        const std::string encoding = DeclaredEncoding(bytes.substr(layout.start));
        if (!MarkupIsPlainAscii(encoding))
            return TextError("its encoding (" + encoding + ") is not supported for job lists");
        return TMarkupScan<1, false>(bytes, layout.start).Run(maxAttributes);
    }
    if (layout.width == 2)
        return layout.bigEndian ? TMarkupScan<2, true>(bytes, layout.start).Run(maxAttributes)
                                : TMarkupScan<2, false>(bytes, layout.start).Run(maxAttributes);
    return layout.bigEndian ? TMarkupScan<4, true>(bytes, layout.start).Run(maxAttributes)
                            : TMarkupScan<4, false>(bytes, layout.start).Run(maxAttributes);
}

} // namespace velmora
