// Adapts TFSyncMain to what the main window asks of a job's page.
#include "app/USyncWindowAdapter.h"

#include <QPointer>

#include "syncwindow/UFSyncMain.h"

namespace velmora {
namespace {

class TSyncWindowAdapter : public TSyncWindowPort {
public:
    TSyncWindowAdapter(TSyncTaskList& jobs, IPowerOff& powerOff) : window_(new TFSyncMain(jobs, powerOff)) {
        connect(window_, &TFSyncMain::RunEnded, this, &TSyncWindowPort::RunEnded);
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

private:
    QPointer<TFSyncMain> window_;
};

} // namespace

std::unique_ptr<TSyncWindowPort> MakeSyncWindow(TSyncTaskList& jobs, IPowerOff& powerOff) {
    return std::make_unique<TSyncWindowAdapter>(jobs, powerOff);
}

} // namespace velmora
