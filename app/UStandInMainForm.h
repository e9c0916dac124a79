#pragma once
#include <QWidget>

class QListWidget;

namespace velmora {

class TSyncTaskList;

// A plain main window until the real one arrives: it lists the names of the jobs, and writes
// the job list back when it is destroyed, as the main window does, saying so when it cannot.
class TStandInMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TStandInMainForm(TSyncTaskList& jobs, QWidget* parent = nullptr);
    ~TStandInMainForm() override;

    QStringList JobNames() const;

private:
    TSyncTaskList& jobs_;
    QListWidget* jobList_;
};

} // namespace velmora
