// SPDX-License-Identifier: GPL-3.0-or-later
// The framed protocol that `velmora-cli serve --stdio` and its client speak: frames, payloads, messages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/UResult.h"
#include "engine/UFarFolder.h"
#include "engine/UFileIdentity.h"
#include "jobs/UTSyncTask.h"
#include "remote/UByteStream.h"

namespace velmora {

// The protocol's version; both ends say theirs in the hello and a different one ends the session.
inline constexpr std::uint32_t kServeProtocolVersion = 4;
// The first bytes of every hello payload, so that a stray program on the far end is told apart.
inline constexpr std::string_view kServeMagic = "velmora-serve";
// A frame header: payload length (u32), type (u32), request id (u32), little endian.
inline constexpr std::size_t kFrameHeaderSize = 12;
// The largest payload either end accepts: a bigger length is a malformed or hostile peer, never
// something to allocate.
inline constexpr std::uint32_t kMaxFramePayload = 16u << 20;
// The largest chunk of file bytes a read or a write carries.
inline constexpr std::uint32_t kMaxDataChunk = 1u << 20;

enum class TFrameType : std::uint32_t {
    Hello = 1,         // both ways: magic, protocol version, program version
    Error = 2,         // reply: errno, path, text
    Ok = 3,            // reply: done, nothing to say
    Open = 10,         // the session's root (absolute path on the far machine) -> Opened
    Opened = 11,       // reply: the root's folder prefix
    Scan = 12,         // the job's filter -> ScanBatch..., ScanEnd
    ScanBatch = 13,    // reply: scan nodes in tree order
    ScanEnd = 14,      // reply: the folders that could not be read
    Read = 20,         // path, offset, length, expected identity -> Data
    Data = 21,         // reply: bytes (fewer than asked only at the end of the file)
    Create = 30,       // handle (the client's pick), destination path -> Created (a temporary file beside it)
    Created = 31,      // reply: handle, temporary name
    Chunk = 32,        // handle, offset, bytes -> Ok
    Commit = 33,       // handle, expectation of the destination, time, mode -> Committed
    Committed = 34,    // reply: the new file's identity and inode
    Abort = 35,        // handle -> Ok (the temporary file removed)
    MakeFolder = 40,   // path, mode -> Made (a folder already there is fine)
    MoveToSave = 41,   // path, expected identity -> Saved
    Saved = 42,        // reply: where it went, below the root
    SetMeta = 43,      // path, what to set, time, mode -> Ok
    Stat = 44,         // path -> Entry (a final link not followed)
    Entry = 45,        // reply: folder, link, mode, identity, inode
    RemoveFolder = 46, // path -> Ok (only while empty)
    Rename = 47,       // from, to, expected identity -> Ok (never replacing)
    Remove = 48,       // path, expected identity -> Ok (a file, never a folder)
    Made = 49,         // reply: how many of the last parts of the path were missing and made
    Lock = 50,         // the root's flock for the session -> Ok
    Bye = 60,          // end of the session -> Ok
};

// Whether `type` is one this version knows.
bool KnownFrameType(std::uint32_t type);

struct TFrame {
    TFrameType Type = TFrameType::Ok;
    std::uint32_t Id = 0; // the request's id; its replies carry the same
    std::string Payload;
};

// The bytes of one frame on the wire.
std::string EncodeFrame(const TFrame& frame);

// A frame's header read from its kFrameHeaderSize bytes: refused when the type is unknown or the
// length beyond kMaxFramePayload.
struct TFrameHeader {
    std::uint32_t Length = 0;
    TFrameType Type = TFrameType::Ok;
    std::uint32_t Id = 0;
};
TResult<TFrameHeader> DecodeFrameHeader(const unsigned char* bytes);

// Reads whole frames from a stream. Any failure (the stream ended inside a frame, a bad header)
// is final: the session is over.
class TFrameReader {
public:
    explicit TFrameReader(IByteStream& stream) : stream_(stream) {}
    // The next frame; an error with Errno 0 and text "the far side ended the session" when the
    // stream ended cleanly between frames.
    TResult<TFrame> Next();
    // A whole frame is already read in (or a header that Next will refuse): Next will not wait.
    bool HasFrame() const;

private:
    TStatus Fill(std::size_t want);

