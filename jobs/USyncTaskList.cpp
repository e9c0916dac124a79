// SPDX-License-Identifier: GPL-3.0-or-later
// The job list: adding, marking deleted, finding by name, loading and saving "tasklist.qf".
#include "jobs/USyncTaskList.h"

#include <string_view>
#include <utility>

#include "base/UTrim.h"
#include "jobs/UTaskListFile.h"
#include "jobs/UWholeFile.h"

namespace velmora {
namespace {

constexpr std::string_view kNewTaskList =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TaskList>\n</TaskList>\n";

// The job list holds passwords and private keys: only its owner may read it.
constexpr mode_t kTaskListMode = 0600;

std::string NotJobListDetail(const TXmlParseError& error) {
    if (!error.refusal.empty())
        return "not a job list: " + error.refusal;
    std::string detail = "not a job list: it is not well-formed XML";
    if (error.line > 0)
        detail += " (line " + std::to_string(error.line) + ")";
    return detail;
}

} // namespace

TSyncTaskList::TSyncTaskList(std::string programFolder) : programFolder_(std::move(programFolder)) {}

std::shared_ptr<TSyncTask> TSyncTaskList::GetSyncTask(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    return jobs_[static_cast<std::size_t>(index)];
}

void TSyncTaskList::MarkSyncTaskDeleted(int index) {
    if (auto job = GetSyncTask(index))
        job->ListState = ListStateDeleted;
}

void TSyncTaskList::Append(std::shared_ptr<TSyncTask> job) {
    jobs_.push_back(std::move(job));
}

void TSyncTask::AddToTaskList(TSyncTaskList& list) {
    ListState = ListStateAdded;
    list.Append(shared_from_this());
}

bool TSyncTaskList::SyncTaskNameExists(const std::string& name) const {
    const std::string_view wanted = TrimBlanks(name);
    for (const auto& job : jobs_)
        if (TrimBlanks(job->SyncName) == wanted)
            return true;
    return false;
}

TLoadResult TSyncTaskList::LoadTaskList(const std::string& fileName) {
    const TFileBytes file = ReadWholeFile(fileName);
    if (file.status == TReadStatus::NoFile)
        return {TLoadStatus::NoFile, 0, 0, "the file does not exist", {}, {}};
    if (file.status == TReadStatus::Unreadable)
        return {TLoadStatus::Unreadable, 0, 0, "the file cannot be read: " + file.reason, {}, {}};

    TXmlParseError parseError;
    const std::optional<TXmlDocument> document = TXmlDocument::Parse(file.bytes, &parseError);
    if (!document)
        return {TLoadStatus::NotJobList, 0, 0, NotJobListDetail(parseError), {}, {}};
    const TXmlElement root = document->Root();
    if (!root)
        return {TLoadStatus::NotJobList, 0, 0, "the file has no root element", {}, {}};

    // The file is a job list: it now replaces the list.
    jobs_.clear();
    unread_ = TXmlFragment();
    const std::vector<TXmlElement> elements = root.ChildElements();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        auto job = std::make_shared<TSyncTask>();
        if (auto error = ReadJobElement(elements[i], *job)) {
            unread_ = TXmlFragment::CopyFrom(elements[i]);
            const int unread = static_cast<int>(elements.size() - i);
            std::string problem = "\"" + error->path + "\" " + error->problem;
            // The name is read first: it is known unless it was the fault.
            std::string name = error->path == "SyncName" ? std::string() : job->SyncName;
            return {TLoadStatus::StoppedEarly,
                    Count(),
                    unread,
                    "job " + std::to_string(i + 1) + ": " + problem,
                    std::move(name),
                    std::move(problem)};
        }
        jobs_.push_back(std::move(job));
    }
    return {TLoadStatus::Complete, Count(), 0, {}, {}, {}};
}

std::string LoadProblemText(const std::string& path, const TLoadResult& result) {
    switch (result.status) {
    case TLoadStatus::Complete:
    case TLoadStatus::NoFile:
        return {};
    case TLoadStatus::Unreadable:
    case TLoadStatus::NotJobList:
        return "The job list \"" + path + "\" could not be read: " + result.detail;
    case TLoadStatus::StoppedEarly:
        break;
    }
    std::string job = "job " + std::to_string(result.jobsRead + 1);
    if (!result.jobName.empty())
        job += " (\"" + result.jobName + "\")";
    return "The job list \"" + path + "\" could not be read whole: " + job + ": " + result.problem;
}

TSaveResult TSyncTaskList::SaveTaskList() {
    if (StoredListHeld())
        return {TSaveStatus::Held, held_};
    // A link is kept: the file it leads to is the one replaced.
    const std::optional<std::string> target = FollowLinks(TaskListPath());
    if (!target)
        return {TSaveStatus::StoredListUnreadable,
                "\"tasklist.qf\" is a symbolic link that cannot be followed"};
    const std::string& path = *target;
    // A protected file is told before anything else about it.
    switch (CheckWritable(path)) {
    case TWritable::Yes:
        break;
    case TWritable::ReadOnly:
        return {TSaveStatus::ReadOnly, "\"tasklist.qf\" is read-only"};
    case TWritable::No:
        return {TSaveStatus::ReadOnly, "\"tasklist.qf\" may not be written by this user"};
    }
    const TFileBytes stored = ReadWholeFile(path);
    if (stored.status == TReadStatus::Unreadable)
        return {TSaveStatus::StoredListUnreadable, "\"tasklist.qf\" cannot be read: " + stored.reason};
    const std::string_view start =
        stored.status == TReadStatus::Ok ? std::string_view(stored.bytes) : kNewTaskList;

    return WriteTaskList(path, start, "tasklist.qf");
}

TSaveResult TSyncTaskList::ExportTaskList(const std::string& fileName) const {
    return WriteTaskList(fileName, kNewTaskList, fileName);
}

TSaveResult TSyncTaskList::WriteTaskList(const std::string& fileName, std::string_view start,
                                         const std::string& shownName) const {
    // A stored file that is not a job list is left as it is.
    TXmlParseError parseError;
    std::optional<TXmlDocument> document = TXmlDocument::Parse(start, &parseError);
    if (!document)
        return {TSaveStatus::StoredListUnreadable, "\"tasklist.qf\" is " + NotJobListDetail(parseError)};
    if (!document->Root())
        return {TSaveStatus::StoredListUnreadable,
                "\"tasklist.qf\" is not a job list: it has no root element"};
    document->SetDeclaredEncoding("utf-8");
    TXmlElement root = document->Root();
    root.RemoveAllChildren();
    for (const auto& job : jobs_)
        if (!IsDeleted(*job))
            WriteJobElement(*job, root);
    unread_.AppendCopiesTo(root);

    // Never replace the stored list by one that could not be read back.
    const std::optional<std::string> bytes = document->Serialize();
    if (!bytes || !TXmlDocument::Parse(*bytes))
        return {TSaveStatus::WriteFailed, "the job list could not be put into XML"};
    if (!ReplaceFileAtomically(fileName, *bytes, kTaskListMode))
        return {TSaveStatus::WriteFailed, "\"" + shownName + "\" could not be written"};
    return {};
}

} // namespace velmora
