// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window needs of a job's sync window.
#include "mainwindow/USyncWindowPort.h"

#include <QLabel>
#include <QPointer>

namespace velmora {
namespace {

// Stands in for a job's sync window with a centred label that names the job's index; it is never
// busy, and its commands do nothing.
class TPlaceholderSyncWindow : public TSyncWindowPort {
public:
    explicit TPlaceholderSyncWindow(int jobIndex)
        : label_(new QLabel(
              QStringLiteral("Job %1: the sync window is not part of this build.").arg(jobIndex))) {
        label_->setObjectName(QStringLiteral("SyncWindowPlaceholder"));
        label_->setAlignment(Qt::AlignCenter);
    }
    // A docked label belongs to its page, and the QPointer turns null when that page deletes it,
    // so only a label without a parent is deleted here.
    ~TPlaceholderSyncWindow() override {
        if (label_ && !label_->parent())
            delete label_.data();
    }
    QWidget* Widget() override { return label_; }
    void BindJob(int) override {}
    bool IsBusy() const override { return false; }
    void Cancel() override {}
    void Retire() override {}

private:
    QPointer<QLabel> label_;
};

} // namespace

std::unique_ptr<TSyncWindowPort> MakePlaceholderSyncWindow(int jobIndex) {
    return std::make_unique<TPlaceholderSyncWindow>(jobIndex);
}

} // namespace velmora
