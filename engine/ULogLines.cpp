// SPDX-License-Identifier: GPL-3.0-or-later
// The lines of a job's log, for the sync window and velmora-cli alike.
#include "engine/ULogLines.h"

namespace velmora {

namespace {

// Each function concatenates its arguments into one message and returns it, with no final line
// break and no state kept between calls. Paths and reasons go in exactly as given, so their
// wording is the caller's. Finished and cancelled runs share TotalsLine, which keeps their closing
// totals identical, and the copy line takes its file name from NameOf and its date from DateStamp.
std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // "/a/b.txt" gives "b.txt", a path without a slash comes back whole, and one that ends in a
    // slash gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string LogLoadingFiles() {
    return "Loading Files: ";
}

std::string LogAnalyzeStarted(std::int64_t filesTotal) {
    return "Start to analyze files, files total: " + std::to_string(filesTotal);
}

std::string LogAnalysisDone(std::int32_t leftChanges, std::int32_t rightChanges) {
    return "Files loading done\nChanged files in the left folders: " + std::to_string(leftChanges) +
           "\nChanged files in the right folders: " + std::to_string(rightChanges);
}

std::string LogRecordCounts(std::int64_t conflicts, std::int64_t deletions, std::int64_t moves) {
    return "Conflicts: " + std::to_string(conflicts) + " ; Deletions: " + std::to_string(deletions) +
           " ; Moves: " + std::to_string(moves);
}

std::string LogFileReadingError(const std::string& sourcePath) {
    return sourcePath + " File reading error!! ";
}

std::string LogFileProblem(const std::string& path, const std::string& reason) {
    return path + ' ' + reason;
}

std::string LogFileCopied(const std::string& source, const std::string& destination, std::time_t when) {
    // Between "Move the file " and " : " the line names the copied file.
    return "Move the file " + NameOf(source) + " : " + source + " -> " + destination +
           " Succeeded,time: " + DateStamp(when);
}

std::string LogFolderUnreadable(const std::string& path, const std::string& reason) {
    return path + " cannot be read: " + reason;
}

std::string LogWaitingForRoot(const std::string& root) {
    return root + " is being synchronised by another run: waiting for it to end";
}

std::string LogRootNotLocked(const std::string& root, const std::string& reason) {
    return root + " cannot be locked (" + reason + "): going on without the lock";
}

// The reason already is the whole line, so nothing is put around it.
std::string LogRunFailed(const std::string& reason) {
    return reason;
}

namespace {

std::string TotalsLine(std::int64_t errorTotal, std::int64_t copiedTotal) {
    return "Total numbers of error files : " + std::to_string(errorTotal) +
           " ; Total numbers of synched files : " + std::to_string(copiedTotal);
}

} // namespace

std::string LogSyncDone(std::int64_t errorTotal, std::int64_t copiedTotal) {
    return "Sync Done!\n" + TotalsLine(errorTotal, copiedTotal);
}

std::string LogSyncCancelled(std::int64_t errorTotal, std::int64_t copiedTotal) {
    return "Sync Cancelled!\n" + TotalsLine(errorTotal, copiedTotal);
}

// The date is that of the local time zone, so one `when` can give two dates on machines in
// different zones.
std::string DateStamp(std::time_t when) {
    std::tm tm{};
    ::localtime_r(&when, &tm);
    // "20240131" and its final NUL need 9 bytes; the rest is room for a year of more than four
    // digits.
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &tm);
    return text;
}

} // namespace velmora
