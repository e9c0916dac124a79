// SPDX-License-Identifier: GPL-3.0-or-later
// The folder scan: the recursive walk, the pool of scanning threads, a side's folder prefix.
#include "engine/UWinFile.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "base/UTrim.h"
#include "engine/UFolderLister.h"

namespace velmora {

// A blank path is turned away before the stat, because FolderPrefixOf would make it "/", which
// always exists.
bool FolderReachable(const TFolderSource& side) {
    // The path the scan will list: trimmed, as FolderPrefixOf gives it.
    if (TrimBlanks(side.FolerAllName).empty())
        return false;
    struct stat st {};
    return ::stat(FolderPrefixOf(side.FolerAllName).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/data" and " /data/ " both give "/data/"; a blank path gives "/", so callers that must refuse
// one have to check first.
std::string FolderPrefixOf(const std::string& path) {
    std::string prefix(TrimBlanks(path));
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    return prefix;
}

namespace {

// Depth first on the calling thread. ListFolder fills the folder's children and returns the
// indexes of those to descend into; rootLength stays the same at every depth while prefix grows.
void ScanBelow(const std::string& prefix, std::size_t rootLength, TFileAttri& folder,
               const TBeenTortured& filter, TPackedTimeCache& times, TUnreadableFolders* unreadable) {
    for (std::size_t i : ListFolder(prefix, rootLength, folder, filter, times, unreadable)) {
        // The reference stays good through the recursion, which adds only to the child's own
        // Children and not to this vector.
        TFileAttri& child = folder.Children[i];
        ScanBelow(prefix + child.Name + '/', rootLength, child, filter, times, unreadable);
    }
}

// Work shared by the scanning threads: folders to list and, for a large folder, ranges of its
// entries to describe. A folder's children are final before its subfolders are queued, so
// the queued nodes never move.
class TScanPool {
public:
    // The filter is held by reference and the list by pointer, so both must outlive the pool; a
    // null list means unreadable folders are not noted.
    TScanPool(const TBeenTortured& filter, TUnreadableFolders* unreadable)
        : filter_(filter), unreadable_(unreadable) {}

    // rootLength: the length of the side's root prefix at the start of prefix.
    void AddFolder(std::string prefix, std::size_t rootLength, TFileAttri* folder) {
        // The lambda is mutable so that the task can move its prefix out, which is fine because a
        // task runs once.
        Push([this, prefix = std::move(prefix), rootLength, folder](TPackedTimeCache& times) mutable {
            ListFolderTask(std::move(prefix), rootLength, folder, times);
        });
    }

    // Runs tasks on this thread and threads - 1 others until no work is left.
    void Run(unsigned threads) {
        // The vector's destruction joins the threads, so when Run returns no task is still
        // touching the tree. Folders must be added before Run: with nothing pending, Work returns
        // at once.
        std::vector<std::jthread> workers;
        for (unsigned i = 1; i < threads; ++i)
            workers.emplace_back([this] { Work(); });
        Work();
    }

private:
    using Task = std::function<void(TPackedTimeCache&)>;
    // Below this many entries a folder is described by the thread that lists it.
    static constexpr std::size_t kRange = 2048;

    // Shared by the range tasks of one folder and freed with the last of them. prefix must stay
    // declared before listing, which is constructed from it.
    struct LargeFolder {
        std::string prefix;
        std::size_t rootLength;
        TFileAttri* folder;
        TFolderListing listing;
        std::atomic<std::size_t> rangesLeft{0};
        LargeFolder(std::string p, std::size_t r, TFileAttri* f)
            : prefix(std::move(p)), rootLength(r), folder(f), listing(prefix, r) {}
    };

    void Push(Task task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            // Counted under the same lock as the push, so no thread can see a queued task that is
            // not yet pending.
            ++pending_;
        }
        ready_.notify_one();
    }

    void Work() {
        // One cache per thread, reused for all its tasks, so it needs no lock.
        auto times = std::make_unique<TPackedTimeCache>();
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                // An empty queue alone is not the end: a running task may still queue subfolders,
                // so a thread leaves only once pending_ is 0 as well.
                ready_.wait(lock, [&] { return !tasks_.empty() || pending_ == 0; });
                if (tasks_.empty())
                    return;
                // The newest task goes first, so the walk tends to go deep before wide and the
                // queue stays shorter.
                task = std::move(tasks_.back());
                tasks_.pop_back();
            }
            task(*times);
            bool last;
            {
                std::lock_guard lock(mutex_);
                // Lowered only after the task has queued its own follow-up work. A root with 3
                // subfolders takes pending_ from 1 to 4, then to 3, so it cannot reach 0 early.
                last = --pending_ == 0;
            }
            // Push wakes a single thread, but at the end every waiting one must wake to see that
            // it can return.
            if (last)
                ready_.notify_all();
        }
    }

    void QueueSubfolders(const LargeFolder& parent, const std::vector<std::size_t>& subfolders) {
        for (std::size_t i : subfolders) {
            TFileAttri& child = parent.folder->Children[i];
            AddFolder(parent.prefix + child.Name + '/', parent.rootLength, &child);
        }
    }

    void ListFolderTask(std::string prefix, std::size_t rootLength, TFileAttri* folder,
                        TPackedTimeCache& times) {
        auto large = std::make_shared<LargeFolder>(std::move(prefix), rootLength, folder);
        const std::size_t count = large->listing.Count();
        if (count <= kRange) {
            large->listing.ReadDetails(0, count, filter_, times);
            NoteUnreadable(*large);
            QueueSubfolders(*large, large->listing.MakeChildren(*folder));
            return;
        }
        // Rounded up: 5000 entries give 3 ranges, 0 to 2047, 2048 to 4095 and 4096 to 4999.
        const std::size_t ranges = (count + kRange - 1) / kRange;
        // Set before the first push, since another thread may finish a range while the loop is
        // still queuing the rest.
        large->rangesLeft.store(ranges);
        for (std::size_t r = 0; r < ranges; ++r)
            Push([this, large, r, count](TPackedTimeCache& rangeTimes) {
                large->listing.ReadDetails(r * kRange, std::min(count, (r + 1) * kRange), filter_,
                                           rangeTimes);
                // The thread that describes the last range makes the children.
                if (large->rangesLeft.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                    // fetch_sub returns the value before the subtraction, so 1 means no other
                    // range is left. Its acquire and release ordering makes the details written by
                    // the other threads visible here.
                    NoteUnreadable(*large);
                    QueueSubfolders(*large, large->listing.MakeChildren(*large->folder));
                }
            });
    }

    void NoteUnreadable(const LargeFolder& f) {
        if (unreadable_ && f.listing.Error() != 0)
            unreadable_->Add(f.prefix, f.listing.Error());
    }

    const TBeenTortured& filter_;
    TUnreadableFolders* unreadable_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<Task> tasks_;
    // Reaching 0 is what ends Run; like tasks_, it is touched only with mutex_ held.
    std::size_t pending_ = 0; // queued or running
};

} // namespace

