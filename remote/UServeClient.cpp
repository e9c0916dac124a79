// SPDX-License-Identifier: GPL-3.0-or-later
// The near end of a serve session: requests, replies, and the scan tree rebuilt from its batches.
#include "remote/UServeClient.h"

#include <cerrno>
#include <utility>

#include "engine/UWinFile.h"

namespace velmora {

namespace {

// Deeper than any path the far system can hold: a deeper tree is a hostile or broken peer.
constexpr std::size_t kMaxDepth = 4096;

// A far name is joined into paths here: anything but one plain name is refused.
bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Runs only on a finished tree: while a Children list still grows its elements may move, and a
// Parent taken earlier would point at the old place. An explicit stack replaces recursion, so a
// deep tree costs no call stack. The root's own Parent is left alone.
void LinkParents(TFileAttri& root) {
    std::vector<TFileAttri*> folders{&root};
    while (!folders.empty()) {
        TFileAttri* folder = folders.back();
        folders.pop_back();
        for (TFileAttri& child : folder->Children) {
            child.Parent = folder;
            if (!child.Children.empty())
                folders.push_back(&child);
        }
    }
}

} // namespace

// The caller holds replyLock_. The first error stays the session's error for all later requests,
// while this caller gets back its own. All sleepers are woken, since no reply will come for them
// and each has to see broken_ for itself.
TError TServeClient::BreakLocked(TError error) {
    if (!broken_)
        broken_ = error;
    for (auto& [id, sleeper] : sleepers_)
        sleeper->notify_one();
    return error;
}

// Takes replyLock_ itself, so it must not be called with that lock held; Await uses BreakLocked
// for that reason.
TError TServeClient::Break(TError error) {
    std::lock_guard lock(replyLock_);
    return BreakLocked(std::move(error));
}

bool TServeClient::Broken() const {
    std::lock_guard lock(replyLock_);
    return broken_.has_value();
}

// Returns the id whose reply must be collected with Await, or it stays registered. Success means
// the bytes were written or handed to the thread that is writing, not that the far side has them.
TResult<std::uint32_t> TServeClient::Submit(TFrameType type, std::string payload, std::string_view tail) {
    const std::uint32_t id = nextId_++;
    {
        std::lock_guard lock(replyLock_);
        if (broken_)
            return *broken_;
        awaited_.insert(id); // before the request goes: its reply may come at once
    }
    // The header in front of the payload's first part, then the tail as it is.
    TPayloadWriter head;
    // The length covers both parts, because the far side sees one payload: 16 bytes of fields with
    // a tail of 100000 make a length of 100016. The three fields stand in the order
    // DecodeFrameHeader expects.
    head.U32(static_cast<std::uint32_t>(payload.size() + tail.size()));
    head.U32(static_cast<std::uint32_t>(type));
    head.U32(id);
    head.Bytes() += payload;
    // A small tail goes in the same write: two small writes in a row would wait for the far
    // side's acknowledgement of the first (Nagle) on a link that delays it.
    constexpr std::size_t kCopiedTail = 64 * 1024;
    if (tail.size() < kCopiedTail) {
        head.Bytes() += tail;
        // The tail is now part of the head; left in place it would be sent a second time.
        tail = {};
    }
    if (TStatus sent = Send(head.Bytes(), tail); !sent)
        return sent.Error();
    return id;
}

// Like Submit, but the frame is appended to `into` instead of sent. The id counts as awaited at
// once although nothing has gone out, so `into` has to be sent before anyone waits for that id, or
// the wait would never end.
TResult<std::uint32_t> TServeClient::Hold(std::string& into, TFrameType type, std::string_view payload,
                                          std::string_view tail) {
    const std::uint32_t id = nextId_++;
    {
        std::lock_guard lock(replyLock_);
        if (broken_)
            return *broken_;
        awaited_.insert(id);
    }
    TPayloadWriter head;
    head.U32(static_cast<std::uint32_t>(payload.size() + tail.size()));
    head.U32(static_cast<std::uint32_t>(type));
    head.U32(id);
    into += head.Bytes();
    into += payload;
    into += tail;
    return id;
}

TStatus TServeClient::SendHeld(std::string& held) {
    if (held.empty())
        return {};
    TStatus sent = Send(held);
    // Cleared after a failure too: the failed Send has ended the session, and the same frames must
    // not go out twice.
    held.clear();
    return sent;
}

// One caller at a time writes for everyone. The others append to unsent_ under the lock, each
// frame in one piece, so frames never mix on the wire and go in the order they were handed over.
TStatus TServeClient::Send(std::string_view bytes, std::string_view tail) {
    std::unique_lock lock(sendLock_);
    if (sendFailed_)
        return *sendFailed_;
    unsent_.append(bytes);
    unsent_.append(tail);
    handedOver_ += bytes.size() + tail.size();
    // The position at which this caller's bytes end in the whole outgoing stream. If 1000 bytes
    // were handed over before and this call adds 300, its bytes are out once sentBytes_ reaches
    // 1300.
    const std::uint64_t mine = handedOver_;
    if (sending_) {
        // A small request does not wait for the writer. Should its write fail later, the caller
        // learns of it when it awaits the reply, since the failure breaks the session. A larger
        // one waits below, which keeps unsent_ from piling up.
        if (bytes.size() + tail.size() < kHeldBytes)
            return {}; // the caller writing now sends it next
        written_.wait(lock, [&] { return sentBytes_ >= mine || sendFailed_; });
        return sendFailed_ ? TStatus(*sendFailed_) : TStatus();
    }
    sending_ = true;
    std::string batch;
    while (!unsent_.empty()) {
        batch.clear();
        // Takes everything gathered so far in one go and leaves an empty string for the others,
        // who can append while the write runs without the lock. What they add is picked up by the
        // next round.
        batch.swap(unsent_);
        lock.unlock();
        const TStatus sent = stream_.WriteAll(batch.data(), batch.size());
        lock.lock();
        if (!sent) {
            // Kept for good: part of a frame may be out already, so nothing sent after it could be
            // understood.
            sendFailed_ = sent.Error();
            unsent_.clear();
            sending_ = false;
            written_.notify_all();
            // Break takes replyLock_; letting go of sendLock_ first means the two are not held
            // together here.
            lock.unlock();
            return Break(sent.Error());
        }
        sentBytes_ += batch.size();
        written_.notify_all();
    }
    // Cleared under the same hold of the lock that found unsent_ empty. Otherwise a small request
    // could be appended in between, return, and have nobody left to send it.
    sending_ = false;
    return {};
}

// The held frames are taken out under writeLock_ but sent after it is released, because the write
// may block and other files need the lock. An unknown handle has nothing held and counts as
// success.
TStatus TServeClient::SendHeldOf(std::uint32_t handle) {
    std::string held;
    {
        std::lock_guard lock(writeLock_);
        if (auto it = writing_.find(handle); it != writing_.end())
            held.swap(it->second.held);
    }
    return SendHeld(held);
}

// There is no reading thread: whichever waiter finds nobody reading reads one frame for whoever
// owns it, files it under its id and looks again for its own. With `last` false the id stays
// awaited after a frame is returned, for requests with several replies such as a scan.
TResult<TFrame> TServeClient::Await(std::uint32_t id, bool last) {
    std::unique_lock lock(replyLock_);
    // Each waiter sleeps on its own: a frame wakes only its owner, not every copy under way. Who
    // leaves while nobody reads hands the reading to a sleeper.
    std::condition_variable mine;
    // Called with the lock held. If the reader left with its own frame and woke nobody, the rest
    // would sleep on although no one reads. The one woken here finds no reply, sees reading_ false
    // and takes over.
    const auto leave = [&] {
        if (!reading_ && !sleepers_.empty())
            sleepers_.begin()->second->notify_one();
    };
    for (;;) {
        // Replies are looked at before broken_, so one that arrived before the session broke is
        // still delivered.
        if (auto it = replies_.find(id); it != replies_.end()) {
            TFrame frame = std::move(it->second.front());
            it->second.pop_front();
            // Empty queues are removed, so an entry in replies_ always has a frame and front() is
            // valid.
            if (it->second.empty())
                replies_.erase(it);
            if (last)
                awaited_.erase(id);
            leave();
            return frame;
        }
        if (broken_) {
            awaited_.erase(id);
            leave();
            return *broken_;
        }
        if (reading_) {
            // The condition variable lives on this stack; its pointer is taken out again right
            // after the wait, under the lock. The map has one place for each id, so only one
            // thread may wait for an id. A wake-up without cause does no harm, as the loop checks
            // everything anew.
            sleepers_[id] = &mine;
            mine.wait(lock);
            sleepers_.erase(id);
            continue;
        }
        // Nobody reads: this caller reads one frame for whoever it is for.
        reading_ = true;
        // The read may block for long; without the lock others can still submit and go to sleep.
        // reading_ ensures that only one thread at a time uses reader_, including its creation
        // just below.
        lock.unlock();
        if (!reader_)
            reader_ = std::make_unique<TFrameReader>(stream_);
        TResult<TFrame> frame = reader_->Next();
        lock.lock();
        reading_ = false;
        if (!frame) {
            BreakLocked(frame.Error());
        } else if (frame->Type == TFrameType::Error && frame->Id == 0) {
            // An error for no request in particular is the far side's last word before it ends
            // the session.
            TError error;
            // The result can be ignored: a malformed frame puts the protocol error into `error`,
            // and the session breaks with one or the other.
            DecodeError(frame->Payload, error);
            BreakLocked(std::move(error));
        } else if (awaited_.count(frame->Id) == 0) {
            // The id was never asked for or is already settled. Storing such a frame would leave
            // it there for good, and the two sides no longer agree on what is under way.
            BreakLocked(ProtocolError("a reply to another request"));
        } else {
            // The id is copied first, because the frame is moved from in the next step. If the
            // owner is this very caller, no sleeper is found and the next round of the loop picks
            // the frame up.
            const std::uint32_t owner = frame->Id;
            replies_[owner].push_back(std::move(*frame));
            if (auto sleeper = sleepers_.find(owner); sleeper != sleepers_.end())
                sleeper->second->notify_one();
        }
    }
}

TResult<TFrame> TServeClient::Call(TFrameType type, std::string payload, TFrameType expected) {
    const TResult<std::uint32_t> id = Submit(type, std::move(payload));
    if (!id)
        return id.Error();
    return AwaitReply(*id, expected);
}

// Separates two kinds of failure: a well-formed error frame means that this request was refused
// and the session goes on, while an unreadable error or a wrong type breaks the session for
// everyone.
TResult<TFrame> TServeClient::AwaitReply(std::uint32_t id, TFrameType expected, TFrameType alsoAccepted) {
    TResult<TFrame> frame = Await(id);
    if (!frame)
        return frame;
    if (frame->Type == TFrameType::Error) {
        TError error;
        if (!DecodeError(frame->Payload, error))
            return Break(std::move(error));
        return error;
    }
    if (frame->Type != expected && frame->Type != alsoAccepted)
        return Break(ProtocolError("an unexpected reply"));
    return frame;
}

TStatus TServeClient::AwaitOk(std::uint32_t id) {
    // Created is accepted too, because CreateAhead queues its request's id among the file's chunks
    // and it is settled here like one of them. The reply's content is not looked at.
    const TResult<TFrame> frame = AwaitReply(id, TFrameType::Ok, TFrameType::Created);
    return frame ? TStatus() : TStatus(frame.Error());
}

TResult<THello> TServeClient::Hello(const std::string& programVersion) {
    TResult<TFrame> frame =
        Call(TFrameType::Hello, EncodeHello({kServeProtocolVersion, programVersion}), TFrameType::Hello);
    if (!frame)
        return std::move(frame).Error();
    TResult<THello> hello = DecodeHello(frame->Payload);
    if (!hello)
        return Break(hello.Error());
    // A different version breaks the session rather than failing this call alone, so every later
    // request is refused with this same text.
    if (hello->Version != kServeProtocolVersion)
        return Break(TextError("the far side's velmora-cli " + hello->Program + " speaks protocol version " +
                                   std::to_string(hello->Version) + ", this one " +
                                   std::to_string(kServeProtocolVersion),
                               {}, EPROTONOSUPPORT));
    return hello;
}

TResult<std::string> TServeClient::Open(const std::string& root) {
    TPayloadWriter out;
    out.Str(root);
    TResult<TFrame> frame = Call(TFrameType::Open, std::move(out.Bytes()), TFrameType::Opened);
    if (!frame)
        return std::move(frame).Error();
    TPayloadReader in(frame->Payload);
    std::string prefix = in.Str();
    if (TStatus done = in.Done("open reply"); !done)
        return Break(done.Error());
    // Kept only once the reply has proved well formed. Scan names the root with it, and
    // TServeSideSource::Reachable compares it to see which root this session serves.
    prefix_ = prefix;
    return prefix;
}

TStatus TServeClient::Lock() {
    TResult<TFrame> frame = Call(TFrameType::Lock, {}, TFrameType::Ok);
    if (!frame)
        return std::move(frame).Error();
    return {};
}

// `unreadable`, `cancelled` and `batch` may each be absent. Many frames answer one request, so it
// uses Await directly. After the request has gone, every failure leaves `root` without children,
// so no half tree is taken for a whole one.
TStatus TServeClient::Scan(const TScanFilter& filter, TFileAttri& root, TUnreadableFolders* unreadable,
                           const std::atomic<bool>* cancelled,
                           const std::function<void(std::size_t nodes)>& batch) {
    const TResult<std::uint32_t> submitted = Submit(TFrameType::Scan, EncodeScanFilter(filter));
    if (!submitted)
        return submitted.Error();
    const std::uint32_t id = *submitted;
    // Every frame of the scan carries its id; the last one (its end or an error) settles it.
    struct TSettle {
        TServeClient& client;
        std::uint32_t id;
        ~TSettle() {
            // Runs on every way out and also drops frames that came but were not taken. It takes
            // replyLock_, so no return below may happen with that lock held.
            std::lock_guard lock(client.replyLock_);
            client.awaited_.erase(id);
            client.replies_.erase(id);
        }
    } settle{*this, id};
    root.Children.clear();
    root.Name = prefix_;
    // The folders still being filled, each with the number of children still to come. Only the
    // deepest grows, so the pointers to the others stay valid; parents are linked at the end.
    struct TOpen {
        TFileAttri* folder;
        std::uint32_t left;
    };
    // A stack from the root down to the folder being filled. For a root with folder a (holding x)
    // and file b, the nodes come as root(2), a(1), x, b: a is pushed and leaves the root 1 to go,
    // x completes a, which is popped, and b completes the root. The stack is then empty and the
    // scan may end.
    std::vector<TOpen> open;
    bool started = false;
    std::size_t nodes = 0;
    auto fail = [&](TError error) -> TStatus {
        root.Children.clear();
        return Break(std::move(error));
    };
    for (;;) {
        // Looked at between frames only, so a cancel takes effect when the next one has come. It
        // breaks the session, as the far side may still be sending batches for this id.
        if (cancelled && cancelled->load())
            return fail(TextError("cancelled", {}, ECANCELED));
        TResult<TFrame> frame = Await(id, false);
        if (!frame) {
            root.Children.clear();
            return std::move(frame).Error();
        }
        if (frame->Type == TFrameType::Error) {
            root.Children.clear();
            TError error;
            if (!DecodeError(frame->Payload, error))
                return Break(std::move(error));
            // Refused before the first batch: the session goes on.
            return started ? Break(std::move(error)) : error;
        }
        if (frame->Type == TFrameType::ScanEnd) {
            // Valid only if the root's node came and every promised child arrived. An empty root
            // passes: it was started and never pushed.
            if (!started || !open.empty())
                return fail(ProtocolError("a scan that ended inside its tree"));
            TResult<std::vector<TWireUnreadable>> folders = DecodeScanEnd(frame->Payload);
            if (!folders)
                return fail(folders.Error());
            for (const TWireUnreadable& f : *folders) {
                // An empty path stands for the root itself. The others are checked even when
                // nobody collects them, and are joined below the prefix: "a/b" under "/data/"
                // becomes "/data/a/b/".
                if (!f.Relative.empty() && !IsPlainRelativePath(f.Relative))
                    return fail(ProtocolError("an unreadable folder outside the root"));
                if (unreadable)
                    unreadable->Add(f.Relative.empty() ? prefix_ : prefix_ + f.Relative + "/", f.Errno);
            }
            break;
        }
        if (frame->Type != TFrameType::ScanBatch)
            return fail(ProtocolError("an unexpected reply to a scan"));
        TPayloadReader in(frame->Payload);
        // The stack outlives the frame, so a folder's children may be spread over several batches;
        // only a single node may not be split.
        while (!in.AtEnd()) {
            TWireNode node = DecodeWireNode(in);
            if (in.Failed())
                return fail(ProtocolError("a short scan node"));
            if (node.IsFolder > 1 || (!node.IsFolder && node.Children != 0))
                return fail(ProtocolError("a malformed scan node"));
            if (!started) {
                started = true;
                // The first node describes the root, whose name is already set. Only its number of
                // children is used, so its name needs no check.
                if (node.Children > 0)
                    open.push_back({&root, node.Children});
                continue;
            }
            // Every promised child has been delivered, so there is no folder this node could
            // belong to.
            if (open.empty())
                return fail(ProtocolError("scan nodes beyond the tree"));
            if (!PlainName(node.Name))
                return fail(ProtocolError("a scan node named \"" + node.Name + "\""));
            TOpen& top = open.back();
            TFileAttri child;
            child.Name = std::move(node.Name);
            child.IsFolder = static_cast<std::int8_t>(node.IsFolder);
            child.Size = node.Size;
            child.MtimeNs = node.MtimeNs;
            child.Stamp = node.Stamp;
            child.Inode = node.Inode;
            child.Time = node.Time;
            child.Attr = node.Attr;
            top.folder->AddChild(std::move(child));
            TFileAttri* added = &top.folder->Children.back();
            // Counted before the push further down: growing `open` may move its elements, and
            // `top` must not be used after that.
            --top.left;
            ++nodes;
            if (node.Children > 0) {
                // The root counts as one of the open folders, so the 4096 levels include it.
                if (open.size() >= kMaxDepth)
                    return fail(ProtocolError("a scan tree deeper than any path"));
                open.push_back({added, node.Children});
            } else {
                // One node may complete several folders at once, when it is the last child of a
                // last child. A folder that still waits for children stays on top even if its
                // parent has none left to come; the parent is popped after it.
                while (!open.empty() && open.back().left == 0)
                    open.pop_back();
            }
        }
        if (batch)
            batch(nodes);
    }
    // No list grows any more from here on, so the addresses of the nodes are final.
    LinkParents(root);
    SumFileCounts(root);
    return {};
}

TResult<std::string> TServeClient::Read(const std::string& path, std::uint64_t offset, std::uint32_t length,
                                        const TFileIdentity& expected) {
    TResult<TFrame> frame =
        Call(TFrameType::Read, EncodeRead({path, offset, length, expected}), TFrameType::Data);
    if (!frame)
        return std::move(frame).Error();
    // Fewer bytes are passed on as they are, for the caller to judge; more than asked breaks the
    // session.
    if (frame->Payload.size() > length)
        return Break(ProtocolError("more bytes than asked"));
    return std::move(frame->Payload);
}

// Keeps up to kReadsInFlight reads under way, so that a slow link does not cost a round trip for
// each chunk. Replies are taken in the order asked, so the sink gets ascending offsets without
// gaps. A size of 0 asks nothing and succeeds without calling the sink.
TStatus TServeClient::ReadAll(const std::string& path, std::uint64_t size, std::uint32_t chunk,
                              const TFileIdentity& expected, const IFarFolder::TReadSink& sink) {
    chunk = std::min(chunk, kMaxDataChunk);
    struct TAsked {
        std::uint64_t Offset;
        std::uint32_t Length;
        std::uint32_t Id;
    };
    std::deque<TAsked> asked;
    std::uint64_t next = 0;
    TStatus result;
    const auto ask = [&] {
        // The last read is cut to what is left: a size of 2500 with chunks of 1000 gives lengths
        // 1000, 1000 and 500.
        const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, size - next));
        const TResult<std::uint32_t> id =
            Submit(TFrameType::Read, EncodeRead({path, next, length, expected}));
        if (!id) {
            result = id.Error();
            return;
        }
        asked.push_back({next, length, *id});
        next += length;
    };
    while (result && next < size && asked.size() < kReadsInFlight)
        ask();
    // Every read asked is answered and collected, also after a failure.
    while (!asked.empty()) {
        const TAsked a = asked.front();
        asked.pop_front();
        // Awaited before `result` is looked at: replies left uncollected would stay stored under
        // their ids, and the session is meant to go on after, say, a failing sink. No new read is
        // asked once something failed.
        TResult<TFrame> frame = Await(a.Id);
        if (!result)
            continue;
        if (!frame) {
            result = frame.Error();
        } else if (frame->Type == TFrameType::Error) {
            TError error;
            result = DecodeError(frame->Payload, error) ? error : Break(std::move(error));
        } else if (frame->Type != TFrameType::Data || frame->Payload.size() > a.Length) {
            result = Break(ProtocolError("an unexpected reply to a read"));
        } else if (frame->Payload.size() < a.Length) {
            // All reads lie within the expected size, so a short reply means that the file is now
            // smaller than it was.
            result = TextError("changed since the analysis: it is left as it is", path, ESTALE);
        } else if (TStatus taken = sink(a.Offset, frame->Payload); !taken) {
            result = taken;
        } else if (next < size) {
            // One new read for each chunk taken keeps the number under way constant until the end
            // is reached.
            ask();
        }
    }
    return result;
}

