// SPDX-License-Identifier: GPL-3.0-or-later
// TServeClient: the near end of a session with `velmora-cli serve --stdio`; TServeSideSource: a side scanned
// there.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/UResult.h"
#include "engine/UFileStructure.h"
#include "engine/UFolderLister.h"
#include "engine/USideSource.h"
#include "remote/URemoteProtocol.h"

namespace velmora {

// One session with the far helper over `stream`. Safe from several threads at once: each call
// sends its request whole and waits for the reply carrying its id, while whichever caller is
// waiting reads the replies off the stream and hands them to their callers. The far side answers
// in order; writes are pipelined (Write sends its chunk without waiting for its reply, Commit
// collects them, and a file's first error fails its commit). A request the far side refused
// returns its error and the session goes on; a broken stream or a malformed reply breaks the
// session, and every later call returns that error.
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

    // The first `size` bytes of the file at `path` to `sink` in order, up to `chunk` bytes a time,
    // with up to kReadsInFlight reads under way (IFarFolder::ReadAll).
    TStatus ReadAll(const std::string& path, std::uint64_t size, std::uint32_t chunk,
                    const TFileIdentity& expected, const IFarFolder::TReadSink& sink);
    static constexpr std::size_t kReadsInFlight = 4;

    // A temporary file beside `path` (whose folder must exist), written by Write and given the
    // name by Commit, or removed by Abort.
    TResult<TCreated> Create(const std::string& path, std::uint32_t mode = 0600);
    // The same without waiting for the far side: the handle is this end's pick and the chunks and
    // the commit follow at once; a refused create fails the file's first Write whose turn it is to
    // wait, or its Commit, with the create's own error. No temporary name is told.
    TResult<TCreated> CreateAhead(const std::string& path, std::uint32_t mode = 0600);
    // Sends a chunk without waiting for its reply (up to kChunksInFlight per file); fails with the
    // file's first error already known.
    TStatus Write(std::uint32_t handle, std::uint64_t offset, const std::string& bytes);
    // Renames the file over its destination, only while that is what `request` expects; the file
    // as it now is. Fails with the file's first error (a chunk's, then the commit's own). A refused
    // commit removes the temporary file.
    TResult<TFarFile> Commit(const TCommitRequest& request);
    TStatus Abort(std::uint32_t handle);

    // Makes the folder `path` and the folders on its way (one already there is fine); how many of
    // the last parts of `path` were missing and made.
    TResult<std::uint32_t> MakeFolder(const std::string& path, std::uint32_t mode = 0700);
    // The same without waiting: the request goes at once (what is sent after it finds the folder
    // there) and FolderMade, called once, takes its reply. The ticket is the request's id.
    TResult<std::uint32_t> MakeFolderAhead(const std::string& path, std::uint32_t mode = 0700);
    TResult<std::uint32_t> FolderMade(std::uint32_t ticket);
    // Moves the file at `path` into the root's "__Save__" at the same place (only while it is
    // `expected`, when known); where it went, below the root.
    TResult<std::string> MoveToSave(const std::string& path, const TFileIdentity& expected = {});
    TStatus SetMeta(const TSetMeta& request);
    // The entry at `path`, a final link not followed.
    TResult<TFarEntry> Stat(const std::string& path);
    // Removes the folder `path` only while it is empty.
    TStatus RemoveEmptyFolder(const std::string& path);
    // Renames the file `from` (only while it is `expected`, when known) to `to`, never replacing.
    TStatus Rename(const std::string& from, const std::string& to, const TFileIdentity& expected = {});
    // Removes the file `path` (only while it is `expected`, when known).
    TStatus Remove(const std::string& path, const TFileIdentity& expected = {});
    // Ends the session politely.
    TStatus Bye();

    // The error that broke the session, if one did.
    bool Broken() const;

    // The prefix Open gave ("" before).
    const std::string& Prefix() const { return prefix_; }

    // The chunks of one file sent ahead of their replies: enough to fill a slow link, few enough
    // that the replies waiting never fill the stream back.
    static constexpr std::size_t kChunksInFlight = 8;
    // A small file's create, chunks and commit go in one write of at most about this much: one
    // packet on the link instead of three.
    static constexpr std::size_t kHeldBytes = 64 * 1024;

private:
    TResult<TFrame> Call(TFrameType type, std::string payload, TFrameType expected);
    // Sends a request; its id. Its payload is `payload` followed by `tail` (file bytes, sent as
    // they are, never copied into the frame).
    TResult<std::uint32_t> Submit(TFrameType type, std::string payload, std::string_view tail = {});
    // The next reply to `id`; `last`: no more will come for it.
    TResult<TFrame> Await(std::uint32_t id, bool last = true);
    // The reply to `id` when it is of the type expected (or `alsoAccepted`); an Error reply as its
    // error; any other type breaks the session.
    TResult<TFrame> AwaitReply(std::uint32_t id, TFrameType expected, TFrameType alsoAccepted);
    TResult<TFrame> AwaitReply(std::uint32_t id, TFrameType expected) {
        return AwaitReply(id, expected, expected);
    }
    // A reply awaited as an Ok (or a file's Created, sent ahead) or an error.
    TStatus AwaitOk(std::uint32_t id);
    static std::string EncodeCreate(std::uint32_t handle, const std::string& path, std::uint32_t mode);
    // A request framed into `into` to be sent later (SendHeld); its id.
    TResult<std::uint32_t> Hold(std::string& into, TFrameType type, std::string_view payload,
                                std::string_view tail = {});
    TStatus SendHeld(std::string& held);
    // Sends `bytes` then `tail` after everything handed over before. While one caller writes, the
    // bytes of the others gather behind it and it sends them too, in one write: far fewer SSH
    // packets and wake-ups than a write per request from many copies at once. A small request
    // returns once handed over; a large one once written, so that what waits stays small.
    TStatus Send(std::string_view bytes, std::string_view tail = {});
    // Sends what is held of the file `handle`.
    TStatus SendHeldOf(std::uint32_t handle);
    TError Break(TError error);
    TError BreakLocked(TError error);
    // The first error of the chunks of `handle` sent so far, waiting for them all.
    TStatus SettleChunks(std::uint32_t handle);

    IByteStream& stream_;
    std::unique_ptr<TFrameReader> reader_;
    std::atomic<std::uint32_t> nextId_{1};
    std::atomic<std::uint32_t> nextHandle_{1}; // files being written are named by this end
    std::mutex sendLock_;                      // guards what follows
    std::condition_variable written_;
    std::string unsent_;           // handed over, not written yet
    std::uint64_t handedOver_ = 0; // bytes handed over to Send so far
    std::uint64_t sentBytes_ = 0;  // bytes written so far
    bool sending_ = false;         // a caller is writing
    std::optional<TError> sendFailed_;
    mutable std::mutex replyLock_;                               // guards what follows
    std::map<std::uint32_t, std::condition_variable*> sleepers_; // the waiters not reading, by id
    bool reading_ = false;
    std::set<std::uint32_t> awaited_;
    std::map<std::uint32_t, std::deque<TFrame>> replies_;
    std::optional<TError> broken_;
    struct TWriting {
        std::deque<std::uint32_t> chunks; // ids of the chunks whose replies are still to come
        std::string held;                 // its create and first chunks, not sent yet
        std::optional<TError> failed;
    };
    std::mutex writeLock_;
    std::map<std::uint32_t, TWriting> writing_; // by handle
    std::map<std::uint32_t, std::size_t>
        folderParts_; // folders made ahead: the parts of each path, by id (under replyLock_)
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
