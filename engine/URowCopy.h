// SPDX-License-Identifier: GPL-3.0-or-later
// TRowCopier: the copy of one file row, through a temporary name, keeping the previous version on
// request.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/UFileIdentity.h"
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
    // The destination as the analysis saw it: a replace goes ahead only while it is still that
    // file. Not known: no check.
    TFileIdentity DestinationIdentity;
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
// "__Save__" first when asked. Any failure leaves the old destination as it was, and so does a
// destination changed since the analysis. A named temporary file is locked while it is written,
// and the first copy into a folder removes the temporary files there whose lock is free: those of
// killed runs. Folders are made private and get their source's permissions in FinishFolders. Safe
// to use from several threads at once.
class TRowCopier {
public:
    TRowCopier(IFileOps& ops, std::string leftRoot, std::string rightRoot, bool keepPrevious);

    TCopyOutcome Copy(const TCopyRequest& request);

    // Gives the folders made by the copies the permissions of the folders they copy (without
    // setuid and setgid), deepest first. Once the copies into them are over: a read-only source
    // folder would otherwise stop its own copy from being filled.
    void FinishFolders();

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
    // Notes the folders just made below `root`, whose permissions are those of the same folders
    // below `modelRoot`.
    void NoteCreated(std::vector<std::string>& created, const std::string& root,
                     const std::string& modelRoot);
    void SweepOnce(const std::string& folder);
    void SweepStaleTemps(const std::string& folder);

    IFileOps& ops_;
    std::string leftRoot_;
    std::string rightRoot_;
    bool keepPrevious_;
    std::mutex foldersLock_;
    std::unordered_set<std::string> folders_; // folders known to exist, to spare repeated mkdirs
    struct TCreatedFolder {
        std::string path;
        std::string model; // the folder whose permissions it gets
    };
    std::vector<TCreatedFolder> created_; // under foldersLock_
    std::mutex sweepLock_;
    std::unordered_set<std::string> swept_; // under sweepLock_
};

} // namespace velmora