std::string TServeClient::EncodeCreate(std::uint32_t handle, const std::string& path, std::uint32_t mode) {
    TPayloadWriter out;
    out.U32(handle);
    out.Str(path);
    out.U32(mode);
    return std::move(out.Bytes());
}

TResult<TCreated> TServeClient::Create(const std::string& path, std::uint32_t mode) {
    const std::uint32_t handle = nextHandle_++;
    TResult<TFrame> frame = Call(TFrameType::Create, EncodeCreate(handle, path, mode), TFrameType::Created);
    if (!frame)
        return std::move(frame).Error();
    TPayloadReader in(frame->Payload);
    TCreated created;
    created.Handle = in.U32();
    created.TempName = in.Str();
    if (TStatus done = in.Done("create reply"); !done)
        return Break(done.Error());
    // The handle was picked on this side; another one in the reply would let later chunks go to
    // the wrong file.
    if (created.Handle != handle)
        return Break(ProtocolError("a file created under another handle"));
    return created;
}

// Waits for nothing, so the TempName of the result stays empty; who needs the name uses Create.
TResult<TCreated> TServeClient::CreateAhead(const std::string& path, std::uint32_t mode) {
    const std::uint32_t handle = nextHandle_++;
    // Held, to go with the file's first chunks and its commit in one write; settled with the
    // chunks: its failure is the file's first error.
    std::lock_guard lock(writeLock_);
    TWriting& writing = writing_[handle];
    // Hold takes replyLock_ while writeLock_ is held. Code that holds replyLock_ must therefore
    // not ask for writeLock_, or two threads could block each other.
    const TResult<std::uint32_t> id =
        Hold(writing.held, TFrameType::Create, EncodeCreate(handle, path, mode));
    if (!id) {
        // The caller gets no handle to abort, so the entry would otherwise stay.
        writing_.erase(handle);
        return id.Error();
    }
    writing.chunks.push_back(*id);
    TCreated created;
    created.Handle = handle;
    return created;
}

