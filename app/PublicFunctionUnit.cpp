#include "app/PublicFunctionUnit.h"

namespace velmora {

TMyRegistryInfo RegistryInfo;

// Placeholders until settings and the folder chooser land.
void ReadRegistrySettings() {}
bool IsValidFolderName(const QString& name) {
    static const QString forbidden = QStringLiteral("\\/:*?><|");
    for (const QChar c : name) {
        if (forbidden.contains(c))
            return false;
    }
    return true;
}

} // namespace velmora
