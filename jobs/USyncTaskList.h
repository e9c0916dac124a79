// SPDX-License-Identifier: GPL-3.0-or-later
// TSyncTaskList: the in-memory job list, indexed for the whole run, and its loading and saving.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/UTSyncTask.h"
#include "jobs/UXmlDocument.h"

namespace velmora {

// How a reading of a job list file ended.
enum class TLoadStatus {
    Complete,    // every job element was read
    NoFile,      // no file of that name
    Unreadable,  // the file exists but cannot be read
    NotJobList,  // not well-formed XML, or no root element
    StoppedEarly // a job element was malformed; the jobs before it were read
};

struct TLoadResult {
    TLoadStatus status = TLoadStatus::Complete;
    int jobsRead = 0;
    int jobsUnread = 0; // job elements left unread (StoppedEarly): the bad one and those after it
    std::string detail; // a short reason for the user; never holds field values
    // StoppedEarly: the name of the job that stopped the reading (empty when that could not be
    // read either) and what was wrong with it, without the job's number.
    std::string jobName;
    std::string problem;
};

// The one text that tells the user about a reading of the job list at `path` that did not read
// it whole (Unreadable, NotJobList, StoppedEarly): the file, the job and the reason. Empty for
// Complete and NoFile.
std::string LoadProblemText(const std::string& path, const TLoadResult& result);

// How a save of the job list ended.
enum class TSaveStatus {
    Saved,
    StoredListUnreadable, // the stored file cannot be read or is not a job list: it is left as it is
    ReadOnly,             // the stored file is protected (its owner's write bit is off) or not writable
    WriteFailed, // writing failed (a full disk, a folder that cannot be written); the old file stands
    Held         // the stored file was not read whole when this run began: this run never writes over it
};

struct TSaveResult {
    TSaveStatus status = TSaveStatus::Saved;
    std::string detail; // a short reason for the user; never holds field values
    // True when saved; implicit, so that callers that only ask whether it worked stay as they were.
    operator bool() const { return status == TSaveStatus::Saved; } // NOLINT(google-explicit-constructor)
};

// The ordered list of the run's jobs. A job's index is its identity for the whole run:
// nothing is removed or moved, a deletion only marks the job.
class TSyncTaskList {
public:
    explicit TSyncTaskList(std::string programFolder);

    int Count() const { return static_cast<int>(jobs_.size()); }
    // The job at that index; null when out of range.
    std::shared_ptr<TSyncTask> GetSyncTask(int index) const;
    void MarkSyncTaskDeleted(int index);
    // True when a listed job (deleted ones included) has that name, both trimmed of blanks
    // and control characters at both ends, compared with exact case.
    bool SyncTaskNameExists(const std::string& name) const;

    // Replaces the list by the jobs of a job list file. When the file is missing, unreadable or not
    // a job list, the list stays as it was, so that the caller keeps its jobs. When a job element
    // cannot be read, the list holds the jobs before it, and that element and the ones after it are
    // kept, unchanged, for the next save. Those kept elements belong to the reading that filled the
    // list: the next reading of a job list (an Import) replaces them along with the jobs.
    TLoadResult LoadTaskList(const std::string& fileName);
    // Writes every job not deleted, then the job elements that the last reading left unread, into
    // "tasklist.qf" of the program's folder, replacing it atomically with an owner-only file. The
    // stored file's root element and what stands around it are kept. When "tasklist.qf" is a
    // symbolic link, the file it leads to is replaced (in that file's folder) and the link stays.
    // Nothing is written when the stored file cannot be read, is not a job list, or is read-only,
    // or while the list is held; the result says why.
    TSaveResult SaveTaskList();

    // From now on SaveTaskList writes nothing and says `why`: the start-up holds the stored file
    // when it could not read it whole, so that a run never replaces jobs it could not read.
    void HoldStoredList(std::string why) { held_ = std::move(why); }
    bool StoredListHeld() const { return !held_.empty(); }

    // Writes every job not deleted, then the job elements that the last reading left unread, into a
    // new job list file of that name, replacing it atomically with an owner-only file, as the save
    // does. The result says why nothing was written.
    TSaveResult ExportTaskList(const std::string& fileName) const;

    const std::string& ProgramFolder() const { return programFolder_; }
    std::string TaskListPath() const { return programFolder_ + "tasklist.qf"; }

private:
    friend class TSyncTask;
    // The jobs written into the document `start`, then into the file; `shownName` names the file in
    // the result's reason.
    TSaveResult WriteTaskList(const std::string& fileName, std::string_view start,
                              const std::string& shownName) const;
    void Append(std::shared_ptr<TSyncTask> job);

    std::string programFolder_;
    std::vector<std::shared_ptr<TSyncTask>> jobs_;
    TXmlFragment unread_; // job elements that the last reading could not read
    std::string held_;    // why the stored file is held; empty: it is not
};

} // namespace velmora