// Returns before the far side has confirmed the chunk. A failure therefore shows in a later Write
// of the same file or when Commit or Abort settles the rest. The loop first waits for the oldest
// chunks until there is room for one more.
TStatus TServeClient::Write(std::uint32_t handle, std::uint64_t offset, const std::string& bytes) {
    for (;;) {
        std::uint32_t oldest = 0;
        {
            std::lock_guard lock(writeLock_);
            // Creates the entry if there is none, which is the case for the first chunk of a file
            // made by Create.
            TWriting& writing = writing_[handle];
            if (writing.failed)
                return *writing.failed;
            if (writing.chunks.size() < kChunksInFlight)
                break;
            oldest = writing.chunks.front();
            // Taken out before the lock is released, so its reply is awaited here and not once
            // more by SettleChunks.
            writing.chunks.pop_front();
        }
        // The oldest may still be held here: it goes before its reply is awaited.
        if (TStatus sent = SendHeldOf(handle); !sent)
            return sent;
        // Waits without writeLock_, so that other files can go on meanwhile.
        if (TStatus settled = AwaitOk(oldest); !settled) {
            std::lock_guard lock(writeLock_);
            TWriting& writing = writing_[handle];
            if (!writing.failed)
                writing.failed = settled.Error();
            return settled;
        }
    }
    // The chunk's fields as EncodeChunk writes them, its bytes sent from the caller's buffer.
    TPayloadWriter fields;
    fields.U32(handle);
    fields.U64(offset);
    // This is the length that Str would put before the bytes, so DecodeChunk reads the tail as one
    // string.
    fields.U32(static_cast<std::uint32_t>(bytes.size()));
    {
        // A small file's chunk joins what is held for it; a larger one goes as it is, after it.
        std::lock_guard lock(writeLock_);
        TWriting& writing = writing_[handle];
        // Joins only while something is still held and the sum stays within kHeldBytes. Once the
        // held frames have gone, chunks are submitted directly.
        if (!writing.held.empty() && writing.held.size() + bytes.size() <= kHeldBytes) {
            const TResult<std::uint32_t> id = Hold(writing.held, TFrameType::Chunk, fields.Bytes(), bytes);
            if (!id)
                return id.Error();
            writing.chunks.push_back(*id);
            return {};
        }
    }
    // The held create has to reach the far side before this chunk, which names its handle.
    if (TStatus sent = SendHeldOf(handle); !sent)
        return sent;
    const TResult<std::uint32_t> id = Submit(TFrameType::Chunk, std::move(fields.Bytes()), bytes);
    if (!id)
        return id.Error();
    std::lock_guard lock(writeLock_);
    writing_[handle].chunks.push_back(*id);
    return {};
}

