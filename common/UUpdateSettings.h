// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings the update check and the updater share: the installed version and the folder
// address of the update server.
#include <QString>

namespace velmora {

// The default of "Version": the version of this build.
QString DefaultInstalledVersion();
// "Version" from the settings store; when missing or empty, the default is written and returned.
QString ReadInstalledVersion();
bool WriteInstalledVersion(const QString& version);

// UpdateFolderAddress: the setting "UpdateFolderAddress" when it is an accepted address, else the
// built-in one.
QString CurrentUpdateFolderAddress();

} // namespace velmora
