#pragma once
#include <string>
#include <vector>

#include "engine/UFileOper.h"
#include "engine/UFileStructure.h"

namespace velmora {

// Lists one folder into the children of `folder`, in name order (byte order of the names),
// leaving out the tag names and the files the filter drops. Entries are described by lstat:
// a symbolic link is an entry of its own and never entered. The children are final when this
// returns, their Parent set to `folder`. Returns the indices of the child folders; a folder
// that cannot be listed gets no children.
std::vector<std::size_t> ListFolder(const std::string& prefix, TFileAttri& folder,
                                    const TBeenTortured& filter);

// Sets FileCount of every folder node below and including `node` from the files below it.
std::int32_t SumFileCounts(TFileAttri& node);

} // namespace velmora
