// SPDX-License-Identifier: GPL-3.0-or-later
// TFolderWalk: the folders below one root, reached from the root's handle without following links.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/UFileOps.h"

namespace velmora {

// The row's message for a folder on its way that is a symbolic link (the path is the link's).
inline constexpr const char* kLinkNow = "is a link now: it is left as it is";

// An open folder, closed when its last user lets it go: a folder leaving the cache stays open
// for the copies still working in it.
class TFolderHandle {
public:
    explicit TFolderHandle(int fd) : fd_(fd) {}
    ~TFolderHandle();
    TFolderHandle(const TFolderHandle&) = delete;
    TFolderHandle& operator=(const TFolderHandle&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};
using TFolderRef = std::shared_ptr<const TFolderHandle>;

// Opens the folder `relative` ("sub/deep"; empty: `base` itself, again) below the open folder
// `base`, never following a link and never leaving `base`: openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS, or one O_NOFOLLOW | O_DIRECTORY open per name where the kernel or a
// file system refuses openat2. A handle for looking up entries only (O_PATH), or the errno value
// (the error names no path: the caller knows the whole one): ELOOP for a link on the way,
// ENOTDIR for a file there, EINVAL for an empty, "." or ".." name.
TResult<int> OpenFolderBeneath(int base, std::string_view relative);
// Whether the walk tries openat2 (turned off by itself once refused); false walks name by name.
void AllowOpenat2(bool allowed);

// The folder path and the name of `relative` ("sub/a.txt" gives "sub" and "a.txt").
std::string_view FolderPart(std::string_view relative);
std::string_view NamePart(std::string_view relative);

// `path` below `root` (which it begins with, then "/"), without the separators that follow the
// root: what the walk takes.
std::string RelativeBelow(const std::string& path, const std::string& root);

// One root of a run, opened once (a root that is itself a link is followed then, once), and the
// folders below it reached from that handle name by name, never through a link. The folders
// opened are kept, the last used `capacity` of them, so that copies into one folder do not walk
// again. Safe to use from several threads at once. A walk that fails says why (the errno value)
// and where (the path of the entry that stopped it: the link, the file in the way, the folder).
class TFolderWalk {
public:
    // `rootFd`'s handle is taken over; where the root could not be opened, every walk fails with
    // its error.
    TFolderWalk(std::string root, TResult<int> rootFd, std::size_t capacity = 256);

    // Opens the folder `root` itself, following it when it is a link: an O_PATH handle.
    static TResult<int> OpenRoot(const std::string& root);

    const std::string& Root() const { return root_; }
    // The full path of `relative` below the root.
    std::string PathOf(std::string_view relative) const;

    // The folder `relative` below the root ("": the root). With `ops`, folders that are missing
    // are made (MakeFolder with `mode`) on the way and their relative paths added to `created`.
    TResult<TFolderRef> Folder(std::string_view relative, IFileOps* ops = nullptr, mode_t mode = 0700,
                               std::vector<std::string>* created = nullptr);

private:
    TFolderRef Cached(const std::string& relative);
    void Keep(const std::string& relative, const TFolderRef& folder);

    std::string root_;
    TFolderRef rootHandle_;
    TError rootError_;
    std::size_t capacity_;
    // Looked up by many copies at once (shared), changed by a walk that opened a folder (exclusive).
    std::shared_mutex lock_;
    struct TKept {
        TFolderRef folder;
        std::atomic<std::uint64_t> used{0}; // the clock at the last use: the oldest leaves first
    };
    std::unordered_map<std::string, std::unique_ptr<TKept>> folders_; // under lock_
    std::atomic<std::uint64_t> clock_{0};
};

// Opens the folder that holds `path` (an entry below `root`) the way a run does, from `rootFd`
// (duplicated) when given, and names the entry in it. Fails when the path does not lie below the
// root (EINVAL) or the walk fails.
struct TBeneathEntry {
    std::unique_ptr<TFolderWalk> walk;
    TFolderRef folder;
    TAt at; // the entry, relative to `folder`
};
TResult<TBeneathEntry> OpenEntryBeneath(const std::string& root, const std::string& path, int rootFd = -1);

} // namespace velmora
