// SPDX-License-Identifier: GPL-3.0-or-later
// The far side's helper: the session, its root, and each request answered through the engine.
#include "remote/UServeServer.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "base/UTrim.h"
#include "engine/UFileOper.h"
#include "engine/ULockFile.h"
#include "engine/URowCopy.h"
#include "engine/USyncTempName.h"
#include "engine/UWinFile.h"
#include "engine/UWorkerThreads.h"

namespace velmora {

namespace {

// The refusals that several handlers share. Each goes to TextError with the path concerned and an
// errno, so the client gets both a sentence to show and a code to act on.
constexpr const char* kOutside = "is not a path below the folder served: refused";
constexpr const char* kNoRoot = "no folder is open in this session";
// Sent where an entry no longer is what the client described: with ESTALE for a file in Read,
// Commit, Rename and Remove, and with ENOTDIR in RemoveFolder when the path is no folder any more.
constexpr const char* kChangedFar = "changed since the analysis: it is left as it is";
constexpr const char* kAppearedFar = "appeared since the analysis: it is left as it is";
constexpr const char* kLinkOnWay = "is a link: nothing is done beneath it";

// Splits nanoseconds since the epoch into a timespec, whose nanosecond part must lie in
// 0..999999999 even for times before 1970. C++ division rounds towards zero, so a negative
// remainder borrows one second: -1500000000 gives -1 and -500000000, which become -2 s and
// 500000000 ns.
timespec TimespecOf(std::int64_t ns) {
    std::int64_t sec = ns / 1000000000;
    std::int64_t rem = ns % 1000000000;
    if (rem < 0) {
        rem += 1000000000;
        --sec;
    }
    return timespec{static_cast<std::time_t>(sec), static_cast<long>(rem)};
}

// Turns a failed folder walk into the client's error. ELOOP stands for a link met on the way and
// gets its own words, because the system's text for it would speak of too many links; other errors
// keep the system's text.
TError FromWalk(const TError& failure) {
    if (failure.Errno == ELOOP)
        return TextError(kLinkOnWay, failure.Path, ELOOP);
    return SystemError(failure.Errno, failure.Path);
}

// Cuts the root and the slash after it from a full path: with root "/srv/data",
// "/srv/data/__Save__/a" becomes "__Save__/a". An empty root (the machine's "/") loses just the
// leading slash. A path too short to lie below the root comes back unchanged.
std::string RelativeOfSaved(const std::string& full, const std::string& root) {
    return full.size() > root.size() + 1 ? full.substr(root.size() + 1) : full;
}

} // namespace

// The stream and the file operations belong to the caller and must outlive this object: the
// destructor still removes temporary files through ops_.
TServeServer::TServeServer(IByteStream& stream, IFileOps& ops, std::string programVersion)
    : ops_(ops), stream_(stream), version_(std::move(programVersion)) {}

// Files whose commit never came are removed here, so a broken connection leaves no half-written
// temporary file behind. DropTemp erases the entry it is given, which is what moves the loop on.
// Closing lockFd_ gives up the folder lock taken by Lock.
TServeServer::~TServeServer() {
    while (!temps_.empty())
        DropTemp(temps_.begin()->first);
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

// Queues one reply: a header of three 32-bit fields (payload size, type, request id), then the
// payload. Small replies gather in out_ and may stay there after this returns, so success means
// queued, not written; Serve and Run flush them.
TStatus TServeServer::Send(TFrameType type, std::uint32_t id, std::string payload) {
    // A large payload (file bytes, a scan batch) goes out behind its header as it is, never copied;
    // the replies gathered before it go first.
    constexpr std::size_t kCopiedPayload = 64 * 1024;
    TPayloadWriter head;
    head.U32(static_cast<std::uint32_t>(payload.size()));
    head.U32(static_cast<std::uint32_t>(type));
    head.U32(id);
    // Order matters here: the header joins the replies already waiting and all of them are flushed
    // before the payload is written directly. Writing the payload first would put it ahead of its
    // own header and break the framing.
    if (payload.size() >= kCopiedPayload) {
        out_ += head.Bytes();
        if (TStatus sent = Flush(); !sent)
            return sent;
        return stream_.WriteAll(payload.data(), payload.size());
    }
    out_ += head.Bytes();
    out_ += payload;
    // Many small replies in a row are written once they add up to 64 KiB, so out_ stays bounded
    // while requests keep arriving.
    if (out_.size() >= kCopiedPayload)
        return Flush();
    return {};
}

// Writes out all gathered replies. The buffer is emptied even when the write fails, so a later
// Flush, such as the last one in Run, does not send the same bytes twice.
TStatus TServeServer::Flush() {
    if (out_.empty())
        return {};
    TStatus sent = stream_.WriteAll(out_.data(), out_.size());
    out_.clear();
    return sent;
}

TStatus TServeServer::SendError(std::uint32_t id, const TError& error) {
    return Send(TFrameType::Error, id, EncodeError(error));
}

// Runs the session to its end. The error that ended it wins over a failure of the last flush,
// which is reported only if the session itself went well.
TStatus TServeServer::Run() {
    TFrameReader reader(stream_);
    TStatus served = Serve(reader);
    // The last replies (the goodbye's, an error's) go out whatever ended the session.
    if (TStatus flushed = Flush(); !flushed && served)
        return flushed;
    return served;
}

// The request loop: one frame is read, handled and answered before the next is taken, so replies
// leave in the order of the requests. The client relies on this when it sends a folder's making
// ahead of the files that go into it.
TStatus TServeServer::Serve(TFrameReader& reader) {
    for (;;) {
        // The replies wait only while the next request is already here: the client never waits
        // for a reply held back while this side waits for it.
        if (!reader.HasFrame())
            if (TStatus flushed = Flush(); !flushed)
                return flushed;
        TResult<TFrame> frame = reader.Next();
        if (!frame) {
            // The stream closing between requests is a normal end. It is told from a real failure
            // by errno 0 together with the exact text kSessionEnded, so both must stay as the
            // frame reader sets them.
            if (frame.Errno() == 0 && frame.Error().Text == kSessionEnded)
                return {};
            // Tell the client why, where the stream still takes it; the session is over either way.
            (void)SendError(0, frame.Error());
            return std::move(frame).Error();
        }
        // The goodbye is checked before Handle, so it is accepted even when no hello was
        // exchanged. Its reply is only queued here.
        if (frame->Type == TFrameType::Bye) {
            (void)Send(TFrameType::Ok, frame->Id, {});
            return {};
        }
        // An error from Handle ends the session: a failed hello, a frame that breaks the protocol
        // or a reply that could not be sent. Failures of single requests were already turned into
        // replies and do not come this far.
        if (TStatus handled = Handle(*frame); !handled) {
            (void)SendError(frame->Id, handled.Error());
            return handled;
        }
    }
}

// Answers one request. Nothing but a hello is accepted until the versions have been compared, so
// no handler runs for a client that speaks another protocol.
TStatus TServeServer::Handle(const TFrame& frame) {
    const std::uint32_t id = frame.Id;
    if (!helloDone_) {
        if (frame.Type != TFrameType::Hello)
            return ProtocolError("a request before the hello");
        TResult<THello> hello = DecodeHello(frame.Payload);
        if (!hello)
            return std::move(hello).Error();
        // The versions must be equal; there is no negotiation. The message names this program's
        // version and both protocol numbers so that the user can tell which side to update.
        if (hello->Version != kServeProtocolVersion)
            return TextError("the far side's velmora-cli " + version_ + " speaks protocol version " +
                                 std::to_string(kServeProtocolVersion) + ", this one " +
                                 std::to_string(hello->Version),
                             {}, EPROTONOSUPPORT);
        helloDone_ = true;
        return Send(TFrameType::Hello, id, EncodeHello({kServeProtocolVersion, version_}));
    }
    // A request's own failure is its reply; only a reply that cannot be sent ends the session.
    auto reply = [&](TFrameType type, auto result) -> TStatus {
        if (!result)
            return SendError(id, result.Error());
        // Two kinds of result share this helper: a TStatus has nothing to carry and is answered
        // with an empty payload, while a TResult gives its encoded bytes as the payload. The check
        // is made at compile time because a TStatus has no such value to move out.
        if constexpr (std::is_same_v<decltype(result), TStatus>)
            return Send(type, id, {});
        else
            return Send(type, id, std::move(result).Value());
    };
    switch (frame.Type) {
    case TFrameType::Open:
        return reply(TFrameType::Opened, Open(frame.Payload));
    case TFrameType::Scan:
        // Scan sends its own frames, since its answer is a series of batches and an end rather
        // than a single reply.
        return Scan(id, frame.Payload);
    case TFrameType::Read:
        return reply(TFrameType::Data, Read(frame.Payload));
    case TFrameType::Create:
        return reply(TFrameType::Created, Create(frame.Payload));
    case TFrameType::Chunk:
        return reply(TFrameType::Ok, Chunk(frame.Payload));
    case TFrameType::Commit:
        return reply(TFrameType::Committed, Commit(frame.Payload));
    case TFrameType::Abort:
        return reply(TFrameType::Ok, Abort(frame.Payload));
    case TFrameType::MakeFolder:
        return reply(TFrameType::Made, MakeFolder(frame.Payload));
    case TFrameType::MoveToSave:
        return reply(TFrameType::Saved, MoveToSave(frame.Payload));
    case TFrameType::SetMeta:
        return reply(TFrameType::Ok, SetMeta(frame.Payload));
    case TFrameType::Stat:
        return reply(TFrameType::Entry, Stat(frame.Payload));
    case TFrameType::RemoveFolder:
        return reply(TFrameType::Ok, RemoveFolder(frame.Payload));
    case TFrameType::Rename:
        return reply(TFrameType::Ok, Rename(frame.Payload));
    case TFrameType::Remove:
        return reply(TFrameType::Ok, Remove(frame.Payload));
    case TFrameType::Lock:
        return reply(TFrameType::Ok, Lock());
    // Frame types that only the helper sends end up here, and so does a second hello. The error
    // ends the session, because the two sides no longer agree on whose turn it is.
    default:
        return ProtocolError("a reply where a request belongs");
    }
}

// Opens the one folder this session serves. A set walk_ is the mark of an open root that the other
// handlers test, so it and root_ are assigned only after the folder was opened; a failed attempt
// leaves the session free to try again.
TResult<std::string> TServeServer::Open(std::string_view payload) {
    TPayloadReader in(payload);
    const std::string asked = in.Str();
    if (TStatus done = in.Done("open request"); !done)
        return std::move(done).Error();
    if (walk_)
        return TextError("a folder is already open in this session", asked, EINVAL);
    const std::string root = TRowCopier::NormalizeRoot(asked);
    // The emptiness test comes first because front() on an empty string is undefined. Blanks
    // around the path are ignored for this check.
    if (TrimBlanks(asked).empty() || TrimBlanks(asked).front() != '/')
        return TextError("is not an absolute path", asked, EINVAL);
    TResult<int> fd = TFolderWalk::OpenRoot(root);
    if (!fd)
        return SystemError(fd.Errno(), asked);
    root_ = root;
    walk_ = std::make_unique<TFolderWalk>(root_, std::move(fd));
    TPayloadWriter out;
    // The client gets the prefix that full paths below this root begin with, such as "/srv/data/".
    out.Str(FolderPrefixOf(asked));
    return std::move(out.Bytes());
}

// Scans the whole folder first and then sends the tree as batches, closed by one ScanEnd. A filter
// that cannot be decoded is returned as an error and ends the session; a missing root is only this
// request's reply.
TStatus TServeServer::Scan(std::uint32_t id, std::string_view payload) {
    TResult<TScanFilter> filter = DecodeScanFilter(payload);
    if (!filter)
        return std::move(filter).Error();
    if (!walk_)
        return SendError(id, TextError(kNoRoot, {}, EINVAL));
    TSyncTask job;
    filter->ApplyTo(job);
    const TBeenTortured tortured(job);
    TFolderSource side;
    // root_ is empty when the machine's root is served, so the path has to be written out as "/"
    // for the scan.
    side.FolerAllName = root_.empty() ? "/" : root_;
    TFileAttri root;
    TFileAttri none;
    TUnreadableFolders unreadable;
    ScanSides(&side, root, nullptr, none, tortured, WorkerThreads(0), &unreadable);

    // Tree order: a node, then its children; the stack holds each open folder and its next child.
    TPayloadWriter batch;
    auto node = [&batch](const TFileAttri& n) {
        TWireNode w;
        w.Name = n.Name;
        w.IsFolder = static_cast<std::uint8_t>(n.IsFolder);
        w.Size = n.Size;
        w.MtimeNs = n.MtimeNs;
        w.Stamp = n.Stamp;
        w.Inode = n.Inode;
        w.Time = n.Time;
        w.Attr = n.Attr;
        // The child count is what lets the client rebuild the tree from a flat list: it knows how
        // many of the following nodes belong to this folder.
        w.Children = static_cast<std::uint32_t>(n.Children.size());
        EncodeWireNode(batch, w);
    };
    auto flush = [&]() -> TStatus {
        TStatus sent = Send(TFrameType::ScanBatch, id, std::move(batch.Bytes()));
        // The bytes were moved away, which leaves the string in an unspecified state; clearing it
        // makes it a proper empty batch for the next nodes.
        batch.Bytes().clear();
        return sent;
    };
    {
        // The root goes first, with no name and just its child count, since the client already
        // knows which folder it asked for.
        TWireNode top;
        top.IsFolder = 1;
        top.Children = static_cast<std::uint32_t>(root.Children.size());
        EncodeWireNode(batch, top);
    }
    // For a root holding folder a (with file b) and file c, the nodes go out as root(2), a(1),
    // b(0), c(0). An explicit stack is used in place of recursion, so a very deep tree cannot
    // exhaust the call stack.
    std::vector<std::pair<const TFileAttri*, std::size_t>> stack{{&root, 0}};
    while (!stack.empty()) {
        auto& [folder, next] = stack.back();
        if (next == folder->Children.size()) {
            stack.pop_back();
            continue;
        }
        // The position is advanced before the push below, because push_back may move the stack's
        // storage and leave `folder` and `next` dangling. `child` stays valid, as it lives in the
        // tree and not in the stack.
        const TFileAttri& child = folder->Children[next++];
        node(child);
        // The size is checked after a node is added, so a batch may pass the limit by part of one
        // node; nodes are never split between batches.
        if (batch.Size() >= batchBytes_)
            if (TStatus sent = flush(); !sent)
                return sent;
        if (child.IsFolder && !child.Children.empty())
            stack.push_back({&child, 0});
    }
    if (batch.Size() > 0)
        if (TStatus sent = flush(); !sent)
            return sent;
    std::vector<TWireUnreadable> folders;
    // With the prefix "/srv/data/", the unreadable folder "/srv/data/a/b" is sent as "a/b". The
    // root's own path is no longer than the prefix and so gives the empty string.
    const std::string prefix = FolderPrefixOf(side.FolerAllName);
    for (TUnreadableFolder& f : unreadable.Take()) {
        // The root itself reads as "", a folder below as its path below the root.
        std::string relative = f.Path.size() > prefix.size() ? f.Path.substr(prefix.size()) : std::string();
        folders.push_back({std::move(relative), f.Errno});
    }
    return Send(TFrameType::ScanEnd, id, EncodeScanEnd(folders));
}

// Turns a client's relative path into a directory descriptor and a name, which is how the handlers
// for single entries reach the disk. For "a/b/c.txt" the walk goes to "a/b" and the name is
// "c.txt"; the last part is not looked at, so it may be missing or a link. The result holds only
// the descriptor, so callers keep `folder` in scope while they use it.
TResult<TAt> TServeServer::EntryOf(const std::string& relative, TFolderRef& folder) {
    if (!walk_)
        return TextError(kNoRoot, relative, EINVAL);
    // Checked before anything on disk is touched, so that a path leading out of the served folder
    // is refused by its form alone.
    if (!IsPlainRelativePath(relative))
        return TextError(kOutside, relative, EINVAL);
    TResult<TFolderRef> walked = walk_->Folder(FolderPart(relative));
    if (!walked)
        return FromWalk(walked.Error());
    folder = *walked;
    return TAt(folder->Fd(), std::string(NamePart(relative)), walk_->PathOf(relative));
}

// Reads one range of a file. The reply may be shorter than asked, which tells the client that the
// file ended: 50 bytes from offset 100 of a 120-byte file give 20.
TResult<std::string> TServeServer::Read(std::string_view payload) {
    TResult<TReadRequest> request = DecodeRead(payload);
    if (!request)
        return std::move(request).Error();
    // The length comes from the client and decides the size of the buffer below, so it is limited
    // before any memory is taken.
    if (request->Length > kMaxDataChunk)
        return TextError("a read of more than " + std::to_string(kMaxDataChunk) + " bytes", request->Path,
                         EINVAL);
    TFolderRef folder;
    TResult<TAt> at = EntryOf(request->Path, folder);
    if (!at)
        return std::move(at).Error();
    const TResult<int> opened = ops_.OpenRead(*at);
    if (!opened)
        return SystemError(opened.Errno(), at->path);
    const int fd = *opened;
    const TResult<struct stat> st = ops_.Fstat(fd);
    if (!st) {
        (void)ops_.Close(fd);
        return SystemError(st.Errno(), at->path);
    }
    // The identity is compared on the open descriptor and not by name, so the file that was
    // checked is the one read, even if another takes its name meanwhile. An unknown identity means
    // the client asks for no check.
    if (request->Expected.Known() && !request->Expected.Matches(*st)) {
        (void)ops_.Close(fd);
        return TextError(kChangedFar, at->path, ESTALE);
    }
    std::string bytes(request->Length, '\0');
    std::size_t got = 0;
    // One call may return fewer bytes than asked, so reading goes on until the range is full or a
    // read of 0 marks the end of the file.
    while (got < bytes.size()) {
        const TResult<std::int64_t> n = ops_.ReadAt(fd, bytes.data() + got, bytes.size() - got,
                                                    static_cast<std::int64_t>(request->Offset + got));
        if (!n) {
            (void)ops_.Close(fd);
            return SystemError(n.Errno(), at->path);
        }
        if (*n == 0)
            break;
        got += static_cast<std::size_t>(*n);
    }
    (void)ops_.Close(fd);
    bytes.resize(got);
    return bytes;
}

// Starts a new file under a temporary name in the destination's own folder, which makes the rename
// in Commit stay within one folder. The destination name is not touched until then.
TResult<std::string> TServeServer::Create(std::string_view payload) {
    TPayloadReader in(payload);
    // The client names the handle, so that its chunks and commit follow without waiting for this
    // reply; a handle in use stays with its file.
    const std::uint32_t handle = in.U32();
    const std::string destination = in.Str();
    const std::uint32_t mode = in.U32();
    if (TStatus done = in.Done("create request"); !done)
        return std::move(done).Error();
    // Handle 0 is refused as well as one in use. Replacing an entry in temps_ would lose the older
    // file's descriptor and leave its temporary file behind.
    if (handle == 0 || temps_.count(handle) != 0)
        return TextError("a file handle already in use", {}, EINVAL);
    TFolderRef folder;
    TResult<TAt> at = EntryOf(destination, folder);
    if (!at)
        return std::move(at).Error();
    TTemp temp;
    // The folder is kept with the file because Commit and DropTemp reach the temporary file
    // through this folder's descriptor.
    temp.folder = folder;
    temp.destination = destination;
    const std::string folderPath = walk_->PathOf(std::string(FolderPart(destination)));
    // Starting from EEXIST lets the loop run its first round. Only a name that is already taken
    // leads to another try, four at most; other errors stop at once.
    TResult<int> created = SystemError(EEXIST);
    for (int attempt = 0; attempt < 4 && created.Errno() == EEXIST; ++attempt) {
        temp.tempName = MakeSyncTempName();
        // The owner's read and write bits are added whatever the mode asked, so 0444 creates the
        // file as 0644. The exact mode is set by Commit when the client asks for it.
        created = ops_.CreateNew(TAt(folder->Fd(), temp.tempName, folderPath + "/" + temp.tempName),
                                 static_cast<mode_t>(mode & 07777) | S_IRUSR | S_IWUSR);
    }
    if (!created)
        return SystemError(created.Errno(), at->path);
    const int fd = *created;
    // Locked while written, as the copier's own: a sweep of stale temporary files passes it by.
    (void)ops_.TryLock(fd);
    temp.fd = fd;
    TPayloadWriter out;
    out.U32(handle);
    out.Str(temp.tempName);
    temps_.emplace(handle, std::move(temp));
    return std::move(out.Bytes());
}

// Writes one piece of a file at its own offset. When a write fails the file is dropped, so the
// chunks and the commit already on their way find no such handle and fail too, and an incomplete
// file is never renamed into place.
TStatus TServeServer::Chunk(std::string_view payload) {
    // The fields as DecodeChunk reads them; the bytes written from the frame itself, uncopied.
    TPayloadReader in(payload);
    const std::uint32_t handle = in.U32();
    const std::uint64_t offset = in.U64();
    const std::uint32_t length = in.U32();
    constexpr std::size_t kFields = 4 + 8 + 4;
    // Failed() is tested first: it shows that the 16 bytes of fields were there, without which the
    // subtraction would wrap around. The length must then match the rest exactly, and a mismatch
    // is reported as a protocol error.
    if (in.Failed() || payload.size() - kFields != length)
        return ProtocolError("a malformed write request");
    const std::string_view bytes = payload.substr(kFields);
    auto it = temps_.find(handle);
    if (it == temps_.end())
        return TextError("no such file being written", {}, EBADF);
    const TTemp& temp = it->second;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const TResult<std::int64_t> n = ops_.WriteAt(temp.fd, bytes.data() + done, bytes.size() - done,
                                                     static_cast<std::int64_t>(offset + done));
        if (!n) {
            // The path is built before DropTemp, which erases the entry that `temp` refers to.
            const std::string path = walk_->PathOf(temp.destination);
            DropTemp(handle);
            return SystemError(n.Errno(), path);
        }
        done += static_cast<std::size_t>(*n);
    }
    return {};
}

// Finishes a file: mode, time and, for a replacement, a sync to disk are all done on the temporary
// file, and one rename then puts it in place. Others see the old content or the complete new one,
// never a part. A failure up to and including the rename drops the temporary file and its handle.
TResult<std::string> TServeServer::Commit(std::string_view payload) {
    TResult<TCommitRequest> request = DecodeCommit(payload);
    if (!request)
        return std::move(request).Error();
    auto it = temps_.find(request->Handle);
    if (it == temps_.end())
        return TextError("no such file being written", {}, EBADF);
    const std::uint32_t handle = request->Handle;
    TTemp& temp = it->second;
    // A copy of its own, since the error paths still need it after the entry in temps_ is gone.
    const std::string path = walk_->PathOf(temp.destination);
    const std::string folderPath = walk_->PathOf(std::string(FolderPart(temp.destination)));
    const TAt tempAt(temp.folder->Fd(), temp.tempName, folderPath + "/" + temp.tempName);
    const TAt destination(temp.folder->Fd(), std::string(NamePart(temp.destination)), path);
    auto fail = [&](TError error) -> TResult<std::string> {
        DropTemp(handle);
        return error;
    };
    if (request->SetMode)
        if (const TStatus rc = ops_.SetMode(temp.fd, static_cast<mode_t>(request->Mode & 07777)); !rc)
            return fail(SystemError(rc.Errno(), path));
    if (request->SetTime)
        if (const TStatus rc = ops_.SetTime(temp.fd, TimespecOf(request->MtimeNs)); !rc)
            return fail(SystemError(rc.Errno(), path));
    // The old content is at stake only when a destination is replaced (as for the local copier);
    // a new file is still in its source.
    if (request->Expect == TExpect::Identity)
        if (const TStatus rc = ops_.Sync(temp.fd); !rc)
            return fail(SystemError(rc.Errno(), path));
    // The destination is looked at last, just before the rename: what the client does not expect
    // there is never replaced.
    bool replace = false;
    if (request->Expect == TExpect::Identity) {
        const TResult<struct stat> now = ops_.Lstat(destination);
        // A destination that vanished, became a folder or no longer matches the identity the
        // client saw is treated the same way: the new content is dropped and what is there stays.
        if (!now || S_ISDIR(now->st_mode) || !request->Destination.Matches(*now))
            return fail(TextError(kChangedFar, path, ESTALE));
        replace = true;
    }
    // The last argument forbids replacing. When no old file was expected, something that appeared
    // meanwhile makes the rename fail with EEXIST instead of being overwritten.
    if (const TStatus rc = ops_.Rename(tempAt, destination, !replace); !rc)
        return fail(rc.Errno() == EEXIST ? TextError(kAppearedFar, path, EEXIST)
                                         : SystemError(rc.Errno(), path));
    // Taken after the rename because renaming may alter the file's change time; an identity read
    // earlier might not match at the client's next check.
    const TResult<struct stat> st = ops_.Fstat(temp.fd);
    (void)ops_.Close(temp.fd);
    // Erased directly and not through DropTemp, which would try to remove the temporary name that
    // the rename has just used up.
    temps_.erase(it);
    if (!st)
        return SystemError(st.Errno(), path);
    TPayloadWriter out;
    EncodeIdentity(out, TFileIdentity::Of(*st));
    out.U64(static_cast<std::uint64_t>(st->st_ino));
    return std::move(out.Bytes());
}

// Removes a temporary file, closes it and forgets its handle. Failures are ignored, since callers
// are already reporting an error or ending, and an unknown handle does nothing.
void TServeServer::DropTemp(std::uint32_t handle) {
    auto it = temps_.find(handle);
    if (it == temps_.end())
        return;
    TTemp& temp = it->second;
    const std::string folderPath = walk_->PathOf(std::string(FolderPart(temp.destination)));
    (void)ops_.Remove(TAt(temp.folder->Fd(), temp.tempName, folderPath + "/" + temp.tempName));
    (void)ops_.Close(temp.fd);
    temps_.erase(it);
}

TStatus TServeServer::Abort(std::string_view payload) {
    TPayloadReader in(payload);
    const std::uint32_t handle = in.U32();
    if (TStatus done = in.Done("abort request"); !done)
        return done;
    // A handle may be gone because a failed chunk or commit already dropped its file; the client
    // is told so with EBADF and nothing else happens.
    if (temps_.find(handle) == temps_.end())
        return TextError("no such file being written", {}, EBADF);
    DropTemp(handle);
    return {};
}

// Makes a folder and the missing ones above it, and answers with how many were new. For "a/b/c"
// with only "a" present the answer is 2; a folder that was already there gives 0.
TResult<std::string> TServeServer::MakeFolder(std::string_view payload) {
    TPayloadReader in(payload);
    const std::string relative = in.Str();
    const std::uint32_t mode = in.U32();
    if (TStatus done = in.Done("make folder request"); !done)
        return std::move(done).Error();
    // These checks repeat those of EntryOf, which cannot be used here: it walks only to the
    // parent, while this walk has to include the last part.
    if (!walk_)
        return TextError(kNoRoot, relative, EINVAL);
    if (!IsPlainRelativePath(relative))
        return TextError(kOutside, relative, EINVAL);
    // The client learns which folders are new (the last parts of the path) without looking first.
    std::vector<std::string> created;
    // Passing ops_, the mode and the list is what lets the walk create missing parts; EntryOf
    // passes none of them.
    const TResult<TFolderRef> folder =
        walk_->Folder(relative, &ops_, static_cast<mode_t>(mode & 07777), &created);
    if (!folder)
        return FromWalk(folder.Error());
    TPayloadWriter out;
    out.U32(static_cast<std::uint32_t>(created.size()));
    return std::move(out.Bytes());
}

// Moves a file into the save folder and answers with its new path below the root, the form in
// which the client names files.
TResult<std::string> TServeServer::MoveToSave(std::string_view payload) {
    TPayloadReader in(payload);
    const std::string relative = in.Str();
    const TFileIdentity expected = DecodeIdentity(in);
    if (TStatus done = in.Done("save request"); !done)
        return std::move(done).Error();
    TFolderRef folder;
    TResult<TAt> at = EntryOf(relative, folder);
    if (!at)
        return std::move(at).Error();
    // The copier's own move: one rename into "__Save__", an older saved version moved aside first.
    TRowCopier copier(ops_, root_, root_, false);
    copier.OpenRoots();
    const TCopyOutcome moved = copier.MoveToSave(true, at->path, expected);
    // The copier reports in words, so the errno is chosen here: a text containing "changed"
    // becomes ESTALE, otherwise its own errno is kept, or EIO if it has none. Rewording the
    // copier's messages can therefore alter the code the client receives.
    if (!moved.Copied)
        return TextError(moved.Problem.Text, moved.Problem.Path.empty() ? at->path : moved.Problem.Path,
                         moved.Problem.Text.find("changed") != std::string::npos
                             ? ESTALE
                             : (moved.Problem.Errno != 0 ? moved.Problem.Errno : EIO));
    TPayloadWriter out;
    out.Str(RelativeOfSaved(moved.NewDestinationPath, root_));
    return std::move(out.Bytes());
}

// Sets mode and time on an existing entry, by a different route for links, folders and regular
// files. Lstat decides which, so a link is recognised as such and not followed.
TStatus TServeServer::SetMeta(std::string_view payload) {
    TResult<TSetMeta> request = DecodeSetMeta(payload);
    if (!request)
        return std::move(request).Error();
    TFolderRef folder;
    TResult<TAt> at = EntryOf(request->Path, folder);
    if (!at)
        return std::move(at).Error();
    const TResult<struct stat> lstat = ops_.Lstat(*at);
    if (!lstat)
        return SystemError(lstat.Errno(), at->path);
    const struct stat& st = *lstat;
    const timespec mtime = TimespecOf(request->MtimeNs);
    if (S_ISLNK(st.st_mode)) {
        // A link has no permissions of its own; its time is its own, never its target's.
        if (request->SetTime)
            if (const TStatus rc = ops_.SetLinkTime(*at, mtime); !rc)
                return SystemError(rc.Errno(), at->path);
        return {};
    }
    if (S_ISDIR(st.st_mode)) {
        if (request->SetMode)
            if (const TStatus rc = ops_.SetFolderMode(*at, static_cast<mode_t>(request->Mode & 07777)); !rc)
                return SystemError(rc.Errno(), at->path);
        if (request->SetTime) {
            // UTIME_OMIT leaves the access time as it was and only the modification time is set;
            // AT_SYMLINK_NOFOLLOW keeps the call on this very entry.
            const timespec times[2] = {{0, UTIME_OMIT}, mtime};
            if (::utimensat(at->dir, at->name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
                return SystemError(errno, at->path);
        }
        return {};
    }
    // Devices, pipes and sockets are refused before the open below, as opening a pipe may block
    // and opening a device may have effects of its own.
    if (!S_ISREG(st.st_mode))
        return TextError("is not a file or a folder", at->path, EINVAL);
    const TResult<int> fd = ops_.OpenRead(*at);
    if (!fd)
        return SystemError(fd.Errno(), at->path);
    TStatus rc;
    if (request->SetMode)
        rc = ops_.SetMode(*fd, static_cast<mode_t>(request->Mode & 07777));
    // The time is set only if the mode went well, and the descriptor is closed in both cases
    // before the error is reported.
    if (rc && request->SetTime)
        rc = ops_.SetTime(*fd, mtime);
    (void)ops_.Close(*fd);
    if (!rc)
        return SystemError(rc.Errno(), at->path);
    return {};
}

// Describes an entry without following it: a link is reported as a link, with its own identity. A
// missing entry comes back as the system's error.
TResult<std::string> TServeServer::Stat(std::string_view payload) {
    TPayloadReader in(payload);
    const std::string relative = in.Str();
    if (TStatus done = in.Done("stat request"); !done)
        return std::move(done).Error();
    TFolderRef folder;
    TResult<TAt> at = EntryOf(relative, folder);
    if (!at)
        return std::move(at).Error();
    const TResult<struct stat> st = ops_.Lstat(*at);
    if (!st)
        return SystemError(st.Errno(), at->path);
    TFarEntry entry;
    entry.IsFolder = S_ISDIR(st->st_mode);
    entry.IsLink = S_ISLNK(st->st_mode);
    entry.Mode = static_cast<std::uint32_t>(st->st_mode & 07777);
    entry.Identity = TFileIdentity::Of(*st);
    entry.Inode = static_cast<std::uint64_t>(st->st_ino);
    return EncodeEntry(entry);
}

// Removes a folder only if it is empty. Emptiness is left to the removal itself to find out, so a
// file that appears at the last moment still prevents it.
TStatus TServeServer::RemoveFolder(std::string_view payload) {
    TPayloadReader in(payload);
    const std::string relative = in.Str();
    if (TStatus done = in.Done("remove folder request"); !done)
        return done;
    TFolderRef folder;
    TResult<TAt> at = EntryOf(relative, folder);
    if (!at)
        return std::move(at).Error();
    const TResult<struct stat> st = ops_.Lstat(*at);
    if (!st)
        return SystemError(st.Errno(), at->path);
    if (!S_ISDIR(st->st_mode))
        return TextError(kChangedFar, at->path, ENOTDIR);
    if (const TStatus rc = ops_.RemoveFolder(*at); !rc) {
        // POSIX allows either code for a folder that is not empty, so both become ENOTEMPTY for
        // the client.
        if (rc.Errno() == ENOTEMPTY || rc.Errno() == EEXIST)
            return TextError("is not empty: it is left as it is", at->path, ENOTEMPTY);
        return SystemError(rc.Errno(), at->path);
    }
    return {};
}

// Renames a file within the served folder. Both paths go through EntryOf, so neither end can lie
// outside the root.
TStatus TServeServer::Rename(std::string_view payload) {
    TPayloadReader in(payload);
    const std::string fromRelative = in.Str();
    const std::string toRelative = in.Str();
    const TFileIdentity expected = DecodeIdentity(in);
    if (TStatus done = in.Done("rename request"); !done)
        return done;
    TFolderRef fromFolder, toFolder;
    TResult<TAt> from = EntryOf(fromRelative, fromFolder);
    if (!from)
        return std::move(from).Error();
    TResult<TAt> to = EntryOf(toRelative, toFolder);
    if (!to)
        return std::move(to).Error();
    const TResult<struct stat> st = ops_.Lstat(*from);
    if (!st)
        return SystemError(st.Errno(), from->path);
    // Files only: a folder renamed would carry whatever is below it unchecked.
    if (S_ISDIR(st->st_mode) || (expected.Known() && !expected.Matches(*st)))
        return TextError(kChangedFar, from->path, ESTALE);
    // Here too the rename refuses to replace, so a file that has taken the new name is kept and
    // reported as EEXIST.
    if (const TStatus rc = ops_.Rename(*from, *to, true); !rc)
        return rc.Errno() == EEXIST ? TextError(kAppearedFar, to->path, EEXIST)
                                    : SystemError(rc.Errno(), to->path);
    return {};
}

// Removes one file or link. Folders are refused whatever identity was sent, and a known identity
// must still match, so a file changed since the client last saw it is kept.
TStatus TServeServer::Remove(std::string_view payload) {
    TPayloadReader in(payload);
    const std::string relative = in.Str();
    const TFileIdentity expected = DecodeIdentity(in);
    if (TStatus done = in.Done("remove request"); !done)
        return done;
    TFolderRef folder;
    TResult<TAt> at = EntryOf(relative, folder);
    if (!at)
        return std::move(at).Error();
    const TResult<struct stat> st = ops_.Lstat(*at);
    if (!st)
        return SystemError(st.Errno(), at->path);
    if (S_ISDIR(st->st_mode) || (expected.Known() && !expected.Matches(*st)))
        return TextError(kChangedFar, at->path, ESTALE);
    if (const TStatus rc = ops_.Remove(*at); !rc)
        return SystemError(rc.Errno(), at->path);
    return {};
}

// Claims the whole folder for this session. Asking again succeeds at once; a refused attempt
// leaves lockFd_ unset, so the client may try later.
TStatus TServeServer::Lock() {
    if (!walk_)
        return TextError(kNoRoot, {}, EINVAL);
    if (lockFd_ >= 0)
        return {};
    const std::string path = root_.empty() ? "/" : root_;
    // The lock lives as long as this descriptor is open. O_CLOEXEC keeps it from passing to a
    // program started from here, which could hold the lock after the session ended.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return SystemError(errno, path);
    if (const TStatus rc = ops_.TryLock(fd); !rc) {
        ::close(fd);
        if (rc.Errno() == EWOULDBLOCK)
            return TextError("another run is writing into this folder", path, EWOULDBLOCK);
        return SystemError(rc.Errno(), path);
    }
    // A run over SFTP (which cannot flock) writing here says so with a lock file: refused as well.
    if (const std::optional<TLockSight> sight = ReadLockFileAt(fd);
        sight && LockIsLive(*sight, static_cast<std::int64_t>(std::time(nullptr)), 0, LockHereNow())) {
        ::close(fd);
        return TextError(LockHolderWords(path, *sight), path, EWOULDBLOCK);
    }
    // Kept only once both checks have passed; the destructor closes it.
    lockFd_ = fd;
    return {};
}

} // namespace velmora