// Removes the file's entry, so nothing may be written under the handle afterwards; a second call
// finds nothing and succeeds.
TStatus TServeClient::SettleChunks(std::uint32_t handle) {
    TWriting writing;
    {
        std::lock_guard lock(writeLock_);
        auto it = writing_.find(handle);
        if (it == writing_.end())
            return {};
        writing = std::move(it->second);
        writing_.erase(it);
    }
    // Every id is awaited, also after the first failure, so that no reply stays behind. Only the
    // first error is kept, as the later ones usually follow from it.
    for (const std::uint32_t id : writing.chunks)
        if (TStatus settled = AwaitOk(id); !settled && !writing.failed)
            writing.failed = settled.Error();
    if (writing.failed)
        return *writing.failed;
    return {};
}

TResult<TFarFile> TServeClient::Commit(const TCommitRequest& request) {
    // The commit goes right behind the chunks, with what is still held of the file in one write;
    // a chunk that failed made the far side drop the file, and the commit then fails too.
    std::string held;
    {
        std::lock_guard lock(writeLock_);
        if (auto it = writing_.find(request.Handle); it != writing_.end())
            held.swap(it->second.held);
    }
    TResult<std::uint32_t> id = Hold(held, TFrameType::Commit, EncodeCommit(request));
    if (TStatus sent = SendHeld(held); !sent && id)
        id = sent.Error();
    // Settled even if the commit could not be sent, to free the ids and the file's entry.
    const TStatus chunks = SettleChunks(request.Handle);
    if (!id)
        return id.Error();
    TResult<TFrame> frame = AwaitReply(*id, TFrameType::Committed);
    // The commit's reply is collected first but the chunk's error is reported, since it names the
    // cause and the failed commit only its result.
    if (!chunks)
        return chunks.Error();
    if (!frame)
        return std::move(frame).Error();
    TPayloadReader in(frame->Payload);
    TFarFile file;
    file.Identity = DecodeIdentity(in);
    file.Inode = in.U64();
    if (TStatus done = in.Done("commit reply"); !done)
        return Break(done.Error());
    return file;
}

