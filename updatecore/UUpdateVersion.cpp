// SPDX-License-Identifier: GPL-3.0-or-later
// Version comparison for the update check.
#include "updatecore/UUpdateVersion.h"

#include <algorithm>

namespace velmora::update {
namespace {

bool IsNumber(std::string_view part) {
    return !part.empty() &&
           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Numbers of any length: without leading zeros, the longer is the larger.
int CompareNumbers(std::string_view a, std::string_view b) {
    const auto strip = [](std::string_view n) {
        while (n.size() > 1 && n.front() == '0')
            n.remove_prefix(1);
        return n;
    };
    a = strip(a);
    b = strip(b);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

std::string_view NextPart(std::string_view& rest) {
    const size_t dot = rest.find('.');
    const std::string_view part = rest.substr(0, dot);
    rest.remove_prefix(dot == std::string_view::npos ? rest.size() : dot + 1);
    return part;
}

// The dotted parts in order; a missing part counts as "0".
int CompareParts(std::string_view a, std::string_view b) {
    while (!a.empty() || !b.empty()) {
        std::string_view pa = NextPart(a);
        std::string_view pb = NextPart(b);
        if (pa.empty())
            pa = "0";
        if (pb.empty())
            pb = "0";
        const int order = IsNumber(pa) && IsNumber(pb) ? CompareNumbers(pa, pb) : pa.compare(pb);
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

} // namespace

int CompareVersions(std::string_view a, std::string_view b) {
    // "3.2.0-rc1": the release and, after the first "-", the pre-release.
    const std::size_t dashA = a.find('-');
    const std::size_t dashB = b.find('-');
    if (const int order = CompareParts(a.substr(0, dashA), b.substr(0, dashB)); order != 0)
        return order;
    if (dashA == std::string_view::npos || dashB == std::string_view::npos)
        return dashA == dashB ? 0 : (dashA == std::string_view::npos ? 1 : -1);
    return CompareParts(a.substr(dashA + 1), b.substr(dashB + 1));
}

bool IsNewerVersion(std::string_view remote, std::string_view installed) {
    if (remote.empty())
        return false;
    if (installed.empty())
        return true;
    return CompareVersions(remote, installed) > 0;
}

} // namespace velmora::update
