// SPDX-License-Identifier: GPL-3.0-or-later
// Building the attribute word and reading the permission bits back.
#include "platform/UFileAttributes.h"

namespace velmora {

std::uint32_t AttributeWord(std::string_view name, const struct stat& st) {
    std::uint32_t attr = 0;
    if ((st.st_mode & S_IWUSR) == 0)
        attr |= kAttrReadOnly;
    if (!name.empty() && name.front() == '.')
        attr |= kAttrHidden;
    if (S_ISDIR(st.st_mode))
        attr |= kAttrFolder;
    else if (S_ISREG(st.st_mode))
        attr |= kAttrArchive;
    attr |= static_cast<std::uint32_t>(st.st_mode & 07777) << kAttrModeShift;
    return attr;
}

int PermissionsOf(std::uint32_t attr) {
    // -1 (an absent file) and words without mode bits carry no permissions.
    if (attr == 0xFFFFFFFFu || (attr >> kAttrModeShift) == 0)
        return -1;
    return static_cast<int>((attr >> kAttrModeShift) & 07777);
}

} // namespace velmora