TStatus TServeClient::Abort(std::uint32_t handle) {
    (void)SendHeldOf(handle); // the far side has the file to drop, or the session broke
    const TStatus chunks = SettleChunks(handle);
    TPayloadWriter out;
    out.U32(handle);
    TResult<TFrame> frame = Call(TFrameType::Abort, std::move(out.Bytes()), TFrameType::Ok);
    // Only the two together count as done: EBADF without a failed chunk means that the handle was
    // unknown for another reason, and it is returned as an error.
    if (!frame && !chunks && frame.Errno() == EBADF)
        return {}; // the failed chunk took the file with it
    if (!frame)
        return std::move(frame).Error();
    return {};
}

TResult<std::uint32_t> TServeClient::MakeFolder(const std::string& path, std::uint32_t mode) {
    const TResult<std::uint32_t> ticket = MakeFolderAhead(path, mode);
    if (!ticket)
        return ticket;
    return FolderMade(*ticket);
}

// Sends the request and returns its id as a ticket, so that many folders can be under way at once.
// FolderMade must be called for each ticket to collect the reply.
TResult<std::uint32_t> TServeClient::MakeFolderAhead(const std::string& path, std::uint32_t mode) {
    TPayloadWriter out;
    out.Str(path);
    out.U32(mode);
    const TResult<std::uint32_t> id = Submit(TFrameType::MakeFolder, std::move(out.Bytes()));
    if (!id)
        return id;
    // One part more than there are slashes: "a/b/c" has 3. FolderMade takes it as the most folders
    // the far side can have made.
    std::size_t parts = 1;
    for (const char c : path)
        parts += c == '/' ? 1 : 0;
    std::lock_guard lock(replyLock_);
    folderParts_[*id] = parts;
    return id;
}

