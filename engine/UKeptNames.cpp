// SPDX-License-Identifier: GPL-3.0-or-later
// The names of conflict copies and of older versions kept in "__Save__".
#include "engine/UKeptNames.h"

#include <cerrno>
#include <cstdio>

namespace velmora {
namespace {

constexpr std::size_t kNameMax = 255;
constexpr int kMaxTries = 10000;

std::string Stamp(const std::tm& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", (t.tm_year + 1900) % 10000,
                  (t.tm_mon + 1) % 100, t.tm_mday % 100, t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100);
    return text;
}

// Cuts `text` to at most `size` bytes without splitting a UTF-8 character.
std::string CutUtf8(const std::string& text, std::size_t size) {
    if (text.size() <= size)
        return text;
    std::size_t end = size;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// The path with `tag` (and "-n" from the second try on) put between the name's stem and its
// extension, the first one not taken.
TResult<std::string> Suffixed(const std::string& path, const std::string& tag, const TNameTaken& taken) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = path.substr(folder.size());
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot != 0 && dot + 1 < name.size();
    std::string stem = hasExtension ? name.substr(0, dot) : name;
    std::string extension = hasExtension ? name.substr(dot) : std::string();
    for (int n = 1; n <= kMaxTries; ++n) {
        const std::string added = "." + tag + (n == 1 ? std::string() : "-" + std::to_string(n));
        if (added.size() + extension.size() >= kNameMax) { // an "extension" too long to keep apart
            stem = name;
            extension.clear();
        }
        const std::string candidate =
            folder + CutUtf8(stem, kNameMax - added.size() - extension.size()) + added + extension;
        if (!taken(candidate))
            return candidate;
    }
    return SystemError(EEXIST, path);
}

} // namespace

TResult<std::string> ConflictCopyName(const std::string& path, const std::tm& when, const TNameTaken& taken) {
    return Suffixed(path, "conflict-" + Stamp(when), taken);
}

TResult<std::string> OlderSavedName(const std::string& savedPath, const std::tm& modified,
                                    const TNameTaken& taken) {
    return Suffixed(savedPath, Stamp(modified), taken);
}

std::tm LocalCalendarTime(std::time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    return t;
}

} // namespace velmora
