#include "jobs/USyncTaskList.h"

#include <string_view>
#include <utility>

#include "jobs/UTaskListFile.h"
#include "jobs/UWholeFile.h"

namespace velmora {
namespace {

// Blanks and control characters: every byte up to the space.
std::string_view TrimBlanks(std::string_view text) {
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

constexpr std::string_view kNewTaskList =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TaskList>\n</TaskList>\n";

// The job list holds passwords and private keys: only its owner may read it.
constexpr mode_t kTaskListMode = 0600;

} // namespace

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
        return {TLoadStatus::NoFile, 0, 0, "the file does not exist"};
    if (file.status == TReadStatus::Unreadable)
        return {TLoadStatus::Unreadable, 0, 0, "the file cannot be read"};

    TXmlParseError parseError;
    const std::optional<TXmlDocument> document = TXmlDocument::Parse(file.bytes, &parseError);
    if (!document) {
        std::string detail = "the file is not well-formed XML";
        if (parseError.line > 0)
            detail += " (line " + std::to_string(parseError.line) + ")";
        return {TLoadStatus::NotJobList, 0, 0, std::move(detail)};
    }
    const TXmlElement root = document->Root();
    if (!root)
        return {TLoadStatus::NotJobList, 0, 0, "the file has no root element"};

    // The file is a job list: it now replaces the list.
    jobs_.clear();
    unread_ = TXmlFragment();
    const std::vector<TXmlElement> elements = root.ChildElements();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        auto job = std::make_shared<TSyncTask>();
        if (auto error = ReadJobElement(elements[i], *job)) {
            unread_ = TXmlFragment::CopyFrom(elements[i]);
            const int unread = static_cast<int>(elements.size() - i);
            return {TLoadStatus::StoppedEarly, Count(), unread,
                    "job " + std::to_string(i + 1) + ": \"" + error->path + "\" " + error->problem};
        }
        jobs_.push_back(std::move(job));
    }
    return {TLoadStatus::Complete, Count(), 0, {}};
}

bool TSyncTaskList::SaveTaskList() {
    const std::string path = TaskListPath();
    const TFileBytes stored = ReadWholeFile(path);
    if (stored.status == TReadStatus::Unreadable)
        return false;
    const std::string_view start =
        stored.status == TReadStatus::Ok ? std::string_view(stored.bytes) : kNewTaskList;

    return WriteTaskList(path, start);
}

bool TSyncTaskList::ExportTaskList(const std::string& fileName) const {
    return WriteTaskList(fileName, kNewTaskList);
}

bool TSyncTaskList::WriteTaskList(const std::string& fileName, std::string_view start) const {
    // A stored file that is not a job list is left as it is.
    std::optional<TXmlDocument> document = TXmlDocument::Parse(start);
    if (!document || !document->Root())
        return false;
    document->SetDeclaredEncoding("utf-8");
    TXmlElement root = document->Root();
    root.RemoveAllChildren();
    for (const auto& job : jobs_)
        if (job->ListState != 1)
            WriteJobElement(*job, root);
    unread_.AppendCopiesTo(root);

    // Never replace the stored list by one that could not be read back.
    const std::optional<std::string> bytes = document->Serialize();
    if (!bytes || !TXmlDocument::Parse(*bytes))
        return false;
    return ReplaceFileAtomically(fileName, *bytes, kTaskListMode);
}

} // namespace velmora
