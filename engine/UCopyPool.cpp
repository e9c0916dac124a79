/*
 * Worker threads sleep on one condition variable, take tasks from the front of a shared queue and
 * run them outside its lock, so tasks can overlap and may post further ones.
 */
#include "engine/UCopyPool.h"

namespace velmora {

TCopyPool::TCopyPool(unsigned threads) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this] { Run(); });
}

TCopyPool::~TCopyPool() {
    {
        std::lock_guard lock(lock_);
        closing_ = true;
    }
    wake_.notify_all();
    threads_.clear(); // joins
}

void TCopyPool::Post(std::function<void()> task) {
    {
        std::lock_guard lock(lock_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void TCopyPool::Run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(lock_);
            wake_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
            // Closing alone ends no thread: the queue must be empty too.
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // A task must not throw, as an exception leaving the thread ends the process.
        task();
    }
}

} // namespace velmora