TResult<std::uint32_t> TServeClient::FolderMade(std::uint32_t ticket) {
    std::size_t parts = 0;
    {
        std::lock_guard lock(replyLock_);
        const auto it = folderParts_.find(ticket);
        if (it == folderParts_.end())
            return TextError("no such folder being made", {}, EINVAL);
        parts = it->second;
        // A ticket works once: a second call ends with EINVAL instead of waiting for a reply that
        // was already taken.
        folderParts_.erase(it);
    }
    TResult<TFrame> frame = AwaitReply(ticket, TFrameType::Made);
    if (!frame)
        return std::move(frame).Error();
    TPayloadReader in(frame->Payload);
    const std::uint32_t made = in.U32();
    if (TStatus done = in.Done("make folder reply"); !done)
        return Break(done.Error());
    // For "a/b/c" with only "a" present the reply is 2; a 4 cannot be true and breaks the session.
    if (made > parts)
        return Break(ProtocolError("more folders made than asked for"));
    return made;
}

TResult<std::string> TServeClient::MoveToSave(const std::string& path, const TFileIdentity& expected) {
    TPayloadWriter out;
    out.Str(path);
    EncodeIdentity(out, expected);
    TResult<TFrame> frame = Call(TFrameType::MoveToSave, std::move(out.Bytes()), TFrameType::Saved);
    if (!frame)
        return std::move(frame).Error();
    TPayloadReader in(frame->Payload);
    std::string saved = in.Str();
    if (TStatus done = in.Done("save reply"); !done)
        return Break(done.Error());
    return saved;
}