std::int32_t ScanFolder(const std::string& path, TFileAttri& parent, const TBeenTortured& filter,
                        TUnreadableFolders* unreadable) {
    auto times = std::make_unique<TPackedTimeCache>();
    const std::string prefix = FolderPrefixOf(path);
    ScanBelow(prefix, prefix.size(), parent, filter, *times, unreadable);
    // Counted once the whole tree is in place, as a folder's total depends on everything below it.
    return SumFileCounts(parent);
}

void ScanSide(const TFolderSource& side, TFileAttri& root, const TBeenTortured& filter,
              TUnreadableFolders* unreadable) {
    root.Name = FolderPrefixOf(side.FolerAllName);
    root.FileCount = ScanFolder(side.FolerAllName, root, filter, unreadable);
}

void ScanSides(const TFolderSource* left, TFileAttri& leftRoot, const TFolderSource* right,
               TFileAttri& rightRoot, const TBeenTortured& filter, unsigned threads,
               TUnreadableFolders* unreadable) {
    // Both sides share one pool, so threads that run out of work on a small side go on with the
    // larger one.
    TScanPool pool(filter, unreadable);
    if (left) {
        leftRoot.Name = FolderPrefixOf(left->FolerAllName);
        pool.AddFolder(leftRoot.Name, leftRoot.Name.size(), &leftRoot);
    }
    if (right) {
        rightRoot.Name = FolderPrefixOf(right->FolerAllName);
        pool.AddFolder(rightRoot.Name, rightRoot.Name.size(), &rightRoot);
    }
    pool.Run(std::max(threads, 1u));
    // The totals wait until Run has joined its threads; before that, children may still be
    // missing.
    SumFileCounts(leftRoot);
    SumFileCounts(rightRoot);
}

} // namespace velmora
