// Adapts TFSyncMain to what the main window asks of a job's page.
#include "app/USyncWindowAdapter.h"

#include <QLineEdit>
#include <QPointer>

#include "mainwindow/ImageEx.h"
#include "mainwindow/UAccessibility.h"
#include "syncwindow/UFSyncMain.h"
#include "syncwindow/UItemCommands.h"

namespace velmora {
namespace {

// Names for screen readers: the pictures carry the captions, the fields none.
void DescribeSyncWindow(TFSyncMain& window) {
    const struct {
        const char* control;
        const char* name;
        const char* keys;
    } names[] = {{"bt_LBrowse", "Browse left folder", ""},
                 {"bt_RBrowse", "Browse right folder", ""},
                 {"BitBtn_Analyze", "Analyze", " (F5)"},
                 {"BitBtn_Sync", "Sync", " (Ctrl+Return)"},
                 {"BitBtn_cancel", "Cancel", " (Escape)"},
                 {"Edit_LFolder", "Left folder", ""},
                 {"Edit_RFolder", "Right folder", ""},
                 {"memo1", "Log", ""},
                 {"VST1", "Results", ""},
                 {"pb_action", "Progress", ""},
                 {"Label_ActionStatus", "Status", ""}};
    for (const auto& entry : names) {
        auto* control = window.findChild<QWidget*>(QString::fromLatin1(entry.control));
        if (!control)
            continue;
        const QString keys = QString::fromLatin1(entry.keys);
        if (!keys.isEmpty() && !control->toolTip().contains(keys.trimmed()))
            control->setToolTip(control->toolTip() + keys);
        Describe(control, QString::fromLatin1(entry.name));
    }
}

class TSyncWindowAdapter : public TSyncWindowPort {
public:
    TSyncWindowAdapter(TSyncTaskList& jobs, IPowerOff& powerOff, std::function<bool(const QUrl&)> opener)
        : window_(new TFSyncMain(jobs, powerOff)) {
        connect(window_, &TFSyncMain::RunEnded, this, &TSyncWindowPort::RunEnded);
        if (opener)
            window_->ItemCommands().SetOpener(std::move(opener));
        DescribeSyncWindow(*window_);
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
    void Analyze() override {
        if (window_ && ButtonEnabled(QStringLiteral("BitBtn_Analyze")))
            window_->BitBtn_AnalyzeClick();
    }
    void Synchronize() override {
        if (window_ && ButtonEnabled(QStringLiteral("BitBtn_Sync")))
            window_->BitBtn_SyncClick();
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
    bool ButtonEnabled(const QString& name) const {
        const auto* button = window_->findChild<TImageExButton*>(name);
        return button && button->isEnabled();
    }

    QPointer<TFSyncMain> window_;
};

} // namespace

std::unique_ptr<TSyncWindowPort> MakeSyncWindow(TSyncTaskList& jobs, IPowerOff& powerOff,
                                                std::function<bool(const QUrl&)> opener) {
    return std::make_unique<TSyncWindowAdapter>(jobs, powerOff, std::move(opener));
}

} // namespace velmora
