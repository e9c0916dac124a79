// SPDX-License-Identifier: GPL-3.0-or-later
// The program's folder: the folder of the running executable.
#pragma once
#include <string>

namespace velmora {

// The folder of the running executable, with its trailing "/"; empty when it cannot be found.
std::string ProgramFolder();

// The Velmora program of this installation: that of an installed copy (see UInstallationPaths.h);
// else "Velmora" beside the running executable; in the
// build tree, where the programs lie in folders of their own, the one built with it. The path
// beside the executable when neither exists.
std::string VelmoraProgramPath();

} // namespace velmora
