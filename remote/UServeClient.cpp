// SPDX-License-Identifier: GPL-3.0-or-later
// The near end of a serve session: requests, replies, and the scan tree rebuilt from its batches.
#include "remote/UServeClient.h"

#include <cerrno>
#include <utility>

namespace velmora {

namespace {

// Deeper than any path the far system can hold: a deeper tree is a hostile or broken peer.
constexpr std::size_t kMaxDepth = 4096;

// A far name is joined into paths here: anything but one plain name is refused.
bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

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

TError TServeClient::Break(TError error) {
    if (!broken_)
        broken_ = error;
    return error;
}

TStatus TServeClient::Send(TFrameType type, std::uint32_t id, std::string payload) {
    const std::string bytes = EncodeFrame({type, id, std::move(payload)});
    if (TStatus sent = stream_.WriteAll(bytes.data(), bytes.size()); !sent)
        return Break(sent.Error());
    return {};
}

TResult<TFrame> TServeClient::Receive(std::uint32_t id) {
    if (!reader_)
        reader_ = std::make_unique<TFrameReader>(stream_);
    TResult<TFrame> frame = reader_->Next();
    if (!frame)
        return Break(frame.Error());
    // An error for no request in particular is the far side's last word before it ends the session.
    if (frame->Type == TFrameType::Error && frame->Id == 0) {
        TError error;
        DecodeError(frame->Payload, error);
        return Break(std::move(error));
    }
    if (frame->Id != id)
        return Break(ProtocolError("a reply to another request"));
    return frame;
}

TResult<TFrame> TServeClient::Call(TFrameType type, std::string payload, TFrameType expected) {
    if (broken_)
        return *broken_;
    const std::uint32_t id = nextId_++;
    if (TStatus sent = Send(type, id, std::move(payload)); !sent)
        return sent.Error();
    TResult<TFrame> frame = Receive(id);
    if (!frame)
        return frame;
    if (frame->Type == TFrameType::Error) {
        TError error;
        if (!DecodeError(frame->Payload, error))
            return Break(std::move(error));
        return error;
    }
    if (frame->Type != expected)
        return Break(ProtocolError("an unexpected reply"));
    return frame;
}

TResult<THello> TServeClient::Hello(const std::string& programVersion) {
    TResult<TFrame> frame =
        Call(TFrameType::Hello, EncodeHello({kServeProtocolVersion, programVersion}), TFrameType::Hello);
    if (!frame)
        return std::move(frame).Error();
    TResult<THello> hello = DecodeHello(frame->Payload);
    if (!hello)
        return Break(hello.Error());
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
    prefix_ = prefix;
    return prefix;
}

TStatus TServeClient::Lock() {
    TResult<TFrame> frame = Call(TFrameType::Lock, {}, TFrameType::Ok);
    if (!frame)
        return std::move(frame).Error();
    return {};
}

TStatus TServeClient::Scan(const TScanFilter& filter, TFileAttri& root, TUnreadableFolders* unreadable,
                           const std::atomic<bool>* cancelled,
                           const std::function<void(std::size_t nodes)>& batch) {
    if (broken_)
        return *broken_;
    const std::uint32_t id = nextId_++;
    if (TStatus sent = Send(TFrameType::Scan, id, EncodeScanFilter(filter)); !sent)
        return sent;
    root.Children.clear();
    root.Name = prefix_;
    // The folders still being filled, each with the number of children still to come. Only the
    // deepest grows, so the pointers to the others stay valid; parents are linked at the end.
    struct TOpen {
        TFileAttri* folder;
        std::uint32_t left;
    };
    std::vector<TOpen> open;
    bool started = false;
    std::size_t nodes = 0;
    auto fail = [&](TError error) -> TStatus {
        root.Children.clear();
        return Break(std::move(error));
    };
    for (;;) {
        if (cancelled && cancelled->load())
            return fail(TextError("cancelled", {}, ECANCELED));
        TResult<TFrame> frame = Receive(id);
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
            if (!started || !open.empty())
                return fail(ProtocolError("a scan that ended inside its tree"));
            TResult<std::vector<TWireUnreadable>> folders = DecodeScanEnd(frame->Payload);
            if (!folders)
                return fail(folders.Error());
            for (const TWireUnreadable& f : *folders) {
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
        while (!in.AtEnd()) {
            TWireNode node = DecodeWireNode(in);
            if (in.Failed())
                return fail(ProtocolError("a short scan node"));
            if (node.IsFolder > 1 || (!node.IsFolder && node.Children != 0))
                return fail(ProtocolError("a malformed scan node"));
            if (!started) {
                started = true;
                if (node.Children > 0)
                    open.push_back({&root, node.Children});
                continue;
            }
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
            --top.left;
            ++nodes;
            if (node.Children > 0) {
                if (open.size() >= kMaxDepth)
                    return fail(ProtocolError("a scan tree deeper than any path"));
                open.push_back({added, node.Children});
            } else {
                while (!open.empty() && open.back().left == 0)
                    open.pop_back();
            }
        }
        if (batch)
            batch(nodes);
    }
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
    if (frame->Payload.size() > length)
        return Break(ProtocolError("more bytes than asked"));
    return std::move(frame->Payload);
}

TResult<TCreated> TServeClient::Create(const std::string& path, std::uint32_t mode) {
    TPayloadWriter out;
    out.Str(path);
    out.U32(mode);
    TResult<TFrame> frame = Call(TFrameType::Create, std::move(out.Bytes()), TFrameType::Created);
    if (!frame)
        return std::move(frame).Error();
    TPayloadReader in(frame->Payload);
    TCreated created;
    created.Handle = in.U32();
    created.TempName = in.Str();
    if (TStatus done = in.Done("create reply"); !done)
        return Break(done.Error());
    return created;
}

TStatus TServeClient::Write(std::uint32_t handle, std::uint64_t offset, const std::string& bytes) {
    TResult<TFrame> frame = Call(TFrameType::Chunk, EncodeChunk({handle, offset, bytes}), TFrameType::Ok);
    if (!frame)
        return std::move(frame).Error();
    return {};
}

TResult<TFarFile> TServeClient::Commit(const TCommitRequest& request) {
    TResult<TFrame> frame = Call(TFrameType::Commit, EncodeCommit(request), TFrameType::Committed);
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
    TPayloadWriter out;
    out.U32(handle);
    TResult<TFrame> frame = Call(TFrameType::Abort, std::move(out.Bytes()), TFrameType::Ok);
    if (!frame)
        return std::move(frame).Error();
    return {};
}

TStatus TServeClient::MakeFolder(const std::string& path, std::uint32_t mode) {
    TPayloadWriter out;
    out.Str(path);
    out.U32(mode);
    TResult<TFrame> frame = Call(TFrameType::MakeFolder, std::move(out.Bytes()), TFrameType::Ok);
    if (!frame)
        return std::move(frame).Error();
    return {};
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

TStatus TServeClient::Bye() {
    TResult<TFrame> frame = Call(TFrameType::Bye, {}, TFrameType::Ok);
    if (!frame)
        return std::move(frame).Error();
    return {};
}

bool TServeSideSource::Reachable() {
    if (!opened_)
        opened_ = client_.Open(root_).Ok();
    return opened_;
}

TStatus TServeSideSource::Scan(const TSyncTask& job, TFileAttri& root, TUnreadableFolders& unreadable,
                               const std::atomic<bool>& cancelled) {
    if (!Reachable())
        return TextError("the far folder cannot be opened", root_, ENOENT);
    return client_.Scan(TScanFilter::Of(job), root, &unreadable, &cancelled);
}

} // namespace velmora
