// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The steps every screenshot shares. A window area adds its pictures in a file of its own
// (Shots<Area>.cpp) with one function, called from main() in Screenshots.cpp.
#include <QDir>
#include <QModelIndex>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

#include "syncwindow/UPowerOff.h"

class QAbstractItemModel;
class QObject;
class QWidget;

namespace velmora {
class TSyncTask;
class TSyncTaskList;
} // namespace velmora

namespace velmora::shots {

// Where the pictures go, and how many were written.
extern QDir out;
extern int written;

// Shows the window, lets it paint, and writes it to <out>/<name>.png.
void Save(QWidget* window, const QString& name);
// Sends the control an enter (in) or a leave event, as the mouse would.
void Hover(QWidget* control, bool in);
// The window once as it is and once with each named picture button under the mouse.
void SaveWithHovers(QWidget* window, const QString& name, const QStringList& buttons);
// Runs the event loop until the sender emits the signal, or ms milliseconds pass.
void WaitFor(QObject* sender, const char* signal, int ms);

// The window areas, each in a file of its own.
// A power-off that never switches anything off: pictures only.
class TNoPowerOff : public IPowerOff {
public:
    void PowerOff(TDone done) override { done(QStringLiteral("not in a screenshot")); }
};

// The first row named `name` below `parent`, depth first; invalid when there is none.
QModelIndex FindRow(const QAbstractItemModel* model, const QModelIndex& parent, const QString& name);

// A job on two local folders, added to `jobs`.
std::shared_ptr<TSyncTask> AddLocalJob(TSyncTaskList& jobs, const std::string& name, const std::string& left,
                                       const std::string& right);

void SaveMainWindowShots(); // ShotsMainWindow.cpp
void SaveSyncWindowShots(); // ShotsSyncWindow.cpp
void SaveUpdateShots();     // ShotsUpdate.cpp
void SaveSchedulingShots(); // ShotsScheduling.cpp
void SaveItemMenuShots();   // ShotsItemMenu.cpp
void SaveSshSideShots();    // ShotsSshSide.cpp

} // namespace velmora::shots