TStatus TServeClient::SetMeta(const TSetMeta& request) {
    TResult<TFrame> frame = Call(TFrameType::SetMeta, EncodeSetMeta(request), TFrameType::Ok);
    if (!frame)
        return std::move(frame).Error();
    return {};
}

TResult<TFarEntry> TServeClient::Stat(const std::string& path) {
    TPayloadWriter out;
    out.Str(path);
    TResult<TFrame> frame = Call(TFrameType::Stat, std::move(out.Bytes()), TFrameType::Entry);
    if (!frame)
        return std::move(frame).Error();
    TResult<TFarEntry> entry = DecodeEntry(frame->Payload);
    // The reply came but cannot be read, which breaks the session; a path the far side merely
    // refused came back from Call and did not.
    if (!entry)
        return Break(entry.Error());
    return entry;
}

TStatus TServeClient::RemoveEmptyFolder(const std::string& path) {
    TPayloadWriter out;
    out.Str(path);
    TResult<TFrame> frame = Call(TFrameType::RemoveFolder, std::move(out.Bytes()), TFrameType::Ok);
    if (!frame)
        return std::move(frame).Error();
    return {};
}

TStatus TServeClient::Rename(const std::string& from, const std::string& to, const TFileIdentity& expected) {
    TPayloadWriter out;
    out.Str(from);
    out.Str(to);
    EncodeIdentity(out, expected);
    TResult<TFrame> frame = Call(TFrameType::Rename, std::move(out.Bytes()), TFrameType::Ok);
    if (!frame)
        return std::move(frame).Error();
    return {};
}

