// SPDX-License-Identifier: GPL-3.0-or-later
// TFileAttri's row fields and full paths, read through the scan nodes.
#include "engine/UFileStructure.h"

namespace velmora {

const std::string& TFileAttri::RowName() const {
    static const std::string kNone;
    if (LeftNode)
        return LeftNode->Name;
    if (RightNode)
        return RightNode->Name;
    return kNone;
}

std::string TFileAttri::FullPath() const {
    if (Parent == nullptr)
        return Name;
    // Walk up once to size the result, then fill it from the root down.
    std::vector<const TFileAttri*> chain;
    std::size_t length = 0;
    for (const TFileAttri* n = this; n != nullptr; n = n->Parent) {
        chain.push_back(n);
        length += n->Name.size() + 1;
    }
    std::string path;
    path.reserve(length);
    path = chain.back()->Name; // the root's prefix, with its trailing "/"
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
        if (it != chain.rbegin() + 1)
            path += '/';
        path += (*it)->Name;
    }
    return path;
}

std::string TFileAttri::FolderPrefix() const {
    if (Parent == nullptr)
        return Name;
    return FullPath() + '/';
}

} // namespace velmora
