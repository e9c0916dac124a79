// SPDX-License-Identifier: GPL-3.0-or-later
// The serve protocol's frames and messages: encoding, and decoding that refuses anything malformed.
#include "remote/URemoteProtocol.h"

#include <cstring>

namespace velmora {

namespace {

// Byte i takes bits 8*i to 8*i+7, so the layout does not depend on the host's byte order:
// 0x00010203 is stored as 03 02 01 00. The caller provides room for four bytes.
void PutU32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t GetU32(const unsigned char* p) {
    std::uint32_t v = 0;
    // The cast comes before the shift: an unsigned char would be promoted to a signed int, and a
    // byte of 0x80 or more shifted by 24 would reach its sign bit.
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}

// Reads `count` strings, each checked against what is left, so that a count cannot make us
// reserve more than the payload could hold.
std::vector<std::string> StrList(TPayloadReader& in) {
    const std::uint32_t count = in.U32();
    std::vector<std::string> out;
    // The reader's failure ends the loop, not the count alone: a count of four billion over an
    // empty rest stops after one round. The empty string pushed in that round goes no further,
    // since Finish refuses the message.
    for (std::uint32_t i = 0; i < count && !in.Failed(); ++i)
        out.push_back(in.Str());
    return out;
}

void PutStrList(TPayloadWriter& out, const std::vector<std::string>& list) {
    out.U32(static_cast<std::uint32_t>(list.size()));
    for (const std::string& s : list)
        out.Str(s);
}

// Always 24 bytes (4 + 4 + 8 + 8) without tags, so the order here and in GetBounds has to change
// together.
void PutBounds(TPayloadWriter& out, const TFilterBounds& b) {
    out.I32(b.FileTimeMin);
    out.I32(b.FileTimeMax);
    out.I64(b.FileSizeMin);
    out.I64(b.FileSizeMax);
}

TFilterBounds GetBounds(TPayloadReader& in) {
    TFilterBounds b;
    b.FileTimeMin = in.I32();
    b.FileTimeMax = in.I32();
    b.FileSizeMin = in.I64();
    b.FileSizeMax = in.I64();
    return b;
}

// The common end of the decoders. They fill their fields without checking each read, and only here
// is it decided whether the value gets out: a short payload or one with bytes left over gives the
// error in its place.
template <class T> TResult<T> Finish(const TPayloadReader& in, T value, const char* what) {
    if (TStatus done = in.Done(what); !done)
        return std::move(done).Error();
    return value;
}

} // namespace

// The cast is defined for every number because the enum has a fixed underlying type. A type that
// is missing from this list is refused by DecodeFrameHeader even if the enum has it, so a new
// enumerator needs a case here. Numbers in the gaps, such as 4 or 36, give false.
bool KnownFrameType(std::uint32_t type) {
    switch (static_cast<TFrameType>(type)) {
    case TFrameType::Hello:
    case TFrameType::Error:
    case TFrameType::Ok:
    case TFrameType::Open:
    case TFrameType::Opened:
    case TFrameType::Scan:
    case TFrameType::ScanBatch:
    case TFrameType::ScanEnd:
    case TFrameType::Read:
    case TFrameType::Data:
    case TFrameType::Create:
    case TFrameType::Created:
    case TFrameType::Chunk:
    case TFrameType::Commit:
    case TFrameType::Committed:
    case TFrameType::Abort:
    case TFrameType::MakeFolder:
    case TFrameType::MoveToSave:
    case TFrameType::Saved:
    case TFrameType::SetMeta:
    case TFrameType::Stat:
    case TFrameType::Entry:
    case TFrameType::RemoveFolder:
    case TFrameType::Rename:
    case TFrameType::Remove:
    case TFrameType::Made:
    case TFrameType::Lock:
    case TFrameType::Bye:
        return true;
    }
    return false;
}

// The header's fields stand at offsets 0, 4 and 8, where DecodeFrameHeader reads them. The length
// counts the payload alone: five payload bytes make a frame of 17 bytes whose length field says 5.
std::string EncodeFrame(const TFrame& frame) {
    std::string out(kFrameHeaderSize + frame.Payload.size(), '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    PutU32(p, static_cast<std::uint32_t>(frame.Payload.size()));
    PutU32(p + 4, static_cast<std::uint32_t>(frame.Type));
    PutU32(p + 8, frame.Id);
    if (!frame.Payload.empty())
        std::memcpy(out.data() + kFrameHeaderSize, frame.Payload.data(), frame.Payload.size());
    return out;
}

// EPROTO keeps such a fault apart from a clean end of the session, which has Errno 0.
TError ProtocolError(const std::string& what) {
    return TextError("the other end of the session sent something this program cannot read (" + what + ")",
                     {}, EPROTO);
}

// The caller must have all 12 bytes at hand. The type is checked as a raw number before it becomes
// an enum, and the length before anyone waits for that many bytes. A length of exactly 16 MiB
// passes, one byte more does not.
TResult<TFrameHeader> DecodeFrameHeader(const unsigned char* bytes) {
    TFrameHeader h;
    h.Length = GetU32(bytes);
    const std::uint32_t type = GetU32(bytes + 4);
    h.Id = GetU32(bytes + 8);
    if (!KnownFrameType(type))
        return ProtocolError("unknown frame type " + std::to_string(type));
    if (h.Length > kMaxFramePayload)
        return ProtocolError("a frame of " + std::to_string(h.Length) + " bytes");
    h.Type = static_cast<TFrameType>(type);
    return h;
}

// Makes at least `want` unread bytes available from start_ on. A read may bring more than that,
// even several frames; the surplus stays in buffer_ for later calls, which then may not need the
// stream at all.
TStatus TFrameReader::Fill(std::size_t want) {
    while (buffer_.size() - start_ < want) {
        // Everything read in was consumed: starting again at the front keeps the buffer from
        // growing with the session.
        if (start_ > 0 && start_ == buffer_.size()) {
            buffer_.clear();
            start_ = 0;
        }
        char chunk[64 * 1024];
        TResult<std::size_t> got = stream_.Read(chunk, sizeof chunk);
        if (!got)
            return std::move(got).Error();
        // A read of zero bytes is the end of the stream. With nothing unread it fell between two
        // frames and is a clean end; with even one byte waiting it cut a frame off.
        if (*got == 0)
            return buffer_.size() == start_ ? TextError(kSessionEnded)
                                            : ProtocolError("the stream ended inside a frame");
        buffer_.append(chunk, *got);
    }
    return {};
}

// Looks only at what is buffered and never touches the stream. With a payload of 100 bytes it is
// true from 112 unread bytes on. A header that cannot be decoded counts as a frame, because Next
// returns its error without reading.
bool TFrameReader::HasFrame() const {
    const std::size_t have = buffer_.size() - start_;
    if (have < kFrameHeaderSize)
        return false;
    const TResult<TFrameHeader> header =
        DecodeFrameHeader(reinterpret_cast<const unsigned char*>(buffer_.data() + start_));
    return !header || have >= kFrameHeaderSize + header->Length;
}

// The header is fetched and checked first, since only it tells how much more to wait for. start_
// moves only after the whole frame is there, so both Fill calls count from the frame's first byte.
TResult<TFrame> TFrameReader::Next() {
    if (TStatus filled = Fill(kFrameHeaderSize); !filled)
        return std::move(filled).Error();
    TResult<TFrameHeader> header =
        DecodeFrameHeader(reinterpret_cast<const unsigned char*>(buffer_.data() + start_));
    if (!header)
        return std::move(header).Error();
    // The header has been seen by now, so an end of the stream is never a clean one here, and an
    // error that reads like one is turned into a protocol error.
    if (TStatus filled = Fill(kFrameHeaderSize + header->Length); !filled)
        return filled.Errno() == 0 && filled.Error().Text == kSessionEnded
                   ? ProtocolError("the stream ended inside a frame")
                   : std::move(filled).Error();
    TFrame frame;
    frame.Type = header->Type;
    frame.Id = header->Id;
    // The payload is copied out, so the frame stays valid when the buffer is cleared or shifted
    // below.
    frame.Payload.assign(buffer_, start_ + kFrameHeaderSize, header->Length);
    start_ += kFrameHeaderSize + header->Length;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > (1u << 20)) {
        // Erasing moves the unread rest to the front. Waiting until more than 1 MiB is consumed
        // spares that move for each small frame of a long run.
        buffer_.erase(0, start_);
        start_ = 0;
    }
    return frame;
}

void TPayloadWriter::U32(std::uint32_t v) {
    unsigned char b[4];
    PutU32(b, v);
    out_.append(reinterpret_cast<const char*>(b), 4);
}

// The low half goes first, which makes the eight bytes little endian as a whole:
// 0x0000000100000002 becomes 02 00 00 00 01 00 00 00.
void TPayloadWriter::U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v));
    U32(static_cast<std::uint32_t>(v >> 32));
}

