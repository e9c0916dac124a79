// SPDX-License-Identifier: GPL-3.0-or-later
// The far side's folder through the helper's session.
#include "remote/UServeFarFolder.h"

namespace velmora {

std::string TServeFarFolder::Root() const {
    // The prefix the helper gave its root ("/srv/data/"; "/" for the far machine's root).
    std::string root = client_.Prefix();
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    return root;
}

} // namespace velmora
