// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lines a job's log shows (the sync window's log and velmora-cli), built in one place.
#include <cstdint>
#include <ctime>
#include <string>

namespace velmora {

// Added when an analysis starts (the trailing blank is part of it).
std::string LogLoadingFiles();
// "Start to analyze files, files total: " + the files of both sides.
std::string LogAnalyzeStarted(std::int64_t filesTotal);
// The three lines of a completed analysis, joined by "\n" (no final one).
std::string LogAnalysisDone(std::int32_t leftChanges, std::int32_t rightChanges);
// After an analysis with the record of the last run: its conflicts, its files deleted on a side
// since the last run, and its moves.
std::string LogRecordCounts(std::int64_t conflicts, std::int64_t deletions, std::int64_t moves);
// A file whose source could not be read.
std::string LogFileReadingError(const std::string& sourcePath);
// Why a file failed when the cause is not the reading of its source.
std::string LogFileProblem(const std::string& path, const std::string& reason);
// A copied file: its name, source and destination, and the date (yyyymmdd) of `when`.
std::string LogFileCopied(const std::string& source, const std::string& destination, std::time_t when);
// A folder the analysis could not read, and why.
std::string LogFolderUnreadable(const std::string& path, const std::string& reason);
// A root another run is synchronising: this run waits for it.
std::string LogWaitingForRoot(const std::string& root);
// A root that cannot be locked, and why: the run goes on without the lock.
std::string LogRootNotLocked(const std::string& root, const std::string& reason);
// A run that stopped before its end, with why (the reason RunFailed sent).
std::string LogRunFailed(const std::string& reason);
// The two lines at the end of a synchronisation, joined by "\n".
std::string LogSyncDone(std::int64_t errorTotal, std::int64_t copiedTotal);
// The two lines at the end of a cancelled synchronisation, with the totals so far.
std::string LogSyncCancelled(std::int64_t errorTotal, std::int64_t copiedTotal);

// A local date as yyyymmdd.
std::string DateStamp(std::time_t when);

} // namespace velmora
