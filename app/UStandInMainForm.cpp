#include "app/UStandInMainForm.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "jobs/USyncTaskList.h"
#include "mainwindow/UDialogs.h"
#include "syncwindow/UFSyncMain.h"

namespace velmora {

TStandInMainForm::TStandInMainForm(TSyncTaskList& jobs, IPowerOff& powerOff, QWidget* parent)
    : QWidget(parent), jobs_(jobs), jobTabs_(new QTabWidget(this)) {
    setObjectName(QStringLiteral("QuillfenFom"));
    setWindowTitle(QStringLiteral("Velmora"));
    setAttribute(Qt::WA_DeleteOnClose);
    jobTabs_->setObjectName(QStringLiteral("JobTabs"));
    jobTabs_->setDocumentMode(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(jobTabs_);
    for (int i = 0; i < jobs_.Count(); ++i) {
        const auto job = jobs_.GetSyncTask(i);
        if (!job || job->ListState == 1)
            continue;
        auto* window = new TFSyncMain(jobs_, powerOff, jobTabs_);
        window->BindJob(i);
        syncWindows_.append(window);
        jobTabs_->addTab(window, QString::fromStdString(job->SyncName));
    }
    resize(900, 700);
}

TStandInMainForm::~TStandInMainForm() {
    // The runs end before the jobs are written.
    for (TFSyncMain* window : syncWindows_)
        window->Retire();
    // A list that could not be read stays as it is, silently; a list the user protected, or a
    // failed write, is told, since the changes of this run are not kept.
    const TSaveResult saved = jobs_.SaveTaskList();
    if (saved.status == TSaveStatus::ReadOnly || saved.status == TSaveStatus::WriteFailed)
        TMessageBox::Show(
            nullptr,
            QStringLiteral("The job list was not saved: %1.").arg(QString::fromStdString(saved.detail)),
            QStringLiteral("Velmora"), QMessageBox::Warning);
}

QStringList TStandInMainForm::JobNames() const {
    QStringList names;
    for (int i = 0; i < jobTabs_->count(); ++i)
        names.append(jobTabs_->tabText(i));
    return names;
}

} // namespace velmora
