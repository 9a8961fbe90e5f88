// Bad frames from the server, each on a connection of its own: the receive fails with its
// message, the dispatch ends at once (input left behind the fault is dropped, never read),
// and the client sends nothing more.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clientlib/rpc/rpc_channel.h"
#include "clientlib/rpc/rpc_channel_test_util.h"
#include "clientlib/support/catalogue/messages.h"
#include "testing/error_set_matchers.h"

namespace clientlib {
namespace {

using rpc_test::Body;
using rpc_test::Frame;
using rpc_test::Le32;
using rpc_test::Message;
using rpc_test::RecordingChannel;
using rpc_test::TcpConversation;
using rpc_test::Var;
using rpc_test::Watchdog;
using testing_support::FirstErrorIs;
using testing_support::FormatErrors;

// A frame behind a fault that did run would leave a "mark" note, so empty notes prove it was never
// read.
const RpcFunction kMarkFunctions[] = {
    {"test-mark", [](RpcChannel &c, ErrorSet &) { RecordingChannel::Of(c).Note("mark"); }},
    {nullptr, nullptr},
};

// The result is the check byte followed by the four little-endian length bytes. A valid check byte
// is the XOR of those four bytes. Header(0x64, 100) gives 64 00 00 00, whose XOR is 0x64, so that
// case fails only for being cut short.
std::string Header(uint8_t check, uint32_t length) {
    return std::string(1, static_cast<char>(check)) + Le32(length);
}

TEST(RpcChannelFaultTest, BadFramesEndTheConversation) {
    // The body of a "test-mark" message with no other variables, framed below under a wrong check
    // byte.
    const std::string good = Body({}, "test-mark");
    // Behind every fault but the last: a good frame that must never run, and more bytes.
    const std::string behind = Message("test-mark") + Message("release") + std::string(100, 'z');
    // Each case gives the bytes sent, whether the peer closes right after them, the expected first
    // error and the full formatted text.
    struct Case {
        const char *name;
        std::string fault;
        bool thenClose;
        const MessageId &error;
        const char *text;
    };
    const Case cases[] = {
        {"a wrong check byte", Header(0x1F, static_cast<uint32_t>(good.size())) + good, false,
         MsgRpc::NotAPartner, "RpcTransport: partner is not a Morvanti client/server."},
        {"a length below the smallest body", Header(0x0A, 10) + std::string(10, 'x'), false,
         MsgRpc::NotAPartner, "RpcTransport: partner is not a Morvanti client/server."},
        {"a huge length", Header(0x10, 0xFFFFFFF0u), false, MsgRpc::NotAPartner,
         "RpcTransport: partner is not a Morvanti client/server."},
        {"a variable length pointing past the body",
         Frame(Var("a", "1") + std::string("func\0", 5) + Le32(50) + std::string("test-mark\0", 10)), false,
         MsgRpc::NotAPartner, "RpcTransport: partner is not a Morvanti client/server."},
        {"a message without func", Frame(Body({{"arg", "something"}})), false, MsgSupport::RequiredParameter,
         "Required parameter 'func' not set!"},
        {"a body cut short by the end of the stream", Header(0x64, 100) + std::string(20, 'x'), true,
         MsgRpc::PartialMessage, "RpcTransport: partial message read"},
    };
    // Each case gets its own connection, peer and watchdog, so one case's silenced channel never
    // affects the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog(30);
        TcpConversation t({kMarkFunctions});
        ASSERT_TRUE(t.Connect());
        // The peer first reads the client's "protocol" and "user-go", then sends the fault.
        net_test::PeerThread server([&] {
            ASSERT_TRUE(t.peer.Accept());
            EXPECT_EQ(t.peer.NextFunc(), "protocol");
            EXPECT_EQ(t.peer.NextFunc(), "user-go");
            // In the cut-short case nothing follows: only 20 of the 100 announced body bytes
            // arrive before the close.
            t.peer.Send(c.fault + (c.thenClose ? "" : behind));
            if (!c.thenClose) {
                // Only after a fault with bytes behind it does the peer check that the client
                // stays silent for 300 ms.
                EXPECT_TRUE(t.peer.Silent(300)) << "the client sent more after the fault";
            }
            t.peer.Close();
        });
        auto start = net_test::Clock::now();
        t.channel->Invoke("user-go");
        t.channel->Dispatch(RpcChannel::kUntilReleased);
        // The dispatch must end on the fault itself instead of waiting on the peer.
        EXPECT_LT(net_test::MsSince(start), 5000);
        EXPECT_THAT(t.channel->RecvErrors(), FirstErrorIs(c.error));
        EXPECT_EQ(FormatErrors(t.channel->RecvErrors()), c.text);
        EXPECT_TRUE(t.channel->notes.empty());
        // The "release" behind the fault was never read, so the dispatch did not end by release.
        EXPECT_FALSE(t.channel->EndDispatch());
        // Silent from now on, and a second dispatch ends at once too.
        EXPECT_EQ(t.channel->InvokeOne("user-after"), 0);
        // The receive side has already failed, so this dispatch returns without reading and runs
        // nothing.
        t.channel->Dispatch(RpcChannel::kUntilReleased);
        EXPECT_TRUE(t.channel->notes.empty());
        // The peer is joined before Disconnect, so its silence check covers the time the channel
        // is still connected.
        server.Join();
        t.channel->Disconnect();
    }
}

}  // namespace
}  // namespace clientlib
