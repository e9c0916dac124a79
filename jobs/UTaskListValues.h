// SPDX-License-Identifier: GPL-3.0-or-later
// The value encodings of the job list file: integers, pattern lines, XML-safe text.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The value encodings of the job list file.

// A 32-bit signed decimal integer: an optional sign and digits, blanks around it allowed.
// Nothing when the text is empty, holds anything else, or lies outside the 32-bit range.
std::optional<std::int32_t> ParseInt32(std::string_view text);

// Decimal with a leading "-" for negative values, no other sign, blanks or leading zeros.
std::string FormatInteger(std::int64_t value);

// Splits pattern lines at every line break (CR LF, CR or LF); a final line break adds no entry,
// an empty line between two others is an empty entry.
std::vector<std::string> SplitPatternLines(std::string_view text);

// Every entry followed by CR LF, the last one too; an empty list gives an empty text.
std::string JoinPatternLines(const std::vector<std::string>& entries);

// The text with every character that an XML 1.0 document cannot hold (a control character other
// than tab, line feed and carriage return, U+FFFE, U+FFFF, or a byte that is not valid UTF-8)
// replaced by U+FFFD, so that a written file can always be read again.
std::string XmlSafeText(std::string_view text);

} // namespace velmora
