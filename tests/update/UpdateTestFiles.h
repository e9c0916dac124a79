#pragma once
// Small file and settings steps the update tests share.
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTest>

namespace velmora::test {

// The settings store both programs read (under the test's own XDG_CONFIG_HOME).
inline QSettings Settings() {
    return QSettings(QStringLiteral("Velmora"), QStringLiteral("Velmora"));
}

// The file's bytes, or "<missing>" when it cannot be read.
inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace velmora::test
