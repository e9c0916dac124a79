// SPDX-License-Identifier: GPL-3.0-or-later
// TServeServer: the far side's helper (`velmora-cli serve --stdio`): serves one root to one client.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/UResult.h"
#include "engine/UFolderWalk.h"
#include "remote/URemoteProtocol.h"

namespace velmora {

// Answers one client's requests over `stream` until the client says goodbye or the stream ends.
// Every path a request names lies below the root the client opened first; it is reached from the
// root's handle folder by folder, never through a link (TFolderWalk), and a path that is absolute
// or holds ".." is refused before any walk. A failed request is answered with its error and the
// session goes on; a malformed frame ends the session.
class TServeServer {
public:
    TServeServer(IByteStream& stream, IFileOps& ops, std::string programVersion);
    ~TServeServer();
    TServeServer(const TServeServer&) = delete;
    TServeServer& operator=(const TServeServer&) = delete;

    // Serves until the end: success after a goodbye or the end of the stream between frames.
    TStatus Run();

    // The size at which a batch of scan nodes is sent (about; a node is never split).
    void SetScanBatchBytes(std::size_t bytes) { batchBytes_ = bytes; }

private:
    struct TTemp {
        int fd = -1;
        TFolderRef folder;
        std::string tempName;
        std::string destination; // below the root
    };

    // Replies are gathered and go out together when no further request is waiting to be read (or
    // when many bytes are gathered): one write, and one SSH packet, for many small replies.
    TStatus Send(TFrameType type, std::uint32_t id, std::string payload);
    TStatus Flush();
    TStatus Serve(TFrameReader& reader);
    TStatus SendError(std::uint32_t id, const TError& error);
    // Answers one request; a failure returned ends the session.
    TStatus Handle(const TFrame& frame);

    TResult<std::string> Open(std::string_view payload);
    TStatus Scan(std::uint32_t id, std::string_view payload);
    TResult<std::string> Read(std::string_view payload);
    TResult<std::string> Create(std::string_view payload);
    TStatus Chunk(std::string_view payload);
    TResult<std::string> Commit(std::string_view payload);
    TStatus Abort(std::string_view payload);
    TResult<std::string> MakeFolder(std::string_view payload);
    TResult<std::string> MoveToSave(std::string_view payload);
    TStatus SetMeta(std::string_view payload);
    TResult<std::string> Stat(std::string_view payload);
    TStatus RemoveFolder(std::string_view payload);
    TStatus Rename(std::string_view payload);
    TStatus Remove(std::string_view payload);
    TStatus Lock();

    // The folder holding `relative` (checked first) and the entry's name in it.
    TResult<TAt> EntryOf(const std::string& relative, TFolderRef& folder);
    void DropTemp(std::uint32_t handle);

    IFileOps& ops_;
    IByteStream& stream_;
    std::string version_;
    std::size_t batchBytes_ = 256 * 1024;
    bool helloDone_ = false;
    std::string root_; // as the copier joins it: trimmed, no trailing "/"
    std::unique_ptr<TFolderWalk> walk_;
    int lockFd_ = -1;
    std::map<std::uint32_t, TTemp> temps_;
    std::string out_; // replies not yet written
};

} // namespace velmora
