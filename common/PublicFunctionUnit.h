// SPDX-License-Identifier: GPL-3.0-or-later
// The settings shared by both programs (RegistryInfo and its store) and the folder-name check.
#pragma once
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

#include <optional>

class QSettings;

namespace velmora {

// The settings read at start-up.
struct TMyRegistryInfo {
    bool CheckUpdate = false;
    QString HelpURL;
    QString HomePage;
    qint32 len_up = 0;
    qint32 len_down = 0;
};

// The program-wide settings record.
extern TMyRegistryInfo RegistryInfo;

// The maker's home page built into the program: the default of the HomePage setting.
QString BuiltInHomePage();

// Fills RegistryInfo from the settings store, writing the default of every missing value.
void ReadRegistrySettings();

// Fills `info` from `store`. A value that is missing, or of another kind than its default, gets its
// default, which is written back. When the store cannot be read or written (QSettings says so, or
// the settings file's owner write bit is off), or the writing fails, `info` stays empty, false
// and 0, and nothing is written.
void ReadRegistrySettings(QSettings& store, TMyRegistryInfo& info);

// The settings store itself: QSettings' native format, organisation and application "Velmora".
std::unique_ptr<QSettings> OpenSettingsStore();

// A stored boolean: a number that is not 0 reads true; the words true and false read too.
// Nothing for a value of another kind.
std::optional<bool> SettingsFlag(const QVariant& value);

// True when a folder name holds none of the characters \ / : * ? > < |; anything else passes,
// blank names included (the caller decides about those).
bool IsValidFolderName(const QString& name);

} // namespace velmora

namespace velmora {

// One text value of the settings store (the store that ReadRegistrySettings reads); std::nullopt
// when it is missing or not a text.
std::optional<QString> ReadSettingsText(const QString& name);
// Writes one text value; false when the store cannot be written.
bool WriteSettingsText(const QString& name, const QString& value);

} // namespace velmora
