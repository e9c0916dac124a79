// SPDX-License-Identifier: GPL-3.0-or-later
// Where the main window was and how wide the result tree's columns were, kept in the settings.
#pragma once
#include <QByteArray>
#include <QList>
#include <QRect>

#include <optional>

class QSettings;

namespace velmora {

// What is kept of the main window between starts.
struct TWindowPlace {
    QRect geometry;
    bool maximised = false;
    QByteArray columns; // the result tree's header state
};

// The kept place, when there is one.
TWindowPlace ReadWindowPlace(QSettings& store);
void WriteWindowPlace(QSettings& store, const TWindowPlace& place);

// The kept geometry fitted to today's screens (their available areas): none when no screen shows
// its top left corner and title row (a screen that is gone, a smaller one), else shrunk to that
// screen's area and moved into it.
std::optional<QRect> PlaceOnScreens(const QRect& kept, const QList<QRect>& areas);

} // namespace velmora
