// TRowCopier: the copy of one file row, through a temporary name, keeping the previous version on
// request.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>

#include "engine/UFileOps.h"
#include "platform/UDosTime.h"

namespace velmora {

// What the copy of one file row needs, taken from the row so that the copy runs without it.
struct TCopyRequest {
    std::int32_t Direction = 0; // 1 right to left, 2 left to right
    std::string SourcePath;
    std::string DestinationPath; // empty for a one-sided row: made from the source path
    PackedTime SourceTime = -1;
    std::uint32_t SourceAttr = 0xFFFFFFFFu;
};

struct TCopyOutcome {
    bool Copied = false;
    // Set when the destination path was made for a one-sided row; the row shows it from then on.
    std::string NewDestinationPath;
    // Why the copy failed when the cause lies elsewhere than in reading the source.
    std::string ProblemPath;
    std::string Problem;
};

// Copies single files for one run: into a temporary file beside the destination, renamed over
// it at the end with the time and permissions already set (a new file is written without a name
// where the file system allows, and named at the end); the old destination is kept in
// "__Save__" first when asked. Any failure leaves the old destination as it was. Safe to use from
// several threads at once.
class TRowCopier {
public:
    TRowCopier(IFileOps& ops, std::string leftRoot, std::string rightRoot, bool keepPrevious);

    TCopyOutcome Copy(const TCopyRequest& request);

    // A side's folder path as the copy joins it: blanks and control characters trimmed at both
    // ends, no trailing "/" ("/" itself becomes empty).
    static std::string NormalizeRoot(std::string_view root);

private:
    struct TTarget; // what one copy works on
    struct TTemp;   // the copy before it takes the destination's name
    bool PrepareFolders(const std::string& relative, const std::string& root, TCopyOutcome& out,
                        const std::string& destination);
    bool WriteTemporary(const TTarget& target, const struct stat& source, TTemp& temp, TCopyOutcome& out);
    bool WriteTemporaryLink(const TTarget& target, TTemp& temp, TCopyOutcome& out);
    int CreateTemporary(const std::string& folder, bool replacing, TTemp& temp);
    bool KeepPrevious(const TTarget& target, TCopyOutcome& out, bool& movedAway, std::string& savePath);
    bool FolderKnown(const std::string& folder);
    void RememberFolder(const std::string& folder);

    IFileOps& ops_;
    std::string leftRoot_;
    std::string rightRoot_;
    bool keepPrevious_;
    std::mutex foldersLock_;
    std::unordered_set<std::string> folders_; // folders known to exist, to spare repeated mkdirs
};

} // namespace velmora
