#include "app/UStandInMainForm.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "jobs/USyncTaskList.h"
#include "mainwindow/UDialogs.h"

namespace velmora {

TStandInMainForm::TStandInMainForm(TSyncTaskList& jobs, QWidget* parent)
    : QWidget(parent), jobs_(jobs), jobList_(new QListWidget(this)) {
    setObjectName(QStringLiteral("QuillfenFom"));
    setWindowTitle(QStringLiteral("Velmora"));
    setAttribute(Qt::WA_DeleteOnClose);
    jobList_->setObjectName(QStringLiteral("JobList"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Jobs"), this));
    layout->addWidget(jobList_);
    for (int i = 0; i < jobs_.Count(); ++i) {
        const auto job = jobs_.GetSyncTask(i);
        if (job && job->ListState != 1)
            jobList_->addItem(QString::fromStdString(job->SyncName));
    }
    resize(480, 360);
}

TStandInMainForm::~TStandInMainForm() {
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
    for (int i = 0; i < jobList_->count(); ++i)
        names.append(jobList_->item(i)->text());
    return names;
}

} // namespace velmora
