// The engine tests' name for the shared temporary tree (tests/common/TempTree.h).
#pragma once
#include "platform/UDosTime.h" // the engine tests pack times beside their trees
#include "tests/common/TempTree.h"

namespace velmora::test {

using TempTree = TTempTree;

} // namespace velmora::test
