// SPDX-License-Identifier: GPL-3.0-or-later
// IFarFolder: a side's folder on another machine, as the synchronisation reaches it.
#pragma once
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

#include "base/UResult.h"
#include "engine/UFileIdentity.h"

namespace velmora {

// A temporary file made beside a destination on the far side.
struct TCreated {
    std::uint32_t Handle = 0;
    std::string TempName; // in the destination's folder; "" where the far end tells it later
};

// How the commit finds the destination before it renames over it.
enum class TExpect : std::uint8_t {
    Absent = 0,   // nothing there: an entry that appeared meanwhile is never replaced
    Identity = 1, // the version given: anything else there is left as it is
};
struct TCommitRequest {
    std::uint32_t Handle = 0;
    TExpect Expect = TExpect::Absent;
    TFileIdentity Destination; // with TExpect::Identity
    bool SetTime = false;
    std::int64_t MtimeNs = 0;
    bool SetMode = false;
    std::uint32_t Mode = 0; // permission bits
};

// A file as it now is on the far side.
struct TFarFile {
    TFileIdentity Identity;
    std::uint64_t Inode = 0; // 0 where the far side does not tell (SFTP)
};

struct TSetMeta {
    std::string Path;
    bool SetTime = false;
    std::int64_t MtimeNs = 0;
    bool SetMode = false;
    std::uint32_t Mode = 0;
};

// An entry on the far side, not following a final link.
struct TFarEntry {
    bool IsFolder = false;
    bool IsLink = false;
    std::uint32_t Mode = 0; // permission bits
    TFileIdentity Identity;
    std::uint64_t Inode = 0; // 0 where not told
};

// The folder of a side on another machine. Every path is relative to the side's folder (no "..",
// never absolute); the far end refuses to go through a link on the way. A destination is only
// ever replaced through a temporary file beside it (Create, Write, Commit), so that a lost
// connection leaves the old version or the new one, never half a file. Safe to call from several
// threads at once (the copies of one run). Errors name the far path and say what happened there.
class IFarFolder {
public:
    virtual ~IFarFolder() = default;

    // The side's ssh:// address, for messages.
    virtual std::string Where() const = 0;
    // The folder's path on its machine, as the side's rows name its entries (no trailing "/"):
    // by default the path of Where()'s address.
    virtual std::string Root() const {
        const std::string where = Where();
        const std::size_t scheme = where.find("://");
        const std::size_t slash = where.find('/', scheme == std::string::npos ? 0 : scheme + 3);
        std::string path = slash == std::string::npos ? std::string() : where.substr(slash);
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        return path;
    }
    // Whether identities carry the far file's inode and change time (the helper), or only its
    // size and whole seconds (SFTP): the record of the last run keys on what there is.
    virtual bool KnowsInodes() const = 0;
    // How many files the run copies at once through this far end when nothing else is asked: a
    // far end whose files each wait for a round trip wants more under way than the machine has
    // processors. 0: the machine's choice, as for local folders.
    virtual unsigned CopiesAtOnce() const { return 0; }

    virtual TResult<TFarEntry> Stat(const std::string& path) = 0;
    // Up to `length` bytes of the file at `path` from `offset`; fewer only at its end. Refused
    // when the file is not `expected` (when known).
    virtual TResult<std::string> Read(const std::string& path, std::uint64_t offset, std::uint32_t length,
                                      const TFileIdentity& expected) = 0;

    // The first `size` bytes of the file at `path` (while it is `expected`, when known), handed to
    // `sink` in order, up to `chunk` bytes at a time; the sink's failure stops it and is returned.
    // A file shorter than `size` fails (ESTALE). By default one Read after the other; a far end
    // that can have several reads under way overrides it.
    using TReadSink = std::function<TStatus(std::uint64_t offset, const std::string& bytes)>;
    virtual TStatus ReadAll(const std::string& path, std::uint64_t size, std::uint32_t chunk,
                            const TFileIdentity& expected, const TReadSink& sink) {
        for (std::uint64_t offset = 0; offset < size;) {
            const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, size - offset));
            const TResult<std::string> bytes = Read(path, offset, length, expected);
            if (!bytes)
                return bytes.Error();
            if (bytes->empty())
                return TextError("changed since the analysis: it is left as it is", path, ESTALE);
            if (TStatus taken = sink(offset, *bytes); !taken)
                return taken;
            offset += bytes->size();
        }
        return {};
    }

    // A temporary file beside `path` (whose folder must exist), filled by Write and named by
    // Commit, or removed by Abort. A far end may send it ahead without waiting: its refusal then
    // comes back from a later Write or from the Commit.
    virtual TResult<TCreated> Create(const std::string& path, std::uint32_t mode) = 0;
    virtual TStatus Write(std::uint32_t handle, std::uint64_t offset, const std::string& bytes) = 0;
    // Renames the file over its destination, only while that is what `request` expects; gives
    // the file as it now is. A refused commit removes the temporary file.
    virtual TResult<TFarFile> Commit(const TCommitRequest& request) = 0;
    virtual TStatus Abort(std::uint32_t handle) = 0;

    // Makes the folder `path` and the folders on its way (one already there is fine).
    virtual TStatus MakeFolder(const std::string& path, std::uint32_t mode) = 0;
    // A far end that takes requests in their order can make a folder ahead: MakeFolderAhead sends
    // the making of `path` (and of the folders on its way) and returns at once, a ticket; what is
    // sent after it finds the folder made, or fails for want of it. FolderMadeAhead then gives the
    // outcome: how many of the path's last folders were missing and made, so that the copier
    // need not look first. A far end without it says false to MakesFoldersAhead and is never asked.
    virtual bool MakesFoldersAhead() const { return false; }
    virtual TResult<std::uint32_t> MakeFolderAhead(const std::string& path, std::uint32_t) {
        return TextError("cannot make a folder ahead", path, ENOTSUP);
    }
    virtual TResult<std::uint32_t> FolderMadeAhead(std::uint32_t) {
        return TextError("cannot make a folder ahead", {}, ENOTSUP);
    }
    // Removes the folder `path` only while it is empty.
    virtual TStatus RemoveEmptyFolder(const std::string& path) = 0;
    // Renames `from` (only while it is `expected`, when known) to `to`, never replacing an entry.
    virtual TStatus Rename(const std::string& from, const std::string& to, const TFileIdentity& expected) = 0;
    // Removes the file `path` (only while it is `expected`, when known). Only for the run's own
    // files (its lock file, its temporary files): a user's file is never removed, it goes to "__Save__".
    virtual TStatus Remove(const std::string& path, const TFileIdentity& expected) = 0;
    // Moves the file at `path` into the root's "__Save__" at the same place (only while it is
    // `expected`, when known); gives where it went, below the root.
    virtual TResult<std::string> MoveToSave(const std::string& path, const TFileIdentity& expected) = 0;
    virtual TStatus SetMeta(const TSetMeta& request) = 0;

    // Takes the side's lock for this run, refused (EBUSY, with words saying who holds it) while
    // another run holds it. Released when the connection ends.
    virtual TStatus Lock() = 0;
};

} // namespace velmora
