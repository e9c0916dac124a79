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

std::string NotJobListDetail(const TError& parseError) {
    return "not a job list: " + parseError.Message();
}

// Keeps a write's errno but never one that stands for another kind of failed save.
int WriteErrno(int err) {
    return err == kTaskListHeld || err == kStoredListUnreadable || err == 0 ? EIO : err;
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

TResult<TJobListRead> TSyncTaskList::LoadTaskList(const std::string& fileName) {
    TResult<std::string> file = ReadWholeFile(fileName);
    if (!file && file.Errno() == ENOENT)
        return TextError("the file does not exist", fileName, ENOENT);
    if (!file)
        return TextError("the file cannot be read: " + file.Error().Message(), fileName, file.Errno());

    TResult<TXmlDocument> document = TXmlDocument::Parse(*file);
    if (!document)
        return TextError(NotJobListDetail(document.Error()), fileName);
    const TXmlElement root = document->Root();
    if (!root)
        return TextError("the file has no root element", fileName);

    // The file is a job list: it now replaces the list.
    jobs_.clear();
    unread_ = TXmlFragment();
    const std::vector<TXmlElement> elements = root.ChildElements();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        auto job = std::make_shared<TSyncTask>();
        if (const TStatus read = ReadJobElement(elements[i], *job); !read) {
            unread_ = TXmlFragment::CopyFrom(elements[i]);
            const int unread = static_cast<int>(elements.size() - i);
            std::string problem = "\"" + read.Error().Path + "\" " + read.Error().Text;
            // The name is read first: it is known unless it was the fault.
            std::string name = read.Error().Path == "SyncName" ? std::string() : job->SyncName;
            return TJobListRead{Count(), unread, "job " + std::to_string(i + 1) + ": " + problem,
                                std::move(name), std::move(problem)};
        }
        jobs_.push_back(std::move(job));
    }
    return TJobListRead{Count(), 0, {}, {}, {}};
}

std::string LoadProblemText(const std::string& path, const TResult<TJobListRead>& result) {
    if (!result) {
        if (result.Errno() == ENOENT)
            return {};
        return "The job list \"" + path + "\" could not be read: " + result.Error().Message();
    }
    if (!result->StoppedEarly())
        return {};
    std::string job = "job " + std::to_string(result->jobsRead + 1);
    if (!result->jobName.empty())
        job += " (\"" + result->jobName + "\")";
    return "The job list \"" + path + "\" could not be read whole: " + job + ": " + result->problem;
}

TStatus TSyncTaskList::SaveTaskList() {
    if (StoredListHeld())
        return TextError(held_, TaskListPath(), kTaskListHeld);
    // A link is kept: the file it leads to is the one replaced.
    const TResult<std::string> target = FollowLinks(TaskListPath());
    if (!target)
        return TextError("\"tasklist.qf\" is a symbolic link that cannot be followed", TaskListPath(),
                         kStoredListUnreadable);
    const std::string& path = *target;
    // A protected file is told before anything else about it.
    switch (CheckWritable(path)) {
    case TWritable::Yes:
        break;
    case TWritable::ReadOnly:
        return TextError("\"tasklist.qf\" is read-only", path, EACCES);
    case TWritable::No:
        return TextError("\"tasklist.qf\" may not be written by this user", path, EACCES);
    }
    const TResult<std::string> stored = ReadWholeFile(path);
    if (!stored && stored.Errno() != ENOENT)
        return TextError("\"tasklist.qf\" cannot be read: " + stored.Error().Message(), path,
                         kStoredListUnreadable);
    const std::string_view start = stored ? std::string_view(*stored) : kNewTaskList;

    return WriteTaskList(path, start, "tasklist.qf");
}

TStatus TSyncTaskList::ExportTaskList(const std::string& fileName) const {
    return WriteTaskList(fileName, kNewTaskList, fileName);
}

TStatus TSyncTaskList::WriteTaskList(const std::string& fileName, std::string_view start,
                                     const std::string& shownName) const {
    // A stored file that is not a job list is left as it is.
    TResult<TXmlDocument> document = TXmlDocument::Parse(start);
    if (!document)
        return TextError("\"tasklist.qf\" is " + NotJobListDetail(document.Error()), fileName,
                         kStoredListUnreadable);
    if (!document->Root())
        return TextError("\"tasklist.qf\" is not a job list: it has no root element", fileName,
                         kStoredListUnreadable);
    document->SetDeclaredEncoding("utf-8");
    TXmlElement root = document->Root();
    root.RemoveAllChildren();
    for (const auto& job : jobs_)
        if (!IsDeleted(*job))
            WriteJobElement(*job, root);
    unread_.AppendCopiesTo(root);

    // Never replace the stored list by one that could not be read back.
    const TResult<std::string> bytes = document->Serialize();
    if (!bytes || !TXmlDocument::Parse(*bytes))
        return TextError("the job list could not be put into XML", fileName, EILSEQ);
    if (const TStatus written = ReplaceFileAtomically(fileName, *bytes, kTaskListMode); !written)
        return TextError("\"" + shownName + "\" could not be written", fileName, WriteErrno(written.Errno()));
    return {};
}

} // namespace velmora
