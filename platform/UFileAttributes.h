// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows attribute word of an entry, built from lstat, and the permissions it carries.
#pragma once
#include <cstdint>
#include <string_view>
#include <sys/stat.h>

namespace velmora {

// The attribute word of an entry, built from lstat as the Windows word would read.
constexpr std::uint32_t kAttrReadOnly = 0x01; // no owner write bit
constexpr std::uint32_t kAttrHidden = 0x02;   // name begins with "."
constexpr std::uint32_t kAttrSystem = 0x04;   // never set on Linux
constexpr std::uint32_t kAttrFolder = 0x10;
constexpr std::uint32_t kAttrArchive = 0x20; // regular file
// The POSIX permission bits ride in the high 16 bits so that a copy can restore them.
constexpr int kAttrModeShift = 16;

std::uint32_t AttributeWord(std::string_view name, const struct stat& st);

// The permission bits carried by an attribute word, or -1 when it carries none.
int PermissionsOf(std::uint32_t attr);

} // namespace velmora
