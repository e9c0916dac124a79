// SPDX-License-Identifier: GPL-3.0-or-later
// The workers' events carried in batches to the sync window's thread.
#include "syncwindow/UWindowEvents.h"

#include <QMetaObject>
#include <QTimer>
#include <chrono>

namespace velmora {

namespace {

constexpr std::chrono::milliseconds kBatchInterval{25};

} // namespace

TWindowEvents::TWindowEvents(QObject& receiver, std::function<void(TWindowEventBatch&)> handle)
    : receiver_(receiver), handle_(std::move(handle)) {}

void TWindowEvents::Discard() {
    std::lock_guard lock(lock_);
    pending_ = {};
}

void TWindowEvents::Post() {
    if (posted_)
        return;
    posted_ = true;
    QMetaObject::invokeMethod(
        &receiver_, [this] { Drain(); }, Qt::QueuedConnection);
}

void TWindowEvents::Push(TWindowEvent&& event) {
    std::lock_guard lock(lock_);
    pending_.Events.push_back(std::move(event));
    Post();
}

void TWindowEvents::Drain() {
    TWindowEventBatch batch;
    {
        std::lock_guard lock(lock_);
        if (pending_.Events.empty()) {
            posted_ = false; // quiet: the next event is taken at once
            return;
        }
        std::swap(batch, pending_);
    }
    handle_(batch);
    // While events keep coming, the window takes them a batch at a time at most every
    // kBatchInterval, so that adding log lines and painting never compete with a fast copy.
    QTimer::singleShot(kBatchInterval, &receiver_, [this] { Drain(); });
}

void TWindowEvents::ProgressInfo(std::int64_t wParam, std::int64_t lParam) {
    Hook();
    Push({TWindowEvent::TKind::ProgressInfo, wParam, lParam, {}, {}, {}});
}

void TWindowEvents::FolderUnreachable(int side) {
    Hook();
    Push({TWindowEvent::TKind::FolderUnreachable, side, 0, {}, {}, {}});
}

void TWindowEvents::FileResult(const TFileResult& result) {
    Hook();
    // A failure's own cause, when it has one, is logged just before the file's line.
    if (result.wParam == kFileResultFailed && result.Problem)
        Push({TWindowEvent::TKind::FileProblem, 0, 0, result.Problem->Path, result.Problem->Message(), {}});
    TWindowEvent event{TWindowEvent::TKind::FileResult,
                       result.wParam,
                       result.lParam,
                       result.SourcePath,
                       result.DestinationPath,
                       {}};
    event.Row = result.Row;
    event.Direction = result.Direction;
    Push(std::move(event));
}

void TWindowEvents::FolderUnreadable(const std::string& path, const std::string& reason) {
    Hook();
    Push({TWindowEvent::TKind::FolderUnreadable, 0, 0, path, reason, {}});
}

void TWindowEvents::WaitingForRoot(const std::string& root) {
    Hook();
    Push({TWindowEvent::TKind::WaitingForRoot, 0, 0, root, {}, {}});
}

void TWindowEvents::RootNotLocked(const std::string& root, const std::string& reason) {
    Hook();
    Push({TWindowEvent::TKind::RootNotLocked, 0, 0, root, reason, {}});
}

void TWindowEvents::RunFailed(const std::string& reason) {
    Hook();
    Push({TWindowEvent::TKind::RunFailed, 0, 0, reason, {}, {}});
}

void TWindowEvents::PostStep(std::function<void()> step) {
    TWindowEvent event;
    event.Kind = TWindowEvent::TKind::Step;
    event.Step = std::move(step);
    Push(std::move(event));
}

} // namespace velmora
