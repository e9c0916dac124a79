// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and defaulting the settings; the folder-name check.
#include "common/PublicFunctionUnit.h"

#include <QFileInfo>
#include <QSettings>
#include <QVariant>
#include <limits>
#include <optional>
#include <unistd.h>
#include <vector>

namespace velmora {

TMyRegistryInfo RegistryInfo;

// ---- Settings

namespace {

// The settings store: QSettings' native format under organisation and application "Velmora".
const QString kOrganisation = QStringLiteral("Velmora");
const QString kApplication = QStringLiteral("Velmora");

const QString kDefaultHelpURL = QStringLiteral("https://www.velmora.example/help/");
const QString kDefaultHomePage = QStringLiteral("https://www.velmora.example");
constexpr qint32 kDefaultLenUp = 1;
constexpr qint32 kDefaultLenDown = 6;

bool IsWholeNumberType(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// A 32-bit signed number: a whole number in range, or a text that holds one.
std::optional<qint32> AsNumber(const QVariant& value) {
    bool ok = false;
    if (value.typeId() == QMetaType::QString) {
        const qint32 number = value.toString().toInt(&ok, 10);
        return ok ? std::optional<qint32>(number) : std::nullopt;
    }
    if (!IsWholeNumberType(value))
        return std::nullopt;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok || number < std::numeric_limits<qint32>::min() || number > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(number);
}

// A boolean kept as a number: true when it is not 0. The words true and false (what QSettings
// writes for a bool) are read too.
std::optional<bool> AsFlag(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    if (const auto number = AsNumber(value))
        return *number != 0;
    return std::nullopt;
}

// A text. The store's reader turns a text with a comma outside quotes ("a,b") into a list of its
// parts; they are joined again (blanks next to a comma are dropped by that reader).
std::optional<QString> AsText(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// Reads one value; when it is missing or of the wrong kind, uses its default and writes it back.
template <class T, class Convert>
T ReadOrWriteDefault(QSettings& store, const QString& name, Convert convert, const T& fallback,
                     const QVariant& stored) {
    if (store.contains(name))
        if (auto value = convert(store.value(name)))
            return *value;
    store.setValue(name, stored);
    return fallback;
}

// Whether the store may be written, as a registry key that opens for writing: QSettings' own test,
// and the settings file's owner write bit, since root may write a file that its owner protected.
bool StoreIsWritable(const QSettings& store) {
    if (store.status() != QSettings::NoError || !store.isWritable())
        return false;
    const QFileInfo file(store.fileName());
    return !file.exists() || file.permission(QFileDevice::WriteOwner);
}

} // namespace

QString BuiltInHomePage() {
    return kDefaultHomePage;
}

void ReadRegistrySettings(QSettings& store, TMyRegistryInfo& info) {
    info = TMyRegistryInfo{};
    // A store that cannot be written counts as a key that cannot be opened: every field stays
    // empty, and nothing is written (no defaults over values that could not be read).
    if (!StoreIsWritable(store))
        return;
    // In this order; the boolean is kept as the number 0 or 1.
    info.CheckUpdate = ReadOrWriteDefault(store, QStringLiteral("CheckUpdate"), AsFlag, false, QVariant(0));
    info.HelpURL = ReadOrWriteDefault(store, QStringLiteral("HelpURL"), AsText, kDefaultHelpURL,
                                      QVariant(kDefaultHelpURL));
    info.HomePage = ReadOrWriteDefault(store, QStringLiteral("HomePage"), AsText, kDefaultHomePage,
                                       QVariant(kDefaultHomePage));
    info.len_up =
        ReadOrWriteDefault(store, QStringLiteral("len_up"), AsNumber, kDefaultLenUp, QVariant(kDefaultLenUp));
    info.len_down = ReadOrWriteDefault(store, QStringLiteral("len_down"), AsNumber, kDefaultLenDown,
                                       QVariant(kDefaultLenDown));
    store.sync();
    if (store.status() != QSettings::NoError)
        info = TMyRegistryInfo{};
}

void ReadRegistrySettings() {
    ReadRegistrySettings(*OpenSettingsStore(), RegistryInfo);
}

std::unique_ptr<QSettings> OpenSettingsStore() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, kOrganisation,
                                       kApplication);
}

std::optional<bool> SettingsFlag(const QVariant& value) {
    return AsFlag(value);
}

// ---- Folder names

bool IsValidFolderName(const QString& name) {
    static const QString forbidden = QStringLiteral("\\/:*?><|");
    for (const QChar c : name) {
        if (forbidden.contains(c))
            return false;
    }
    return true;
}

} // namespace velmora

namespace velmora {

// ---- Single values (the installed version and the update folder, shared with Update)

std::optional<QString> ReadSettingsText(const QString& name) {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
    if (store.status() != QSettings::NoError || !store.contains(name))
        return std::nullopt;
    return AsText(store.value(name));
}

bool WriteSettingsText(const QString& name, const QString& value) {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
    store.setValue(name, value);
    store.sync();
    return store.status() == QSettings::NoError;
}

} // namespace velmora
