// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small file and settings steps the update tests share.
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTest>

#include "tests/common/TempTree.h"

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

// The file with these bytes and permissions, its folders made on the way.
inline void WriteAll(const QString& path, const QByteArray& bytes, mode_t mode = 0644) {
    TTempTree::Write(path.toStdString(), bytes.toStdString(), TTempTree::kDefaultTime, mode);
}

// The path of `relative` in the tree.
inline QString PathIn(const TTempTree& tree, const QString& relative) {
    return QString::fromStdString(tree.Path(relative.toStdString()));
}

} // namespace velmora::test
