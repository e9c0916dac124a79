// SPDX-License-Identifier: GPL-3.0-or-later
// TServeClient: the near end of a session with `velmora-cli serve --stdio`; TServeSideSource: a side scanned
// there.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/UResult.h"
#include "engine/UFileStructure.h"
#include "engine/UFolderLister.h"
#include "engine/USideSource.h"
#include "remote/URemoteProtocol.h"

namespace velmora {

// One session with the far helper over `stream`: one request at a time, each answered before
// the next. A request the far side refused returns its error and the session goes on; a broken
// stream or a malformed reply breaks the session, and every later call returns that error.
class TServeClient {
public:
    explicit TServeClient(IByteStream& stream) : stream_(stream) {}

    // The hello both ways; the far side's answer (its program version). Fails when the far side
    // speaks another protocol version.
    TResult<THello> Hello(const std::string& programVersion);
    // Opens the session's root (an absolute path there); gives its folder prefix.
    TResult<std::string> Open(const std::string& root);
    // Takes the root's lock for the session (refused while another run holds it).
    TStatus Lock();

    // Scans the root through `filter` into `root` (a fresh node), as the local scan would:
    // root.Name the prefix Open gave, children in name order, Parent and FileCount set. The
    // folders the far side could not read are added to `unreadable` (full paths). `batch` is
    // told the nodes received so far after each batch. A stop (`cancelled`) breaks the session.
    TStatus Scan(const TScanFilter& filter, TFileAttri& root, TUnreadableFolders* unreadable = nullptr,
                 const std::atomic<bool>* cancelled = nullptr,
                 const std::function<void(std::size_t nodes)>& batch = {});

    // Up to `length` bytes (at most kMaxDataChunk) of the file at `path` (below the root) from
    // `offset`; fewer only at its end. Refused when the file is not `expected` (when known).
    TResult<std::string> Read(const std::string& path, std::uint64_t offset, std::uint32_t length,
                              const TFileIdentity& expected = {});

    // A temporary file beside `path` (whose folder must exist), written by Write and given the
    // name by Commit, or removed by Abort.
    TResult<TCreated> Create(const std::string& path, std::uint32_t mode = 0600);
    TStatus Write(std::uint32_t handle, std::uint64_t offset, const std::string& bytes);
    // Renames the file over its destination, only while that is what `request` expects; the file
    // as it now is. A refused commit removes the temporary file.
    TResult<TFarFile> Commit(const TCommitRequest& request);
    TStatus Abort(std::uint32_t handle);

    // Makes the folder `path` and the folders on its way (one already there is fine).
    TStatus MakeFolder(const std::string& path, std::uint32_t mode = 0700);
    // Moves the file at `path` into the root's "__Save__" at the same place (only while it is
    // `expected`, when known); where it went, below the root.
    TResult<std::string> MoveToSave(const std::string& path, const TFileIdentity& expected = {});
    TStatus SetMeta(const TSetMeta& request);
    // Ends the session politely.
    TStatus Bye();

    // The error that broke the session, if one did.
    bool Broken() const { return broken_.has_value(); }

    // The prefix Open gave ("" before).
    const std::string& Prefix() const { return prefix_; }

private:
    TResult<TFrame> Call(TFrameType type, std::string payload, TFrameType expected);
    TStatus Send(TFrameType type, std::uint32_t id, std::string payload);
    TResult<TFrame> Receive(std::uint32_t id);
    TError Break(TError error);

    IByteStream& stream_;
    std::unique_ptr<TFrameReader> reader_;
    std::uint32_t nextId_ = 1;
    std::optional<TError> broken_;
    std::string prefix_;
};

// A side scanned by the far helper: the analysis's source for it (TFileAnalyze's TSideSources).
// The client must have said hello; Reachable opens `root` there.
class TServeSideSource : public ISideSource {
public:
    TServeSideSource(TServeClient& client, std::string root) : client_(client), root_(std::move(root)) {}
    bool Reachable() override;
    TStatus Scan(const TSyncTask& job, TFileAttri& root, TUnreadableFolders& unreadable,
                 const std::atomic<bool>& cancelled) override;

private:
    TServeClient& client_;
    std::string root_;
    bool opened_ = false;
};

} // namespace velmora
