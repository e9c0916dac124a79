// SPDX-License-Identifier: GPL-3.0-or-later
// TSyncTaskList: the in-memory job list, indexed for the whole run, and its loading and saving.
#pragma once
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/UResult.h"
#include "jobs/UTSyncTask.h"
#include "jobs/UXmlDocument.h"

namespace velmora {

// A reading of a job list file that replaced the list: whole, or stopped early by a malformed job
// element, after the jobs before it were read. (A file that could not be read at all is an error:
// ENOENT when there is no file of that name, another errno when it exists but cannot be read, 0
// when it is not well-formed XML or has no root element; its text is a short reason for the user.)
struct TJobListRead {
    int jobsRead = 0;
    int jobsUnread = 0; // job elements left unread: the bad one and those after it; 0 when read whole
    // Stopped early: a short reason for the user ("job 3: ..."); never holds field values. Also the
    // name of the job that stopped the reading (empty when that could not be read either) and what
    // was wrong with it, without the job's number.
    std::string detail;
    std::string jobName;
    std::string problem;

    bool StoppedEarly() const { return jobsUnread > 0; }
};

// The one text that tells the user about a reading of the job list at `path` that did not read
// it whole (it could not be read, is no job list, or stopped early): the file, the job and the
// reason. Empty when it was read whole or there is no such file.
std::string LoadProblemText(const std::string& path, const TResult<TJobListRead>& result);

// What a failed save's errno tells a caller, beside the errno of a failed write or EACCES for a
// stored file that is protected (its owner's write bit is off) or not writable by this user:
// the stored file was not read whole when this run began, and this run never writes over it;
inline constexpr int kTaskListHeld = EBUSY;
// the stored file cannot be read or is not a job list: it is left as it is.
inline constexpr int kStoredListUnreadable = EBADMSG;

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
    TResult<TJobListRead> LoadTaskList(const std::string& fileName);
    // Writes every job not deleted, then the job elements that the last reading left unread, into
    // "tasklist.qf" of the program's folder, replacing it atomically with an owner-only file. The
    // stored file's root element and what stands around it are kept. When "tasklist.qf" is a
    // symbolic link, the file it leads to is replaced (in that file's folder) and the link stays.
    // Nothing is written when the stored file cannot be read, is not a job list, or is read-only,
    // or while the list is held; the error says why (its errno: see kTaskListHeld above). The error
    // of a failed write is that of the write (a full disk, a folder that cannot be written); the old
    // file stands. The texts are short reasons for the user and never hold field values.
    TStatus SaveTaskList();

    // From now on SaveTaskList writes nothing and says `why`: the start-up holds the stored file
    // when it could not read it whole, so that a run never replaces jobs it could not read.
    void HoldStoredList(std::string why) { held_ = std::move(why); }
    bool StoredListHeld() const { return !held_.empty(); }

    // Writes every job not deleted, then the job elements that the last reading left unread, into a
    // new job list file of that name, replacing it atomically with an owner-only file, as the save
    // does. The error says why nothing was written.
    TStatus ExportTaskList(const std::string& fileName) const;

    const std::string& ProgramFolder() const { return programFolder_; }
    std::string TaskListPath() const { return programFolder_ + "tasklist.qf"; }

private:
    friend class TSyncTask;
    // The jobs written into the document `start`, then into the file; `shownName` names the file in
    // the error's reason.
    TStatus WriteTaskList(const std::string& fileName, std::string_view start,
                          const std::string& shownName) const;
    void Append(std::shared_ptr<TSyncTask> job);

    std::string programFolder_;
    std::vector<std::shared_ptr<TSyncTask>> jobs_;
    TXmlFragment unread_; // job elements that the last reading could not read
    std::string held_;    // why the stored file is held; empty: it is not
};

} // namespace velmora
