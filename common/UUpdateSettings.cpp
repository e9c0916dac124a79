// SPDX-License-Identifier: GPL-3.0-or-later
// The installed version and the update folder address, read from Velmora's settings store.
#include "common/UUpdateSettings.h"

#include "VelmoraVersion.h"
#include "common/PublicFunctionUnit.h"
#include "updatecore/UUpdateAddress.h"

namespace velmora {

// Supplies the installed version and the update folder address from the settings store, with
// built-in values behind them. Reading the version can also write: a missing or empty one is
// replaced by this build's and stored.
QString DefaultInstalledVersion() {
    return QStringLiteral(VELMORA_VERSION);
}

QString ReadInstalledVersion() {
    QString version = ReadSettingsText(QStringLiteral("Version")).value_or(QString());
    if (version.isEmpty()) {
        version = DefaultInstalledVersion();
        // The result is not looked at: the caller gets the version even when it could not be
        // stored.
        WriteInstalledVersion(version);
    }
    return version;
}

bool WriteInstalledVersion(const QString& version) {
    return WriteSettingsText(QStringLiteral("Version"), version);
}

QString CurrentUpdateFolderAddress() {
    // Stays without a value when the setting is missing, which keeps that case apart from a stored
    // empty text; UpdateFolderAddress chooses the address.
    std::optional<std::string> setting;
    if (const auto value = ReadSettingsText(QStringLiteral("UpdateFolderAddress")))
        setting = value->toStdString();
    return QString::fromStdString(update::UpdateFolderAddress(setting));
}

} // namespace velmora
