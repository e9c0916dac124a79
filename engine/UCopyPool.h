#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {

// A few threads that run posted tasks in the order posted; the destructor runs what is still
// queued and joins them.
class TCopyPool {
public:
    explicit TCopyPool(unsigned threads);
    ~TCopyPool();
    TCopyPool(const TCopyPool&) = delete;
    TCopyPool& operator=(const TCopyPool&) = delete;

    void Post(std::function<void()> task);

private:
    void Run();

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool closing_ = false;
    std::vector<std::jthread> threads_;
};

} // namespace velmora
