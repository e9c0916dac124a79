#include "jobs/USyncTaskList.h"

#include <utility>

namespace velmora {

TSyncTaskList::TSyncTaskList(std::string programFolder) : programFolder_(std::move(programFolder)) {}

std::shared_ptr<TSyncTask> TSyncTaskList::GetSyncTask(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    return jobs_[static_cast<std::size_t>(index)];
}

void TSyncTaskList::MarkSyncTaskDeleted(int index) {
    if (auto job = GetSyncTask(index))
        job->ListState = 1;
}

void TSyncTaskList::Append(std::shared_ptr<TSyncTask> job) {
    jobs_.push_back(std::move(job));
}

void TSyncTask::AddToTaskList(TSyncTaskList& list) {
    ListState = 2;
    list.Append(shared_from_this());
}

// Placeholders until the job list file lands.
bool TSyncTaskList::SyncTaskNameExists(const std::string&) const {
    return false;
}
TLoadResult TSyncTaskList::LoadTaskList(const std::string&) {
    jobs_.clear();
    return {TLoadStatus::NoFile, 0, {}};
}
bool TSyncTaskList::SaveTaskList() {
    return false;
}
bool TSyncTask::SameStoredFields(const TSyncTask&) const {
    return false;
}

} // namespace velmora
