#include "app/PublicFunctionUnit.h"

namespace velmora {

TMyRegistryInfo RegistryInfo;

// Placeholders until settings and the folder chooser land.
void ReadRegistrySettings() {}
bool IsValidFolderName(const QString& name) {
    return !name.trimmed().isEmpty();
}

} // namespace velmora
