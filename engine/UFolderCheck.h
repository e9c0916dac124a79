// The check of a job's two folder paths before an analysis, and the log lines of its failures.
#pragma once
#include <string>

namespace velmora {

// Result of the folder check made before an analysis starts.
enum TFolderCheck : int {
    FoldersOk = 0,
    FoldersSame = 1,   // "Left and right folders are the same"
    FoldersNested = 2, // "Cannot Analyze nested folders."
    FoldersEmpty = 3   // "Folders is empty."
};

// Checks the two folder paths of a job: an empty path (after trimming blanks), then the
// same text, then one path inside the other.
TFolderCheck CheckFolders(const std::string& left, const std::string& right);

// The log line of a failed check; empty for FoldersOk.
const char* FolderCheckMessage(TFolderCheck result);

// The log line of an unreachable side (1 left, otherwise right).
const char* UnreachableMessage(int side);

} // namespace velmora
