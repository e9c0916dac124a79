// SPDX-License-Identifier: GPL-3.0-or-later
// Adapts TFSyncMain to what the main window asks of a job's page.
#include "app/USyncWindowAdapter.h"

#include <QPointer>

#include "syncwindow/UFSyncMain.h"
#include "syncwindow/UItemCommands.h"

namespace velmora {
namespace {

class TSyncWindowAdapter : public TSyncWindowPort {
public:
    TSyncWindowAdapter(TSyncTaskList& jobs, IPowerOff& powerOff, std::function<bool(const QUrl&)> opener)
        : window_(new TFSyncMain(jobs, powerOff)) {
        connect(window_, &TFSyncMain::RunEnded, this, &TSyncWindowPort::RunEnded);
        if (opener)
            window_->ItemCommands().SetOpener(std::move(opener));
    }
    ~TSyncWindowAdapter() override {
        // Docked, the window belongs to its page; never docked, it is ours.
        if (window_ && !window_->parent())
            delete window_.data();
    }
    QWidget* Widget() override { return window_; }
    void BindJob(int jobIndex) override {
        if (window_)
            window_->BindJob(jobIndex);
    }
    void FormShow() override {
        if (window_)
            window_->FormShow();
    }
    bool IsBusy() const override { return window_ && window_->IsBusy(); }
    void Cancel() override {
        if (window_)
            window_->Cancel();
    }
    void Retire() override {
        if (window_)
            window_->Retire();
    }
    // The Action menu's captions, as clicks on the cells of the selected rows.
    void ApplyRowAction(TRowAction action) override {
        if (!window_)
            return;
        switch (action) {
        case TRowAction::DoNotCopy:
            window_->ApplyToSelectedRows(TRowCommand::DoNotCopy);
            break;
        case TRowAction::LeftToRight:
            window_->ApplyToSelectedRows(TRowCommand::CopyLeftToRight);
            break;
        case TRowAction::RightToLeft:
            window_->ApplyToSelectedRows(TRowCommand::CopyRightToLeft);
            break;
        }
    }

private:
    QPointer<TFSyncMain> window_;
};

} // namespace

std::unique_ptr<TSyncWindowPort> MakeSyncWindow(TSyncTaskList& jobs, IPowerOff& powerOff,
                                                std::function<bool(const QUrl&)> opener) {
    return std::make_unique<TSyncWindowAdapter>(jobs, powerOff, std::move(opener));
}

} // namespace velmora