// The length counts bytes, and nothing is escaped or terminated, so a string may hold NUL: "ab"
// takes six bytes, 02 00 00 00 61 62.
void TPayloadWriter::Str(std::string_view s) {
    U32(static_cast<std::uint32_t>(s.size()));
    out_.append(s);
}

// Only checks; the caller moves pos_ after it has read. pos_ never passes the end, so the
// subtraction cannot wrap, however large `n` is. Once failed_ is set, even a request for zero
// bytes is refused.
bool TPayloadReader::Take(std::size_t n) {
    if (failed_ || in_.size() - pos_ < n) {
        failed_ = true;
        return false;
    }
    return true;
}

std::uint8_t TPayloadReader::U8() {
    if (!Take(1))
        return 0;
    return static_cast<std::uint8_t>(in_[pos_++]);
}

std::uint32_t TPayloadReader::U32() {
    if (!Take(4))
        return 0;
    const std::uint32_t v = GetU32(reinterpret_cast<const unsigned char*>(in_.data() + pos_));
    pos_ += 4;
    return v;
}

std::uint64_t TPayloadReader::U64() {
    // Two statements, because the order of two calls inside one expression is not fixed. With four
    // to seven bytes left the low half is real and the high half zero, so the value counts only if
    // the reader has not failed.
    const std::uint64_t low = U32();
    const std::uint64_t high = U32();
    return low | (high << 32);
}

