// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's kept place and the result tree's column widths.
#include "mainwindow/UWindowPlace.h"

#include <QSettings>

#include <algorithm>

namespace velmora {
namespace {

const QString kGeometry = QStringLiteral("MainWindow/Geometry");
const QString kMaximised = QStringLiteral("MainWindow/Maximised");
const QString kColumns = QStringLiteral("MainWindow/ResultColumns");

} // namespace

TWindowPlace ReadWindowPlace(QSettings& store) {
    TWindowPlace place;
    const QVariant geometry = store.value(kGeometry);
    // A value of another kind counts as missing.
    if (geometry.typeId() == QMetaType::QRect)
        place.geometry = geometry.toRect();
    place.maximised = store.value(kMaximised).typeId() == QMetaType::Bool && store.value(kMaximised).toBool();
    const QVariant columns = store.value(kColumns);
    if (columns.typeId() == QMetaType::QByteArray)
        place.columns = columns.toByteArray();
    return place;
}

void WriteWindowPlace(QSettings& store, const TWindowPlace& place) {
    if (place.geometry.isValid())
        store.setValue(kGeometry, place.geometry);
    store.setValue(kMaximised, place.maximised);
    if (!place.columns.isEmpty())
        store.setValue(kColumns, place.columns);
    store.sync();
}

std::optional<QRect> PlaceOnScreens(const QRect& kept, const QList<QRect>& areas) {
    if (!kept.isValid() || kept.width() < 100 || kept.height() < 100)
        return std::nullopt;
    // The title row: the corner and a stretch of the top edge the mouse can take.
    const QRect title(kept.topLeft(), QSize(std::min(kept.width(), 100), 30));
    for (const QRect& area : areas) {
        if (!area.contains(title))
            continue;
        QRect place(kept.topLeft(), kept.size().boundedTo(area.size()));
        place.moveLeft(std::clamp(place.left(), area.left(), area.right() + 1 - place.width()));
        place.moveTop(std::clamp(place.top(), area.top(), area.bottom() + 1 - place.height()));
        return place;
    }
    return std::nullopt;
}

} // namespace velmora
