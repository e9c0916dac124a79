// SPDX-License-Identifier: GPL-3.0-or-later
// The serve protocol alone: frames and messages round trip; malformed input is refused, never trusted.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/UFileOps.h"
#include "remote/URemoteProtocol.h"
#include "remote/UServeClient.h"
#include "remote/UServeServer.h"
#include "tests/remote/ServeFixture.h"

namespace velmora {
namespace {

using test::TMemoryStream;

// Tests the protocol layer by layer with no child process: frames, the encoding of each message,
// the path check, then the real server and client over byte strings in memory. Header writes the
// twelve header bytes with any numbers, for frames whose length or type is wrong. Serve feeds the
// server a whole script of requests and collects its replies. The client test works the other way
// round: the replies are written in advance, so their ids must match the order of the client's
// calls. TPiecedStream also notes when replies are written, to check that the server never waits
// for input while it holds one back.
std::string Header(std::uint32_t length, std::uint32_t type, std::uint32_t id) {
    TPayloadWriter w;
    w.U32(length);
    w.U32(type);
    w.U32(id);
    return w.Bytes();
}

TEST(ServeProtocol, FrameIsLittleEndianLengthTypeIdThenPayload) {
    const std::string bytes = EncodeFrame({TFrameType::Read, 0x01020304, "abc"});
    // Length 3, type 20 (0x14), then the id with its lowest byte first: 12 header bytes and 3 of
    // payload make 15. The size is given because the text contains zero bytes. The literal is
    // split because the letters abc would otherwise be read as more hex digits of the last escape.
    const std::string expected("\x03\x00\x00\x00\x14\x00\x00\x00\x04\x03\x02\x01"
                               "abc",
                               15);
    EXPECT_EQ(bytes, expected);
}

TEST(ServeProtocol, ReaderTakesFramesCutAnywhere) {
    std::string wire;
    for (std::uint32_t id = 1; id <= 3; ++id)
        wire += EncodeFrame({TFrameType::Data, id, std::string(id * 1000, static_cast<char>('a' + id))});
    // A frame without payload is complete as soon as its header is, so the reader must not wait
    // for more bytes.
    wire += EncodeFrame({TFrameType::Ok, 4, ""});
    // Pieces of 1 and 5 bytes cut the header itself, 12 ends exactly after it and 13 takes one
    // byte of payload along. A piece of 4096 has room for the first two frames (1012 and 2012
    // bytes) and the start of the third, so bytes read beyond one frame must be kept for the next.
    for (std::size_t piece : {1u, 5u, 12u, 13u, 4096u}) {
        TMemoryStream stream(wire, piece);
        TFrameReader reader(stream);
        for (std::uint32_t id = 1; id <= 3; ++id) {
            TResult<TFrame> frame = reader.Next();
            ASSERT_TRUE(frame) << piece;
            EXPECT_EQ(frame->Id, id);
            EXPECT_EQ(frame->Payload, std::string(id * 1000, static_cast<char>('a' + id)));
        }
        TResult<TFrame> last = reader.Next();
        ASSERT_TRUE(last);
        EXPECT_EQ(last->Type, TFrameType::Ok);
        // The end of the stream between two frames is an error result too, and its text tells it
        // from a broken frame.
        TResult<TFrame> end = reader.Next();
        ASSERT_FALSE(end);
        EXPECT_EQ(end.Error().Text, kSessionEnded);
    }
}

TEST(ServeProtocol, MalformedStreamsEndTheSessionWithAnError) {
    struct TCase {
        const char* name;
        std::string wire;
    };
    // Here the header and what follows it disagree, or the header alone is wrong: Header(10, 21,
    // 1) promises ten bytes and three come. The limit case is just one byte over kMaxFramePayload.
    const TCase cases[] = {
        {"a short header", std::string("\x03\x00\x00", 3)},
        {"a short payload", Header(10, 21, 1) + "abc"},
        {"an unknown type", Header(0, 99, 1)},
        {"type zero", Header(0, 0, 1)},
        {"a length beyond the limit", Header(kMaxFramePayload + 1, 21, 1)},
        {"a length of 4 GiB", Header(0xFFFFFFFFu, 21, 1)},
    };
    for (const TCase& c : cases) {
        TMemoryStream stream(c.wire);
        TFrameReader reader(stream);
        TResult<TFrame> frame = reader.Next();
        ASSERT_FALSE(frame) << c.name;
        EXPECT_EQ(frame.Errno(), EPROTO) << c.name;
        EXPECT_FALSE(frame.Error().Message().empty()) << c.name;
    }
}

// Every message decodes what it encoded, and refuses each of its own shortened forms and a form
// with a byte too many.
TEST(ServeProtocol, MessagesRoundTripAndRefuseTruncation) {
    TScanFilter filter;
    filter.Include = {"*.txt", "sub/*.c"};
    filter.Exclude = {"~"};
    filter.ExcludeHidden = 1;
    filter.IncludeBounds.FileSizeMax = 1 << 20;
    filter.ExcludeBounds.FileTimeMin = 12345;
    // Size 12, a negative time and a stamp, all different, so that swapped fields or a lost sign
    // show in the cases below that check them.
    const TFileIdentity identity{12, -5, 0xABCDEF};
    struct TCase {
        const char* name;
        std::string payload;
        std::function<bool(std::string_view)> decodes; // and gives the values encoded
    };
    const TCase cases[] = {
        {"hello", EncodeHello({7, "1.2.3"}),
         [](std::string_view p) {
             auto h = DecodeHello(p);
             return h && h->Version == 7 && h->Program == "1.2.3";
         }},
        {"error", EncodeError(TextError("no", "a/b", EACCES)),
         [](std::string_view p) {
             // DecodeError fills an argument and returns a bool, unlike the other decoders,
             // because the value it decodes is itself an error.
             TError e;
             return DecodeError(p, e) && e.Errno == EACCES && e.Path == "a/b" && e.Text == "no";
         }},
        {"scan filter", EncodeScanFilter(filter),
         [&](std::string_view p) {
             auto f = DecodeScanFilter(p);
             return f && *f == filter;
         }},
        {"scan end", EncodeScanEnd({{"a/b", EACCES}, {"", ENOENT}}),
         [](std::string_view p) {
             auto f = DecodeScanEnd(p);
             return f && f->size() == 2 && (*f)[0].Relative == "a/b" && (*f)[1].Errno == ENOENT;
         }},
        {"read", EncodeRead({"x/y", 1ull << 40, 4096, identity}),
         [&](std::string_view p) {
             auto r = DecodeRead(p);
             // The offset needs more than 32 bits: 1 << 40 cut to 32 bits would come back as 0.
             return r && r->Path == "x/y" && r->Offset == 1ull << 40 && r->Length == 4096 &&
                    r->Expected.Stamp == identity.Stamp && r->Expected.MtimeNs == -5;
         }},
        {"chunk", EncodeChunk({3, 9, std::string("\0\1\2", 3)}),
         [](std::string_view p) {
             // The bytes are binary and begin with a zero, so they must travel by length; a C
             // string would end before the first one.
             auto c = DecodeChunk(p);
             return c && c->Handle == 3 && c->Offset == 9 && c->Bytes == std::string("\0\1\2", 3);
         }},
        {"commit", EncodeCommit({5, TExpect::Identity, identity, true, -1, true, 0755}),
         [&](std::string_view p) {
             // The flags SetTime and SetMode say whether a value is given, so a time of -1 is an
             // ordinary value and not a mark for none.
             auto c = DecodeCommit(p);
             return c && c->Handle == 5 && c->Expect == TExpect::Identity && c->Destination.Size == 12 &&
                    c->SetTime && c->MtimeNs == -1 && c->SetMode && c->Mode == 0755;
         }},
        {"set", EncodeSetMeta({"f", true, 42, false, 0}),
         [](std::string_view p) {
             auto s = DecodeSetMeta(p);
             return s && s->Path == "f" && s->SetTime && s->MtimeNs == 42 && !s->SetMode;
         }},
        {"entry", EncodeEntry({false, true, 0644, identity, 77}),
         [&](std::string_view p) {
             auto e = DecodeEntry(p);
             return e && !e->IsFolder && e->IsLink && e->Mode == 0644 &&
                    e->Identity.Stamp == identity.Stamp && e->Inode == 77;
         }},
    };
    for (const TCase& c : cases) {
        EXPECT_TRUE(c.decodes(c.payload)) << c.name;
        // Takes every proper prefix, from the empty payload to one byte short. Together with the
        // added byte below, this asks of a decoder that it uses up its payload exactly.
        for (std::size_t n = 0; n < c.payload.size(); ++n)
            EXPECT_FALSE(c.decodes(std::string_view(c.payload).substr(0, n))) << c.name << " cut at " << n;
        EXPECT_FALSE(c.decodes(c.payload + "x")) << c.name << " with a byte too many";
    }
}

TEST(ServeProtocol, HostileCountsAndValuesAreRefused) {
    // A list claiming four billion strings in a few bytes: refused, without reserving for them.
    TPayloadWriter list;
    list.U32(0xFFFFFFFFu);
    EXPECT_FALSE(DecodeScanFilter(list.Bytes()));
    TPayloadWriter end;
    end.U32(0xFFFFFFFFu);
    EXPECT_FALSE(DecodeScanEnd(end.Bytes()));
    // A string longer than what is left.
    TPayloadWriter str;
    // Claims 1000 bytes where five follow.
    str.U32(1000);
    str.Bytes() += "short";
    TPayloadReader in(str.Bytes());
    // An empty string is also a valid value, so only Failed tells a refused read from a real one.
    // Callers have to ask it before they use what they read.
    EXPECT_EQ(in.Str(), "");
    EXPECT_TRUE(in.Failed());
    // Another program's hello; an unknown commit expectation.
    TPayloadWriter hello;
    hello.Str("ssh-banner");
    hello.U32(1);
    hello.Str("x");
    EXPECT_FALSE(DecodeHello(hello.Bytes()));
    std::string commit = EncodeCommit({1, TExpect::Absent, {}, false, 0, false, 0});
    // The expectation is the byte after the four of the handle. The rest of the message stays
    // valid, so the refusal can only come from the value 7.
    commit[4] = 7;
    EXPECT_FALSE(DecodeCommit(commit));
}

// The path is judged by its components and not by where it would lead: "a/.." stays within the
// root and is still refused, while "..a/b.." passes because dots are only a part of its names.
// Empty components are refused as well, which covers a leading, a doubled and a trailing slash.
TEST(ServeProtocol, PathsBelowTheRoot) {
    const struct {
        const char* path;
        bool plain;
    } cases[] = {
        {"a", true},     {"a/b.txt", true},    {"..a/b..", true}, {"", false},    {"/etc/passwd", false},
        {"../x", false}, {"a/../../x", false}, {"a/..", false},   {"./a", false}, {"a//b", false},
        {"a/", false},   {".", false},         {"a/./b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPlainRelativePath(c.path), c.plain) << c.path;
    // A system call that takes a C string would stop at the zero and see only "a". The explicit
    // size 3 keeps the zero in the test string.
    EXPECT_FALSE(IsPlainRelativePath(std::string("a\0b", 3)));
}

// The server over a stream in memory: what it answers to a broken or hostile client.
TStatus Serve(const std::string& wire, std::vector<TFrame>& replies) {
    TMemoryStream stream(wire);
    TServeServer server(stream, RealFileOps(), "test");
    TStatus served = server.Run();
    TMemoryStream back(stream.Written());
    TFrameReader reader(back);
    // Next gives an error at the end of the bytes, which ends the loop. A reply that is not a
    // valid frame would end it too and leave the list short, so the callers check the count.
    for (TResult<TFrame> f = reader.Next(); f; f = reader.Next())
        replies.push_back(std::move(f).Value());
    return served;
}

TEST(ServeServerProtocol, MalformedRequestsEndTheSessionWithAnErrorFrame) {
    // A valid hello put before a request gets it past the version check, so what is refused is the
    // request itself. Those cases expect two replies, the hello's answer and the error; a case
    // that fails at the hello expects one.
    const std::string hello = EncodeFrame({TFrameType::Hello, 1, EncodeHello({kServeProtocolVersion, "c"})});
    struct TCase {
        const char* name;
        std::string wire;
        std::size_t replies; // the hello's answer, where there was one, and the closing error
    };
    const TCase cases[] = {
        {"a request before the hello", EncodeFrame({TFrameType::Open, 1, "x"}), 1},
        {"another protocol version", EncodeFrame({TFrameType::Hello, 1, EncodeHello({99, "c"})}), 1},
        {"an unknown frame", hello + Header(0, 77, 2), 2},
        {"a frame cut short", hello + Header(100, 12, 2) + "abc", 2},
        {"a short scan request", hello + EncodeFrame({TFrameType::Scan, 2, "ab"}), 2},
        {"a reply sent as a request", hello + EncodeFrame({TFrameType::Data, 2, ""}), 2},
    };
    for (const TCase& c : cases) {
        std::vector<TFrame> replies;
        EXPECT_FALSE(Serve(c.wire, replies)) << c.name;
        // Has to stop the test on a mismatch, since back() below must not be called on an empty
        // list.
        ASSERT_EQ(replies.size(), c.replies) << c.name;
        EXPECT_EQ(replies.back().Type, TFrameType::Error) << c.name;
        TError error;
        EXPECT_TRUE(DecodeError(replies.back().Payload, error)) << c.name;
        EXPECT_NE(error.Errno, 0) << c.name;
    }
}

TEST(ServeServerProtocol, AFailedRequestIsAnsweredAndTheSessionGoesOn) {
    TPayloadWriter open;
    // The path is encoded as a proper string, so the request decodes and is refused for what it
    // says. That is why the session goes on, where a payload that does not decode would end it.
    open.Str("relative/root");
    const std::string wire = EncodeFrame({TFrameType::Hello, 1, EncodeHello({kServeProtocolVersion, "c"})}) +
                             EncodeFrame({TFrameType::Read, 2, EncodeRead({"x", 0, 10, {}})}) +
                             EncodeFrame({TFrameType::Open, 3, open.Bytes()}) +
                             EncodeFrame({TFrameType::Bye, 4, ""});
    std::vector<TFrame> replies;
    EXPECT_TRUE(Serve(wire, replies));
    // Four requests, four replies in the same order. The id of each reply names its request, as
    // the checks for 2 and 4 show.
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[0].Type, TFrameType::Hello);
    EXPECT_EQ(replies[1].Type, TFrameType::Error); // no root yet
    EXPECT_EQ(replies[1].Id, 2u);
    EXPECT_EQ(replies[2].Type, TFrameType::Error); // not absolute
    EXPECT_EQ(replies[3].Type, TFrameType::Ok);
    EXPECT_EQ(replies[3].Id, 4u);
}

// The requests arrive in the given pieces; at each read, how many replies were written before it.
class TPiecedStream : public IByteStream {
public:
    explicit TPiecedStream(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
    TResult<std::size_t> Read(void* buffer, std::size_t size) override {
        // Counted before anything is handed over, so entry i tells how many replies were out when
        // the server came for piece i.
        repliesAtRead_.push_back(Frames(written_));
        // Zero bytes without an error mean the end of the stream.
        if (next_ == pieces_.size())
            return std::size_t{0};
        const std::string& piece = pieces_[next_++];
        // A piece is handed over whole, so that one read stands for one arrival from the client.
        // It therefore has to fit into the buffer the server offers.
        EXPECT_LE(piece.size(), size);
        std::memcpy(buffer, piece.data(), piece.size());
        return piece.size();
    }
    TStatus WriteAll(const void* buffer, std::size_t size) override {
        written_.append(static_cast<const char*>(buffer), size);
        ++writes_;
        return {};
    }
    void Close() override {}
    // Parses the bytes from their start, so only complete frames count; a reply written in part
    // would not be seen as sent.
    static std::size_t Frames(const std::string& bytes) {
        TMemoryStream in(bytes);
        TFrameReader reader(in);
        std::size_t n = 0;
        while (reader.Next())
            ++n;
        return n;
    }
    std::vector<std::size_t> repliesAtRead_;
    // Counts the calls of WriteAll, not the frames: several replies joined into one call count as
    // one.
    std::size_t writes_ = 0;
    std::string written_;

private:
    std::vector<std::string> pieces_;
    std::size_t next_ = 0;
};

TEST(ServeServerProtocol, RepliesWaitOnlyWhileTheNextRequestIsAlreadyHere) {
    std::vector<std::string> requests{
        EncodeFrame({TFrameType::Hello, 1, EncodeHello({kServeProtocolVersion, "c"})})};
    for (std::uint32_t id = 2; id <= 5; ++id) // refused (no root yet), each answered all the same
        requests.push_back(EncodeFrame({TFrameType::Read, id, EncodeRead({"x", 0, 10, {}})}));
    requests.push_back(EncodeFrame({TFrameType::Bye, 6, ""}));

    // All at once: the replies go out together, in one write.
    std::string all;
    // Six requests in one piece: the hello, four reads and the bye. After the first read the
    // server has all of them in hand and no reason to send before the last is answered.
    for (const std::string& r : requests)
        all += r;
    TPiecedStream together({all});
    TServeServer first(together, RealFileOps(), "test");
    EXPECT_TRUE(first.Run());
    EXPECT_EQ(TPiecedStream::Frames(together.written_), requests.size());
    EXPECT_EQ(together.writes_, 1u);

    // One request at a time (a client waiting for each reply): each is answered before the server
    // waits for the next, or both ends would wait for ever.
    TPiecedStream apart(requests);
    TServeServer second(apart, RealFileOps(), "test");
    EXPECT_TRUE(second.Run());
    // Six requests take six reads. There is no seventh, since the server stops at the bye and does
    // not wait for the stream to end.
    ASSERT_EQ(apart.repliesAtRead_.size(), requests.size());
    // Read i fetches request i, so exactly i replies must be out by then: none at read 0, five at
    // read 5. The answer to the bye comes after the last read and is counted below.
    for (std::size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(apart.repliesAtRead_[i], i) << "read " << i;
    EXPECT_EQ(TPiecedStream::Frames(apart.written_), requests.size());
}

// The client against a scripted far side: what a broken or hostile scan reply does.
TWireNode Node(const char* name, std::uint8_t folder, std::uint32_t children) {
    TWireNode n;
    n.Name = name;
    n.IsFolder = folder;
    n.Children = children;
    return n;
}

// Writes the nodes one after another without a count, so a batch ends where its frame ends. The
// place of a node in the tree follows only from the order and from the child counts of the nodes
// before it.
std::string Batch(std::uint32_t id, const std::vector<TWireNode>& nodes) {
    TPayloadWriter w;
    for (const TWireNode& n : nodes)
        EncodeWireNode(w, n);
    return EncodeFrame({TFrameType::ScanBatch, id, w.Bytes()});
}

TEST(ServeClientProtocol, ScanRepliesThatAreNotATreeBelowTheRootAreRefused) {
    // The client numbers its requests from 1: hello, open, scan. The replies written here must
    // carry 1, 2 and 3, or they would be refused as answers to another request.
    TPayloadWriter opened;
    opened.Str("/far/root/");
    const std::string start =
        EncodeFrame({TFrameType::Hello, 1, EncodeHello({kServeProtocolVersion, "far"})}) +
        EncodeFrame({TFrameType::Opened, 2, opened.Bytes()});
    const std::string end = EncodeFrame({TFrameType::ScanEnd, 3, EncodeScanEnd({})});
    // Promises one child, so in the cases that use it the next node belongs directly below the
    // root.
    const TWireNode root = Node("", 1, 1);
    struct TCase {
        const char* name;
        std::string replies;
        bool ok;
    };
    // A chain of 5001 folders, each promising one child. Written out, "d/" repeated 5000 times is
    // a path of 10,000 characters below the root.
    std::vector<TWireNode> deep{Node("", 1, 1)};
    for (int i = 0; i < 5000; ++i)
        deep.push_back(Node("d", 1, 1));
    // Nodes come parent first, each followed by its whole subtree. In the plain tree the root
    // expects 2 and "a" expects 1, so "x" goes into "a", which is then full, and "b" goes to the
    // root. The second case cuts the same tree between "a" and "x", so the place reached must be
    // kept from batch to batch. With a root that expects 1, "a" fills the tree and a further "b"
    // is one too many; with one that expects 2, an end after "a" comes too early.
    const TCase cases[] = {
        {"a plain tree", Batch(3, {Node("", 1, 2), Node("a", 1, 1), Node("x", 0, 0), Node("b", 0, 0)}) + end,
         true},
        {"nodes over two batches",
         Batch(3, {Node("", 1, 2), Node("a", 1, 1)}) + Batch(3, {Node("x", 0, 0), Node("b", 0, 0)}) + end,
         true},
        {"a name with a slash", Batch(3, {root, Node("../etc", 0, 0)}) + end, false},
        {"the name ..", Batch(3, {root, Node("..", 1, 0)}) + end, false},
        {"an empty name", Batch(3, {root, Node("", 0, 0)}) + end, false},
        {"a file with children", Batch(3, {root, Node("f", 0, 3)}) + end, false},
        {"a folder flag of 2", Batch(3, {root, Node("f", 2, 0)}) + end, false},
        {"more nodes than the tree holds", Batch(3, {root, Node("a", 0, 0), Node("b", 0, 0)}) + end, false},
        {"the end inside the tree", Batch(3, {Node("", 1, 2), Node("a", 0, 0)}) + end, false},
        {"the end before any node", end, false},
        {"a node cut short",
         Batch(3, {root}) +
             EncodeFrame({TFrameType::ScanBatch, 3,
                          std::string("\x05\0\0\0"
                                      "ab",
                                      6)}) +
             end,
         false},
        {"a reply to another request", Batch(9, {root, Node("a", 0, 0)}) + end, false},
        {"an unreadable folder outside the root",
         Batch(3, {Node("", 1, 0)}) + EncodeFrame({TFrameType::ScanEnd, 3, EncodeScanEnd({{"../x", 13}})}),
         false},
        {"a tree deeper than any path", Batch(3, deep), false},
        {"the stream ending mid-scan", Batch(3, {Node("", 1, 2), Node("a", 0, 0)}), false},
    };
    for (const TCase& c : cases) {
        // Each case needs a new stream and client, because a refused reply leaves the client
        // broken.
        TMemoryStream stream(start + c.replies);
        TServeClient client(stream);
        ASSERT_TRUE(client.Hello("near")) << c.name;
        // The answers to hello and open are good in every case, and the test stops if one is not
        // taken, so a failure below belongs to the scan.
        ASSERT_TRUE(client.Open("/far/root")) << c.name;
        TFileAttri tree;
        TStatus scanned = client.Scan({}, tree);
        EXPECT_EQ(scanned.Ok(), c.ok) << c.name;
        if (c.ok) {
            ASSERT_EQ(tree.Children.size(), 2u);
            // The root takes the name from the server's answer, with the slash at its end, and not
            // the path passed to Open. The full paths below are built on it.
            EXPECT_EQ(tree.Name, "/far/root/");
            EXPECT_EQ(tree.Children[0].Children[0].FullPath(), "/far/root/a/x");
            // The pointer must hold the address of the parent inside the finished tree. A child
            // linked to a node that is copied or moved afterwards would fail here.
            EXPECT_EQ(tree.Children[0].Children[0].Parent, &tree.Children[0]);
            // Only the files "x" and "b" count, not the folder "a".
            EXPECT_EQ(tree.FileCount, 2);
        } else {
            // Nodes that arrived before the fault must not stay behind: when the end comes inside
            // the tree, "a" had already been sent, and the caller still gets no children.
            EXPECT_TRUE(tree.Children.empty()) << c.name;
            EXPECT_TRUE(client.Broken()) << c.name;
        }
    }
}

} // namespace
} // namespace velmora
