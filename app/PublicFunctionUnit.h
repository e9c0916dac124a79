#pragma once
#include <QString>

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

// Fills RegistryInfo from the settings store, writing the default of every missing value.
void ReadRegistrySettings();

// True when a folder name holds none of the characters \ / : * ? > < |; anything else passes,
// blank names included (the caller decides about those).
bool IsValidFolderName(const QString& name);

} // namespace velmora