std::string TPayloadReader::Str() {
    const std::uint32_t n = U32();
    // The claimed length is checked before anything is copied, so a length of 4 GB in a short
    // payload allocates nothing. If the length itself was cut off, n is 0 and the failed reader
    // still refuses.
    if (!Take(n))
        return {};
    std::string s(in_.substr(pos_, n));
    pos_ += n;
    return s;
}

TStatus TPayloadReader::Done(const char* what) const {
    // Failure is tested first: a failed reader usually stands before the end as well, and "bytes
    // left over" would then name the wrong cause.
    if (failed_)
        return ProtocolError(std::string("a short ") + what);
    if (!AtEnd())
        return ProtocolError(std::string("a ") + what + " with bytes left over");
    return {};
}

std::string EncodeHello(const THello& hello) {
    TPayloadWriter out;
    out.Str(kServeMagic);
    out.U32(hello.Version);
    out.Str(hello.Program);
    return std::move(out.Bytes());
}

TResult<THello> DecodeHello(std::string_view payload) {
    TPayloadReader in(payload);
    const std::string magic = in.Str();
    THello hello;
    hello.Version = in.U32();
    hello.Program = in.Str();
    // A hello that was cut short is left to Finish, which calls it short. The version is not
    // judged here: TServeClient::Hello compares it, so that it can name both versions.
    if (!in.Failed() && magic != kServeMagic)
        return ProtocolError("a hello from another program");
    return Finish(in, std::move(hello), "hello");
}

std::string EncodeError(const TError& error) {
    TPayloadWriter out;
    out.I32(error.Errno);
    out.Str(error.Path);
    out.Str(error.Text);
    return std::move(out.Bytes());
}

// `error` is filled either way: with what the peer reported on true, with the fault of the payload
// itself on false. Callers use the result to decide whether the session can go on.
bool DecodeError(std::string_view payload, TError& error) {
    TPayloadReader in(payload);
    error.Errno = in.I32();
    error.Path = in.Str();
    error.Text = in.Str();
    if (TStatus done = in.Done("error"); !done) {
        error = done.Error();
        return false;
    }
    return true;
}

// The job's names differ by one letter: IncludeFilterr and ExcludeFilterr are the lists of
// strings, IncludeFilter and ExcludeFilter the bounds. A new filter field has to be added here, in
// ApplyTo and in both wire functions, or it is lost on the way.
TScanFilter TScanFilter::Of(const TSyncTask& job) {
    TScanFilter f;
    f.Include = job.IncludeFilterr;
    f.Exclude = job.ExcludeFilterr;
    f.ExcludeHidden = job.ExcludeHiddenFile;
    f.ExcludeSystem = job.ExcludeSystemFile;
    f.IncludeBounds = job.IncludeFilter;
    f.ExcludeBounds = job.ExcludeFilter;
    return f;
}

