/*
 * Tests RpcTransport against a ScriptedTransport. On the send side it checks header bytes, the
 * refusal of an oversized body, and that a large body leaves from its own storage. On the receive
 * side it checks frames cut into any piece size, each malformed header, short bodies, and a body
 * buffer that grows only as bytes arrive. Every test scripts input and ends it explicitly, so
 * receives never wait.
 */
#include "clientlib/rpc/rpc_transport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "clientlib/net/scripted_transport.h"
#include "clientlib/rpc/rpc_test_support.h"
#include "clientlib/support/catalogue/messages.h"
#include "testing/error_set_matchers.h"

namespace clientlib {
namespace {

using rpc_test::Body;
using rpc_test::Frame;
using rpc_test::FromHex;
using rpc_test::Le32;
using rpc_test::ToHex;
using testing_support::FirstErrorIs;
using testing_support::HasNoErrors;

struct Framing {
    Framing() {
        auto t = std::make_unique<ScriptedTransport>();
        // The raw pointer is taken before the move. It stays valid because transport owns the
        // scripted transport for the fixture's lifetime.
        script = t.get();
        transport = std::make_unique<RpcTransport>(std::move(t));
    }
    ScriptedTransport *script;
    std::unique_ptr<RpcTransport> transport;
    ErrorSet recvErrors, sendErrors;
};

TEST(RpcTransportTest, SendFramesTheBodyWithItsCheckByte) {
    struct Case {
        const char *name;
        size_t valueLength;
        const char *header;
    };
    // A one-byte value gives "func", NUL, four length bytes, "x" and NUL: 11 bytes = 0B, check 0B.
    // The second body is 10 + value length = 0x012345, little-endian 45 23 01 00, check 45 ^ 23 ^
    // 01 = 67.
    const Case cases[] = {
        {"the smallest body", 1, "0B 0B 00 00 00"},
        {"three length bytes", 0x012345 - 10, "67 45 23 01 00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Framing f;
        RpcSendBuffer body;
        std::string value(c.valueLength, 'x');
        body.Store("func", TextSpan(value.data(), value.size()));
        f.transport->SendMessage(body, f.recvErrors, f.sendErrors);
        // SendMessage does not flush, so without this Sent() could still be empty.
        f.transport->Flush(f.recvErrors, f.sendErrors);
        EXPECT_THAT(f.sendErrors, HasNoErrors());
        EXPECT_EQ(ToHex(f.script->Sent().substr(0, 5)), c.header);
        EXPECT_EQ(f.script->Sent().substr(5), body.Data().ToString());
    }
}

TEST(RpcTransportTest, ALargeBodyIsSentFromItsOwnBuffer) {
    Framing f;
    RpcSendBuffer body;
    std::string value(100000, 'x');
    body.Store("data", TextSpan(value.data(), value.size()));
    f.transport->SendMessage(body, f.recvErrors, f.sendErrors);
    f.transport->Flush(f.recvErrors, f.sendErrors);
    // The header and the start of the body fill the send buffer once; the rest goes straight
    // from the body's own storage.
    const char *start = body.Data().Data();
    size_t direct = 0;
    // Counts only bytes sent from a pointer inside the body's storage. Up to 4096 bytes may pass
    // through the send buffer with the header.
    for (const auto &call : f.script->Calls())
        if (call.sendFrom >= start && call.sendFrom < start + body.Length()) direct += call.sentCount;
    EXPECT_GE(direct, value.size() - 4096) << "the body was copied on its way out";
    EXPECT_EQ(f.script->Sent(), Frame(body.Data().ToString()));
}

// A body of 0x1FFFFFFF bytes is refused before anything goes out. The buffer is reserved in
// one piece and never written, so the test touches little memory.
TEST(RpcTransportTest, ABodyOfTheLimitPlusOneIsNotSent) {
    Framing f;
    RpcSendBuffer body;
    TextBuffer &data = body.BeginValue("d");
    const uint32_t start = data.Length();
    // Leaves one byte for EndValue to close the value, so the body comes to exactly 0x1FFFFFFF,
    // one over kMaxSendBody, as the ASSERT confirms.
    const uint32_t valueLength = 0x1FFFFFFFu - start - 1;
    data.Alloc(valueLength + 64);
    // SetLength marks the reserved bytes as used without writing them.
    data.SetLength(start + valueLength);
    body.EndValue();
    ASSERT_EQ(body.Length(), 0x1FFFFFFFu);
    f.transport->SendMessage(body, f.recvErrors, f.sendErrors);
    f.transport->Flush(f.recvErrors, f.sendErrors);
    EXPECT_THAT(f.sendErrors, FirstErrorIs(MsgRpc::BufferTooBig));
    EXPECT_EQ(f.sendErrors.Severity(), SeverityFatal);
    // Even after Flush nothing reached the transport, not even the header.
    EXPECT_EQ(f.script->SentCount(), 0u);
}

// Well-formed frames arrive whole however the stream is cut.
TEST(RpcTransportTest, ReceivesFramesInAnyPieces) {
    const std::string first = Body({{"a", "1"}}, "f");
    // Tiny pieces with a small second body; large pieces with one that outgrows the first
    // receive chunk (1 MiB) twice.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{65536}, size_t{0}}) {
        // Pieces of 1 and 7 bytes carry a 3000-byte value. Pieces of 65536 and the whole stream
        // carry 3 MiB + 7 bytes, which makes the receiver grow past 1 MiB and then 2 MiB.
        const std::string second =
            Body({{"data", std::string(piece && piece < 100 ? 3000 : 3 * 1024 * 1024 + 7, 'd')}}, "g");
        const std::string stream = Frame(first) + Frame(second);
        // Piece 0 stands for the whole stream delivered as one input.
        if (piece == 0) piece = stream.size();
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        Framing f;
        for (size_t p = 0; p < stream.size(); p += piece) f.script->AddInput(stream.substr(p, piece));
        f.script->AddEndOfStream();
        TextBuffer body;
        ASSERT_EQ(f.transport->ReceiveMessage(body, f.recvErrors, f.sendErrors), 1);
        EXPECT_EQ(body.ToString(), first);
        // Cleared because ReceiveMessage appends to body rather than replacing it.
        body.Clear();
        ASSERT_EQ(f.transport->ReceiveMessage(body, f.recvErrors, f.sendErrors), 1);
        // EXPECT_TRUE keeps a mismatch from printing the multi-megabyte strings.
        EXPECT_TRUE(body.ToString() == second);
        // The stream ends before a third header, which gives 0 with no error.
        EXPECT_EQ(f.transport->ReceiveMessage(body, f.recvErrors, f.sendErrors), 0);
        EXPECT_THAT(f.recvErrors, HasNoErrors());
    }
}

TEST(RpcTransportTest, BadFrames) {
    const std::string good = Body({}, "x");
    struct Case {
        const char *name;
        std::string input;
        int result;
        const MessageId *error;  // null: none
    };
    // Check byte and length are set independently, so a header can be inconsistent on purpose.
    auto header = [](uint8_t check, uint32_t length) {
        return std::string(1, static_cast<char>(check)) + Le32(length);
    };
    // Check bytes follow the rule except the 0x0A one for length 11. 10 is under kMinBody,
    // 0x1FFFFFFF is one over kMaxReceiveBody, and 0xFFFFFFFF has check 0. The last case passes the
    // header but ends inside its first chunk.
    const Case cases[] = {
        {"end of stream before a header", "", 0, nullptr},
        {"end of stream inside a header", "\x0b\x0b", 0, nullptr},
        {"a wrong check byte", header(0x0A, 11) + good, -1, &MsgRpc::NotAPartner},
        {"a length of 10", header(0x0A, 10) + good, -1, &MsgRpc::NotAPartner},
        {"a length of 0", header(0, 0), -1, &MsgRpc::NotAPartner},
        {"a length of 0x1FFFFFFF", header(0xE0, 0x1FFFFFFF), -1, &MsgRpc::NotAPartner},
        {"the largest length", header(0, 0xFFFFFFFF), -1, &MsgRpc::NotAPartner},
        {"a body cut short", header(0x0B, 11) + good.substr(0, 6), -1, &MsgRpc::PartialMessage},
        {"the largest accepted length, cut short", header(0xE1, 0x1FFFFFFE) + good, -1,
         &MsgRpc::PartialMessage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Framing f;
        // Empty input adds no piece, so the stream ends at once.
        if (!c.input.empty()) f.script->AddInput(c.input);
        f.script->AddEndOfStream();
        TextBuffer body;
        EXPECT_EQ(f.transport->ReceiveMessage(body, f.recvErrors, f.sendErrors), c.result);
        if (c.error) {
            EXPECT_THAT(f.recvErrors, FirstErrorIs(*c.error));
        } else {
            EXPECT_TRUE(f.recvErrors.IsEmpty());
        }
        // Five header bytes never make the receiver reserve what they announce.
        EXPECT_LE(body.Capacity(), RpcTransport::kFirstReceiveChunk + 1);
        EXPECT_THAT(f.sendErrors, HasNoErrors());
    }
}

TEST(RpcTransportTest, AReceiveFailureBeforeAHeaderIsTheTransports) {
    Framing f;
    // The receive error comes before any header. ReceiveMessage returns 0 and the only error is
    // the one the transport raised.
    f.script->AddReceiveError();
    TextBuffer body;
    EXPECT_EQ(f.transport->ReceiveMessage(body, f.recvErrors, f.sendErrors), 0);
    EXPECT_THAT(f.recvErrors, FirstErrorIs(MsgRpc::TcpReceiveFailed));
}

TEST(RpcTransportTest, TheBodyGrowsAsItArrives) {
    // A body that announces 64 MiB and stops after 3 MiB: the buffer stays near what came.
    Framing f;
    const uint32_t announced = 64u * 1024 * 1024;
    std::string length = Le32(announced);
    f.script->AddInput(std::string(1, static_cast<char>(length[0] ^ length[1] ^ length[2] ^ length[3])) +
                       length);
    f.script->AddInput(std::string(3 * 1024 * 1024, 'b'));
    f.script->AddEndOfStream();
    TextBuffer body;
    // Chunks go 1 MiB, 1 MiB, then 2 MiB toward a 4 MiB goal. The third receive finds only 1 MiB
    // left and fails, so about 4 MiB was allocated rather than 64.
    EXPECT_EQ(f.transport->ReceiveMessage(body, f.recvErrors, f.sendErrors), -1);
    EXPECT_THAT(f.recvErrors, FirstErrorIs(MsgRpc::PartialMessage));
    EXPECT_LE(body.Capacity(), 8u * 1024 * 1024);
}

}  // namespace
}  // namespace clientlib
