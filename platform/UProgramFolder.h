// SPDX-License-Identifier: GPL-3.0-or-later
// The program's folder: the folder of the running executable.
#pragma once
#include <string>

#include "base/UResult.h"

namespace velmora {

// The folder of the running executable, with its trailing "/"; the error when it cannot be found.
TResult<std::string> ProgramFolder();

// The Velmora program of this installation: that of an installed copy (see UInstallationPaths.h);
// else "Velmora" beside the running executable (a portable copy, or a build, whose programs lie in
// one folder), whether it exists or not.
std::string VelmoraProgramPath();

} // namespace velmora
