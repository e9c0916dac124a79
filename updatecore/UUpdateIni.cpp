// SPDX-License-Identifier: GPL-3.0-or-later
// Reads "Update.ini" line by line into sections of name=value entries.
#include "updatecore/UUpdateIni.h"

#include <algorithm>

#include "base/UTrim.h"

namespace velmora::update {

// Turns the text of a description into sections of entries. Parse goes through the text once, with
// `current` marking the section that takes the next entry; Value then searches the list that
// Section returns. Lines that fit no form are skipped without an error, so callers must check that
// what they need is there. Case is folded for ASCII letters only, independent of the locale.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

TUpdateIni TUpdateIni::Parse(std::string_view text) {
    TUpdateIni ini;
    TSection* current = nullptr;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = TrimBlanks(text.substr(0, end));
        // The last line may lack a newline; npos + 1 would wrap to 0, remove nothing and loop
        // forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // In "[HTTP]" the bracket closes at 5, so four characters are taken from 1; without a
            // closing bracket the rest of the line is the name.
            const std::string_view name =
                TrimBlanks(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
            auto found = std::find_if(ini.sections_.begin(), ini.sections_.end(),
                                      [&](const TSection& s) { return EqualsIgnoringCase(s.name, name); });
            if (found == ini.sections_.end()) {
                ini.sections_.push_back({std::string(name), {}});
                // push_back may move the sections, so `current` is taken anew after each one.
                current = &ini.sections_.back();
            } else {
                current = &*found;
            }
            continue;
        }
        const size_t equals = line.find('=');
        // An entry before the first section header has nowhere to go and is dropped.
        if (!current || equals == std::string_view::npos)
            continue;
        current->entries.emplace_back(std::string(TrimBlanks(line.substr(0, equals))),
                                      std::string(TrimBlanks(line.substr(equals + 1))));
    }
    return ini;
}

std::vector<TUpdateIni::TEntry> TUpdateIni::Section(std::string_view section) const {
    for (const TSection& s : sections_) {
        if (EqualsIgnoringCase(s.name, section))
            return s.entries;
    }
    return {};
}

std::optional<std::string> TUpdateIni::Value(std::string_view section, std::string_view name) const {
    // The loop keeps the returned copy alive until it ends, and the value is copied out of it.
    for (const TEntry& entry : Section(section)) {
        if (EqualsIgnoringCase(entry.first, name))
            return entry.second;
    }
    return std::nullopt;
}

} // namespace velmora::update
