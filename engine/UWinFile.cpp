#include "engine/UWinFile.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "engine/UFolderLister.h"
#include "engine/UTrim.h"

namespace velmora {

bool FolderReachable(const TFolderSource& side) {
    struct stat st {};
    return !side.FolerAllName.empty() && ::stat(side.FolerAllName.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FolderPrefixOf(const std::string& path) {
    std::string prefix(TrimBlanks(path));
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    return prefix;
}

namespace {

void ScanBelow(const std::string& prefix, TFileAttri& folder, const TBeenTortured& filter) {
    for (std::size_t i : ListFolder(prefix, folder, filter)) {
        TFileAttri& child = folder.Children[i];
        ScanBelow(prefix + child.Name + '/', child, filter);
    }
}

// Folders waiting to be listed, shared by the scanning threads. A folder's children are
// final before its subfolders are queued, so the queued nodes never move.
class TScanQueue {
public:
    struct Item {
        std::string prefix;
        TFileAttri* folder;
    };

    void Push(Item item) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
            ++pending_;
        }
        ready_.notify_one();
    }

    // Waits for a folder; false when every queued folder has been listed.
    bool Pop(Item& item) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !items_.empty() || pending_ == 0; });
        if (items_.empty())
            return false;
        item = std::move(items_.back());
        items_.pop_back();
        return true;
    }

    void Done() {
        bool last;
        {
            std::lock_guard lock(mutex_);
            last = --pending_ == 0;
        }
        if (last)
            ready_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Item> items_;
    std::size_t pending_ = 0; // queued or being listed
};

void ScanWorker(TScanQueue& queue, const TBeenTortured& filter) {
    TScanQueue::Item item;
    while (queue.Pop(item)) {
        for (std::size_t i : ListFolder(item.prefix, *item.folder, filter)) {
            TFileAttri& child = item.folder->Children[i];
            queue.Push({item.prefix + child.Name + '/', &child});
        }
        queue.Done();
    }
}

} // namespace

std::int32_t ScanFolder(const std::string& path, TFileAttri& parent, const TBeenTortured& filter) {
    ScanBelow(FolderPrefixOf(path), parent, filter);
    return SumFileCounts(parent);
}

void ScanSide(const TFolderSource& side, TFileAttri& root, const TBeenTortured& filter) {
    root.Name = FolderPrefixOf(side.FolerAllName);
    root.FileCount = ScanFolder(side.FolerAllName, root, filter);
}

void ScanSides(const TFolderSource* left, TFileAttri& leftRoot, const TFolderSource* right,
               TFileAttri& rightRoot, const TBeenTortured& filter, unsigned threads) {
    TScanQueue queue;
    if (left) {
        leftRoot.Name = FolderPrefixOf(left->FolerAllName);
        queue.Push({leftRoot.Name, &leftRoot});
    }
    if (right) {
        rightRoot.Name = FolderPrefixOf(right->FolerAllName);
        queue.Push({rightRoot.Name, &rightRoot});
    }
    if (threads < 1)
        threads = 1;
    {
        std::vector<std::jthread> workers;
        for (unsigned i = 1; i < threads; ++i)
            workers.emplace_back([&] { ScanWorker(queue, filter); });
        ScanWorker(queue, filter);
    }
    SumFileCounts(leftRoot);
    SumFileCounts(rightRoot);
}

} // namespace velmora