void TScanFilter::ApplyTo(TSyncTask& job) const {
    job.IncludeFilterr = Include;
    job.ExcludeFilterr = Exclude;
    job.ExcludeHiddenFile = ExcludeHidden;
    job.ExcludeSystemFile = ExcludeSystem;
    job.IncludeFilter = IncludeBounds;
    job.ExcludeFilter = ExcludeBounds;
}

// The fields have no tags, so DecodeScanFilter must read them in just this order. A filter with
// empty lists takes 64 bytes: two counts of 4, two flags of 4 and two bounds of 24.
std::string EncodeScanFilter(const TScanFilter& filter) {
    TPayloadWriter out;
    PutStrList(out, filter.Include);
    PutStrList(out, filter.Exclude);
    out.I32(filter.ExcludeHidden);
    out.I32(filter.ExcludeSystem);
    PutBounds(out, filter.IncludeBounds);
    PutBounds(out, filter.ExcludeBounds);
    return std::move(out.Bytes());
}

TResult<TScanFilter> DecodeScanFilter(std::string_view payload) {
    TPayloadReader in(payload);
    TScanFilter f;
    f.Include = StrList(in);
    f.Exclude = StrList(in);
    f.ExcludeHidden = in.I32();
    f.ExcludeSystem = in.I32();
    f.IncludeBounds = GetBounds(in);
    f.ExcludeBounds = GetBounds(in);
    return Finish(in, std::move(f), "scan request");
}

// A node has no length of its own: it takes 49 bytes plus its name, so "a.txt" takes 54. Nodes
// stand directly behind each other in a batch, and one misread field would shift all that follow.
void EncodeWireNode(TPayloadWriter& out, const TWireNode& node) {
    out.Str(node.Name);
    out.U8(node.IsFolder);
    out.I64(node.Size);
    out.I64(node.MtimeNs);
    out.U64(node.Stamp);
    out.U64(node.Inode);
    out.I32(node.Time);
    out.U32(node.Attr);
    out.U32(node.Children);
}

// Checks nothing itself. The caller must ask Failed() after each node and judge the values, as
// TServeClient::Scan does, before it uses them.
TWireNode DecodeWireNode(TPayloadReader& in) {
    TWireNode node;
    node.Name = in.Str();
    node.IsFolder = in.U8();
    node.Size = in.I64();
    node.MtimeNs = in.I64();
    node.Stamp = in.U64();
    node.Inode = in.U64();
    node.Time = in.I32();
    node.Attr = in.U32();
    node.Children = in.U32();
    return node;
}

std::string EncodeScanEnd(const std::vector<TWireUnreadable>& folders) {
    TPayloadWriter out;
    out.U32(static_cast<std::uint32_t>(folders.size()));
    for (const TWireUnreadable& f : folders) {
        out.Str(f.Relative);
        out.I32(f.Errno);
    }
    return std::move(out.Bytes());
}

TResult<std::vector<TWireUnreadable>> DecodeScanEnd(std::string_view payload) {
    TPayloadReader in(payload);
    const std::uint32_t count = in.U32();
    std::vector<TWireUnreadable> folders;
    // As in StrList, a failed read ends the loop, whatever count was claimed.
    for (std::uint32_t i = 0; i < count && !in.Failed(); ++i) {
        TWireUnreadable f;
        f.Relative = in.Str();
        f.Errno = in.I32();
        folders.push_back(std::move(f));
    }
    return Finish(in, std::move(folders), "scan end");
}

// Always 24 bytes, placed inside several messages (read, commit, entry and more), so a change here
// changes the layout of all of them.
void EncodeIdentity(TPayloadWriter& out, const TFileIdentity& identity) {
    out.I64(identity.Size);
    out.I64(identity.MtimeNs);
    out.U64(identity.Stamp);
}

TFileIdentity DecodeIdentity(TPayloadReader& in) {
    TFileIdentity identity;
    identity.Size = in.I64();
    identity.MtimeNs = in.I64();
    identity.Stamp = in.U64();
    return identity;
}

std::string EncodeRead(const TReadRequest& request) {
    TPayloadWriter out;
    out.Str(request.Path);
    out.U64(request.Offset);
    out.U32(request.Length);
    EncodeIdentity(out, request.Expected);
    return std::move(out.Bytes());
}

