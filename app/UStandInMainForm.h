#pragma once
#include <QList>
#include <QWidget>

class QTabWidget;

namespace velmora {

class IPowerOff;
class TFSyncMain;
class TSyncTaskList;

// A plain main window until the real one arrives: one tab per job holding the job's sync
// window, bound to the job; it writes the job list back when it is destroyed, as the main
// window does, saying so when it cannot.
class TStandInMainForm : public QWidget {
    Q_OBJECT
public:
    TStandInMainForm(TSyncTaskList& jobs, IPowerOff& powerOff, QWidget* parent = nullptr);
    ~TStandInMainForm() override;

    QStringList JobNames() const;
    const QList<TFSyncMain*>& SyncWindows() const { return syncWindows_; }

private:
    TSyncTaskList& jobs_;
    QTabWidget* jobTabs_;
    QList<TFSyncMain*> syncWindows_;
};

} // namespace velmora