    IByteStream& stream_;
    std::string buffer_;
    std::size_t start_ = 0;
};

// The text of the error the reader gives when the stream ended between two frames.
inline constexpr const char* kSessionEnded = "the far side ended the session";

// Little-endian writer of a payload.
class TPayloadWriter {
public:
    void U8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void U32(std::uint32_t v);
    void U64(std::uint64_t v);
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void I64(std::int64_t v) { U64(static_cast<std::uint64_t>(v)); }
    void Str(std::string_view s); // u32 length, bytes
    std::string& Bytes() { return out_; }
    std::size_t Size() const { return out_.size(); }

private:
    std::string out_;
};

// Reader of a payload: every read is bounded; past the end it fails and stays failed, giving
// zeros, so that a caller checks once at the end (Done).
class TPayloadReader {
public:
    explicit TPayloadReader(std::string_view in) : in_(in) {}
    std::uint8_t U8();
    std::uint32_t U32();
    std::uint64_t U64();
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    std::int64_t I64() { return static_cast<std::int64_t>(U64()); }
    std::string Str();
    bool Failed() const { return failed_; }
    bool AtEnd() const { return pos_ == in_.size(); }
    // Success when everything was read and nothing is left over; else a protocol error naming `what`.
    TStatus Done(const char* what) const;

private:
    bool Take(std::size_t n);

    std::string_view in_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

// A protocol fault: the session cannot go on.
TError ProtocolError(const std::string& what);

// --- messages

struct THello {
    std::uint32_t Version = kServeProtocolVersion;
    std::string Program; // the program's version
};
std::string EncodeHello(const THello& hello);
TResult<THello> DecodeHello(std::string_view payload);

std::string EncodeError(const TError& error);
// The error an error frame carries; false (and `error` the protocol fault) when malformed.
bool DecodeError(std::string_view payload, TError& error);

// The job's scan filter: the fields TBeenTortured reads.
struct TScanFilter {
    std::vector<std::string> Include;
    std::vector<std::string> Exclude;
    std::int32_t ExcludeHidden = 0;
    std::int32_t ExcludeSystem = 0;
    TFilterBounds IncludeBounds;
    TFilterBounds ExcludeBounds;

    static TScanFilter Of(const TSyncTask& job);
    // Sets the job's filter fields to these.
    void ApplyTo(TSyncTask& job) const;
    bool operator==(const TScanFilter&) const = default;
};
std::string EncodeScanFilter(const TScanFilter& filter);
TResult<TScanFilter> DecodeScanFilter(std::string_view payload);

// One scan node on the wire, in tree order (a folder, then its children, each folder's children
// after it): what the engine's scan node holds, and how many children follow.
struct TWireNode {
    std::string Name;
    std::uint8_t IsFolder = 0;
    std::int64_t Size = 0;
    std::int64_t MtimeNs = 0;
    std::uint64_t Stamp = 0;
    std::uint64_t Inode = 0;
    std::int32_t Time = 0;
    std::uint32_t Attr = 0;
    std::uint32_t Children = 0;
};
void EncodeWireNode(TPayloadWriter& out, const TWireNode& node);
TWireNode DecodeWireNode(TPayloadReader& in);

// A folder the far scan could not read: its path below the root and the errno value.
struct TWireUnreadable {
    std::string Relative;
    std::int32_t Errno = 0;
};
std::string EncodeScanEnd(const std::vector<TWireUnreadable>& folders);
TResult<std::vector<TWireUnreadable>> DecodeScanEnd(std::string_view payload);

void EncodeIdentity(TPayloadWriter& out, const TFileIdentity& identity);
TFileIdentity DecodeIdentity(TPayloadReader& in);

struct TReadRequest {
    std::string Path; // below the root
    std::uint64_t Offset = 0;
    std::uint32_t Length = 0;
    TFileIdentity Expected; // not known: no check
};
std::string EncodeRead(const TReadRequest& request);
TResult<TReadRequest> DecodeRead(std::string_view payload);

struct TChunk {
    std::uint32_t Handle = 0;
    std::uint64_t Offset = 0;
    std::string Bytes;
};
std::string EncodeChunk(const TChunk& chunk);
TResult<TChunk> DecodeChunk(std::string_view payload);

std::string EncodeCommit(const TCommitRequest& request);
TResult<TCommitRequest> DecodeCommit(std::string_view payload);

std::string EncodeSetMeta(const TSetMeta& request);
TResult<TSetMeta> DecodeSetMeta(std::string_view payload);

std::string EncodeEntry(const TFarEntry& entry);
TResult<TFarEntry> DecodeEntry(std::string_view payload);

// Whether `path` is a path below a root the server may take: not empty, not absolute, no empty,
// "." or ".." part, no NUL. Links on the way are the walk's to refuse.
bool IsPlainRelativePath(std::string_view path);

} // namespace velmora