TResult<TReadRequest> DecodeRead(std::string_view payload) {
    TPayloadReader in(payload);
    TReadRequest r;
    r.Path = in.Str();
    r.Offset = in.U64();
    r.Length = in.U32();
    r.Expected = DecodeIdentity(in);
    return Finish(in, std::move(r), "read request");
}

// TServeClient::Write writes these same fields by hand to avoid copying the bytes; a change of
// order or width has to be made there too.
std::string EncodeChunk(const TChunk& chunk) {
    TPayloadWriter out;
    out.U32(chunk.Handle);
    out.U64(chunk.Offset);
    out.Str(chunk.Bytes);
    return std::move(out.Bytes());
}

TResult<TChunk> DecodeChunk(std::string_view payload) {
    TPayloadReader in(payload);
    TChunk c;
    c.Handle = in.U32();
    c.Offset = in.U64();
    c.Bytes = in.Str();
    return Finish(in, std::move(c), "write request");
}

std::string EncodeCommit(const TCommitRequest& request) {
    TPayloadWriter out;
    out.U32(request.Handle);
    out.U8(static_cast<std::uint8_t>(request.Expect));
    EncodeIdentity(out, request.Destination);
    // The time and the mode are written even when their flags are off, which keeps the message's
    // length fixed.
    out.U8(request.SetTime ? 1 : 0);
    out.I64(request.MtimeNs);
    out.U8(request.SetMode ? 1 : 0);
    out.U32(request.Mode);
    return std::move(out.Bytes());
}

TResult<TCommitRequest> DecodeCommit(std::string_view payload) {
    TPayloadReader in(payload);
    TCommitRequest r;
    r.Handle = in.U32();
    const std::uint8_t expect = in.U8();
    r.Destination = DecodeIdentity(in);
    r.SetTime = in.U8() != 0;
    r.MtimeNs = in.I64();
    r.SetMode = in.U8() != 0;
    r.Mode = in.U32();
    // The raw byte becomes a TExpect only after this check, which relies on Identity being the
    // highest value. A truncated payload gives 0 here, passes, and is refused by Finish.
    if (expect > static_cast<std::uint8_t>(TExpect::Identity))
        return ProtocolError("a commit with an unknown expectation");
    r.Expect = static_cast<TExpect>(expect);
    return Finish(in, std::move(r), "commit request");
}

std::string EncodeSetMeta(const TSetMeta& request) {
    TPayloadWriter out;
    out.Str(request.Path);
    out.U8(request.SetTime ? 1 : 0);
    out.I64(request.MtimeNs);
    out.U8(request.SetMode ? 1 : 0);
    out.U32(request.Mode);
    return std::move(out.Bytes());
}

TResult<TSetMeta> DecodeSetMeta(std::string_view payload) {
    TPayloadReader in(payload);
    TSetMeta r;
    r.Path = in.Str();
    r.SetTime = in.U8() != 0;
    r.MtimeNs = in.I64();
    r.SetMode = in.U8() != 0;
    r.Mode = in.U32();
    return Finish(in, std::move(r), "set request");
}

std::string EncodeEntry(const TFarEntry& entry) {
    TPayloadWriter out;
    out.U8(entry.IsFolder ? 1 : 0);
    out.U8(entry.IsLink ? 1 : 0);
    out.U32(entry.Mode);
    EncodeIdentity(out, entry.Identity);
    out.U64(entry.Inode);
    return std::move(out.Bytes());
}

TResult<TFarEntry> DecodeEntry(std::string_view payload) {
    TPayloadReader in(payload);
    TFarEntry e;
    // The two bytes are kept raw so that values other than 0 and 1 can be told from true and
    // refused. An entry that claims to be both a folder and a link is refused as well.
    const std::uint8_t folder = in.U8();
    const std::uint8_t link = in.U8();
    e.IsFolder = folder != 0;
    e.IsLink = link != 0;
    e.Mode = in.U32();
    e.Identity = DecodeIdentity(in);
    e.Inode = in.U64();
    if (!in.Failed() && (folder > 1 || link > 1 || (e.IsFolder && e.IsLink)))
        return ProtocolError("a malformed entry");
    return Finish(in, std::move(e), "entry reply");
}

// Cuts the path at its slashes and judges each part whole: "a/b" and "..a/b" pass, while "a//b"
// and "a/" have an empty part and "a/../b" a part that leads upwards. NUL is refused because it
// would end the path early in a system call.
bool IsPlainRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

} // namespace velmora
