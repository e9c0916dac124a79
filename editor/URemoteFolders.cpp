// SPDX-License-Identifier: GPL-3.0-or-later
// The connection the editor uses when none is handed to it.
#include "editor/URemoteFolders.h"

namespace velmora {
namespace {

std::shared_ptr<IRemoteFolders>& FoldersSlot() {
    static std::shared_ptr<IRemoteFolders> folders;
    return folders;
}

} // namespace

std::shared_ptr<IRemoteFolders> DefaultRemoteFolders() {
    if (!FoldersSlot())
        FoldersSlot() = std::make_shared<TNoRemoteFolders>();
    return FoldersSlot();
}

void SetDefaultRemoteFolders(std::shared_ptr<IRemoteFolders> folders) {
    FoldersSlot() = std::move(folders);
}

} // namespace velmora
