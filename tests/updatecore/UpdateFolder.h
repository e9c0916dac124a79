// SPDX-License-Identifier: GPL-3.0-or-later
// The update folder address the update tests publish to and plan from.
#pragma once
#include <string>

namespace velmora::test {

// Plain http to the loopback: the one kind of plain address the updater accepts.
inline const std::string kFolder = "http://127.0.0.1:8080/update/Velmora/";

} // namespace velmora::test