TStatus TServeClient::Remove(const std::string& path, const TFileIdentity& expected) {
    TPayloadWriter out;
    out.Str(path);
    EncodeIdentity(out, expected);
    TResult<TFrame> frame = Call(TFrameType::Remove, std::move(out.Bytes()), TFrameType::Ok);
    if (!frame)
        return std::move(frame).Error();
    return {};
}

// Only exchanges the farewell: it neither closes the stream nor marks the session broken, so
// Broken() does not change on success.
TStatus TServeClient::Bye() {
    TResult<TFrame> frame = Call(TFrameType::Bye, {}, TFrameType::Ok);
    if (!frame)
        return std::move(frame).Error();
    return {};
}

// The broken state is asked on every call, so an earlier success does not hide a session that
// ended since. A success is remembered, while a failed open is tried again on the next call. With
// a prefix already set no request is sent: it only has to match this source's root.
bool TServeSideSource::Reachable() {
    if (client_.Broken())
        return false;
    // A session serves one root: one opened before (an earlier analysis) serves again.
    if (!opened_)
        opened_ =
            client_.Prefix().empty() ? client_.Open(root_).Ok() : client_.Prefix() == FolderPrefixOf(root_);
    return opened_;
}

TStatus TServeSideSource::Scan(const TSyncTask& job, TFileAttri& root, TUnreadableFolders& unreadable,
                               const std::atomic<bool>& cancelled) {
    // Opens the root if that has not been done yet. Whatever the reason for a failure, the caller
    // gets ENOENT with the root's path.
    if (!Reachable())
        return TextError("the far folder cannot be opened", root_, ENOENT);
    return client_.Scan(TScanFilter::Of(job), root, &unreadable, &cancelled);
}

} // namespace velmora
