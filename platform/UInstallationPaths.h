// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where this copy of Velmora keeps its programs, its job list and its guide.
#include <string>

#include "base/UResult.h"

namespace velmora {

// Every folder ends with "/".
struct TInstallationPaths {
    // True for a copy installed by the system's packages (the marker beside Velmora).
    bool Installed = false;
    // The folder of Velmora and Update (and of "Update.ini").
    std::string ProgramFolder;
    // The folder of "tasklist.qf": the program's folder of a portable copy or a build folder,
    // the settings' folder ($XDG_CONFIG_HOME/Velmora/) of an installed copy.
    std::string JobListFolder;
    // The folder of the HTML guide: share/velmora/ of an installed copy, else the program's.
    std::string GuideFolder;

    std::string VelmoraPath() const { return ProgramFolder + "Velmora"; }
    std::string TaskListPath() const { return JobListFolder + "tasklist.qf"; }
};

// The paths of a portable copy or a build folder: everything in programFolder.
TInstallationPaths PortablePaths(const std::string& programFolder);

// Decides from the folder of the running executable (Velmora or Update beside the marker, or
// velmora-cli in bin/ with the marker in ../lib/velmora/) and from the environment's
// XDG_CONFIG_HOME and HOME (as the settings store reads them: a relative XDG_CONFIG_HOME counts
// as unset).
TInstallationPaths LocateInstallation(const std::string& executableFolder, const std::string& configHome,
                                      const std::string& home);

// LocateInstallation for the running executable and this process's environment.
TInstallationPaths ThisInstallation();

// Creates `folder` (owner-only; its parents with the usual mode) when it is missing; the error
// when it cannot be made.
TStatus MakeOwnerOnlyFolder(const std::string& folder);

// Creates the job list's folder (owner-only) when it is missing, so that the list can be
// written; the error when it cannot be made.
TStatus MakeJobListFolder(const TInstallationPaths& paths);

} // namespace velmora
