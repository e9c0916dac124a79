// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads "Update.ini": sections without regard to case, names and values trimmed, a value is
// everything behind the first "=" (no quoting, no escapes).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::update {

class TUpdateIni {
public:
    using TEntry = std::pair<std::string, std::string>; // name, value

    static TUpdateIni Parse(std::string_view text);

    // The entries of a section in file order; empty when the section is missing. Sections of the
    // same name (in any case) are read as one.
    std::vector<TEntry> Section(std::string_view section) const;
    // The first value of a name (compared without regard to case) in a section.
    std::optional<std::string> Value(std::string_view section, std::string_view name) const;

private:
    struct TSection {
        std::string name;
        std::vector<TEntry> entries;
    };
    std::vector<TSection> sections_;
};

bool EqualsIgnoringCase(std::string_view a, std::string_view b);

} // namespace velmora::update
