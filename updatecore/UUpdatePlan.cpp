// SPDX-License-Identifier: GPL-3.0-or-later
// Turns a description file into the list of files to install, refusing unsafe entries.
#include "updatecore/UUpdatePlan.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "base/UTrim.h"

namespace velmora::update {

// Turns a parsed description into the list of files to install. Each address in "HTTP" is cut down
// to a name relative to the update folder; that name is checked and then used to find the size and
// hash in "SHA256". One bad entry refuses the whole plan, so a caller does not get a partial list.
// The name rule is shared with publishing and staging.
std::string FileNameOfAddress(std::string_view address, std::string_view folderAddress) {
    if (!folderAddress.empty() && address.starts_with(folderAddress))
        return std::string(address.substr(folderAddress.size()));
    return std::string(address);
}

bool IsSafeFileName(std::string_view name) {
    // ".." is refused anywhere, even inside a harmless name such as "a..b".
    if (name.empty() || name.front() == '/' || name.back() == '/' ||
        name.find("..") != std::string_view::npos)
        return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '\\')
            return false;
    }
    std::string_view rest = name;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        // "a//b" yields an empty part and "./a" yields "."; both would be second spellings of
        // another path and slip past the duplicate check.
        if (part.empty() || part == ".")
            return false;
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    }
    return true;
}

namespace {

bool IsSha256Hex(std::string_view text) {
    // Capital digits are refused because StagedFileMatches compares the text exactly with a
    // lower-case hash.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// "size sha256" of the line of `name` in section "SHA256" (names compared exactly).
bool FindChecksum(const TUpdateIni& ini, const std::string& name, TUpdateFile& file) {
    for (const auto& [key, value] : ini.Section("SHA256")) {
        // The first line with this name decides: if it is malformed the search fails, and later
        // lines are not tried.
        if (key != name)
            continue;
        const std::string_view text = value;
        const size_t blank = text.find(' ');
        if (blank == std::string_view::npos)
            return false;
        const std::string_view size = text.substr(0, blank);
        const std::string_view sha = TrimBlanks(text.substr(blank + 1));
        const auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), file.size);
        // from_chars stops at the first character that is no digit, so "12x" is caught by `end`;
        // an empty or too large number is caught by `ec`.
        if (ec != std::errc() || end != size.data() + size.size() || !IsSha256Hex(sha))
            return false;
        file.sha256 = std::string(sha);
        return true;
    }
    return false;
}

} // namespace

std::optional<TUpdatePlan> ReadUpdatePlan(const TUpdateIni& ini, std::string_view folderAddress,
                                          std::string* error) {
    // `error` may be null; the returned std::nullopt converts to the function's own result type.
    const auto refuse = [error](std::string reason) {
        if (error)
            *error = std::move(reason);
        return std::nullopt;
    };
    TUpdatePlan plan;
    // A missing version does not refuse the plan; it leaves the text empty.
    plan.version = ini.Value("Version", "Ver").value_or(std::string());
    std::set<std::string> names;
    for (const auto& [key, address] : ini.Section("HTTP")) {
        TUpdateFile file;
        file.address = address;
        // An empty folder is refused on its own, since every address starts with an empty text.
        if (folderAddress.empty() || !address.starts_with(folderAddress))
            return refuse("address outside the update folder: " + address);
        file.name = FileNameOfAddress(address, folderAddress);
        if (!IsSafeFileName(file.name))
            return refuse("unsafe file name: " + file.name);
        // Swapping one name in twice would replace the backup of the old file with the first new
        // one, and roll-back could no longer restore it.
        if (!names.insert(file.name).second)
            return refuse("file listed twice: " + file.name);
        if (!FindChecksum(ini, file.name, file))
            return refuse("no size and SHA-256 listed for " + file.name);
        plan.files.push_back(std::move(file));
    }
    return plan;
}

std::string BackupName(std::string_view name) {
    return std::string(name) + ".BAK";
}

} // namespace velmora::update
