// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Installing downloaded files into the program's folder: each is first written to a temporary
// file beside its place and checked; only when all are there are they swapped in, the old file
// to its backup name, and a failure during the swap moves every swapped file back.
#include <string>
#include <vector>

#include "updatecore/UUpdatePlan.h"

namespace velmora::update {

// The file operations the swap uses, so that tests can make one fail.
class TInstallFileOps {
public:
    virtual ~TInstallFileOps() = default;
    virtual bool Exists(const std::string& path);                        // without following a link
    virtual bool Rename(const std::string& from, const std::string& to); // replaces `to`
    virtual bool Remove(const std::string& path);
};

// A temporary file for `name` inside `folder` (which ends with "/"), created new (never through
// a link) in the folder the name will live in; sub-folders are made as needed, and a sub-folder
// that is a symbolic link is refused. Returns the open descriptor (or -1) and fills `path`.
int CreateStagingFile(const std::string& folder, const std::string& name, std::string& path);

// True when the staged file has the listed size and SHA-256.
bool StagedFileMatches(const std::string& stagedPath, const TUpdateFile& file);

// Gives the staged file the mode of the file it replaces; a new file gets 0755 when it is one of
// the two programs ("Velmora", "Update"), else 0644.
bool GiveInstalledMode(const std::string& stagedPath, const std::string& targetPath, const std::string& name);

struct TStagedFile {
    std::string name;   // relative to the program's folder
    std::string staged; // the checked temporary file
};

// Swaps the staged files in, in order. On the first failure every file swapped so far is put
// back (from its backup, or removed when it was new) and false is returned.
bool SwapInStagedFiles(const std::string& folder, const std::vector<TStagedFile>& files,
                       TInstallFileOps& ops);

} // namespace velmora::update
