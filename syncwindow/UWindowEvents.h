// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Carries a worker's events to its window's thread in order, without making the worker wait:
// each event takes along what the window reads (paths, totals), and the window takes them in
// batches, so that a copy never waits for the log.
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/UEngineEvents.h"
#include "engine/UItemData.h"

namespace velmora {

struct TWindowEvent {
    enum class TKind {
        ProgressInfo,      // W, L as WM_PROGRESS_INFO
        FolderUnreachable, // W: the side
        FileResult,        // W, L as WM_FILE_RESULT; A the source, B the destination; Row, Direction
        FileProblem,       // A the path, B the reason
        FolderUnreadable,  // A the folder, B the reason
        WaitingForRoot,    // A the root
        RootNotLocked,     // A the root, B the reason
        RunFailed,         // A why the run stopped
        Step               // Step: a worker's end, run on the window's thread in its turn
    };
    TWindowEvent() = default;
    TWindowEvent(TKind kind, std::int64_t w, std::int64_t l, std::string a, std::string b,
                 std::function<void()> step)
        : Kind(kind), W(w), L(l), A(std::move(a)), B(std::move(b)), Step(std::move(step)) {}

    TKind Kind = TKind::ProgressInfo;
    std::int64_t W = 0;
    std::int64_t L = 0;
    std::string A;
    std::string B;
    std::function<void()> Step;
    // FileResult: the row's outcome as a value (TFileResult::Row, Direction).
    TItemNode* Row = nullptr;
    std::int32_t Direction = 0;
};

// One batch of events, in order.
struct TWindowEventBatch {
    std::vector<TWindowEvent> Events;
};

class TWindowEvents : public IEngineEvents {
public:
    // `handle` runs on the receiver's thread with each batch; nothing runs once the receiver
    // is gone.
    TWindowEvents(QObject& receiver, std::function<void(TWindowEventBatch&)> handle);

    // Forgets the events not yet taken (the window retires).
    void Discard();
    // Runs on the worker's thread before each of its events is queued (tests hold a worker there).
    void SetWorkerHook(std::function<void()> hook) { hook_ = std::move(hook); }

    // The workers' calls (any thread).
    void ProgressInfo(std::int64_t wParam, std::int64_t lParam) override;
    void FolderUnreachable(int side) override;
    void FileResult(const TFileResult& result) override;
    void FolderUnreadable(const std::string& path, const std::string& reason) override;
    void WaitingForRoot(const std::string& root) override;
    void RootNotLocked(const std::string& root, const std::string& reason) override;
    void RunFailed(const std::string& reason) override;
    // A worker's end (any thread): runs on the window's thread after the events sent before it.
    void PostStep(std::function<void()> step);

private:
    void Push(TWindowEvent&& event);
    void Hook() {
        if (hook_)
            hook_();
    }
    void Post(); // under lock_
    void Drain();

    QObject& receiver_;
    std::function<void(TWindowEventBatch&)> handle_;
    std::function<void()> hook_;
    std::mutex lock_;
    TWindowEventBatch pending_;
    bool posted_ = false;
};

} // namespace velmora
