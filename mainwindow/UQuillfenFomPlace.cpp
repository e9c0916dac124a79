// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's place and the result tree's column widths, kept between starts.
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QTreeView>

#include "common/PublicFunctionUnit.h"
#include "mainwindow/UQuillfenFom.h"
#include "mainwindow/UWindowPlace.h"
#include "widgets/ImageEx.h"

namespace velmora {

void TQuillfenFom::RestorePlace() {
    const auto store = OpenSettingsStore();
    const TWindowPlace kept = ReadWindowPlace(*store);
    keptColumns_ = kept.columns;
    QList<QRect> areas;
    for (QScreen* display : QGuiApplication::screens())
        areas.append(display->availableGeometry());
    // A place off every screen of today is ignored: the window stays centred.
    if (const auto place = PlaceOnScreens(kept.geometry, areas)) {
        setGeometry(*place);
        // The maximise button restores to the design's size from a maximised window.
        if (kept.maximised) {
            BigBtn->Tag = 1;
            FreezeBigBtn();
        }
    }
}

void TQuillfenFom::KeepPlace() {
    TWindowPlace place;
    place.geometry = geometry();
    place.maximised = BigBtn->Tag == 1;
    if (auto* tree = ShownPage() ? ShownPage()->findChild<QTreeView*>(QStringLiteral("VST1")) : nullptr)
        place.columns = tree->header()->saveState();
    else
        place.columns = keptColumns_;
    const auto store = OpenSettingsStore();
    WriteWindowPlace(*store, place);
}

void TQuillfenFom::RestoreColumns(QWidget* page) {
    if (keptColumns_.isEmpty() || !page)
        return;
    if (auto* tree = page->findChild<QTreeView*>(QStringLiteral("VST1")))
        tree->header()->restoreState(keptColumns_);
}

} // namespace velmora
