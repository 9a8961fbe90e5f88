/*
 * Checks RpcChannel byte for byte and by behaviour over a ScriptedTransport. ScriptedChannel
 * connects a RecordingChannel. Its Sent() flushes the channel's buffered output and returns
 * everything written, which the tests compare with hex golden frames or frames built by Message
 * and Body. Input for Dispatch is queued with AddInput before Dispatch runs, and kUntilReleased
 * handles frames until a release. Handler tables registered with the host leave notes whose order
 * shows what ran, while Flow() counters, trace lines, the journal and the error sets show the flow
 * control, tracing and failure paths.
 */
#include "clientlib/rpc/rpc_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "clientlib/rpc/rpc_channel_test_util.h"
#include "clientlib/rpc/rpc_transport.h"
#include "clientlib/support/catalogue/messages.h"
#include "testing/error_set_matchers.h"

namespace clientlib {
namespace {

using rpc_test::Body;
using rpc_test::Frame;
using rpc_test::FromHex;
using rpc_test::JournalCapture;
using rpc_test::Message;
using rpc_test::RecordingChannel;
using rpc_test::ScriptedChannel;
using rpc_test::ToHex;
using testing_support::FirstErrorIs;
using testing_support::HasNoErrors;

// The first call on a connection sends "protocol" first: the host's values in the order
// stored, the channel's in its own order (a replaced value moves to the end), the buffer
// sizes and "func".
TEST(RpcChannelGoldenTest, FirstInvokeSendsProtocolThenTheCommand) {
    ScriptedChannel s;
    // The host's values go out in the order they were added, and an empty value is sent like any
    // other.
    s.host.AddProtocolValue("cmpfile", "");
    s.host.AddProtocolValue("client", "99");
    const TextSpan ws1("ws1"), ws2("ws2"), port("1666");
    s.channel->SetProtocolValue("host", &ws1);
    s.channel->SetProtocolValue("port", &port);
    s.channel->SetProtocolValue("host", &ws2);
    s.channel->SetProtocolValue("client", nullptr);
    // An empty name stores a positional argument, as LoopBack shows with ArgAt(0).
    s.channel->Store("", "arg");
    s.channel->Invoke("user-info");
    const std::string expected = FromHex(
        "6A 6A 00 00 00 63 6D 70 66 69 6C 65 00 00 00 00"
        "00 00 63 6C 69 65 6E 74 00 02 00 00 00 39 39 00"
        "70 6F 72 74 00 04 00 00 00 31 36 36 36 00 68 6F"
        "73 74 00 03 00 00 00 77 73 32 00 73 6E 64 62 75"
        "66 00 05 00 00 00 36 35 35 33 36 00 72 63 76 62"
        "75 66 00 05 00 00 00 36 35 35 33 36 00 66 75 6E"
        "63 00 08 00 00 00 70 72 6F 74 6F 63 6F 6C 00"
        // user-info with its positional argument
        "1C 1C 00 00 00 00 03 00 00 00 61 72 67 00 66 75"
        "6E 63 00 09 00 00 00 75 73 65 72 2D 69 6E 66 6F"
        "00");
    // The comparison is made as hex strings, so a mismatch prints readable bytes.
    EXPECT_EQ(ToHex(s.Sent()), ToHex(expected));
    // Only once per connection.
    s.channel->Invoke("user-x");
    // The second call adds only its own frame: "protocol" is never sent again on the same
    // connection.
    EXPECT_EQ(s.Sent(), expected + Message("user-x"));
}

TEST(RpcChannelGoldenTest, ProtocolAsTheFirstCallIsNotPrecededByAnother) {
    ScriptedChannel s;
    s.channel->Store("client", "99");
    // InvokeOne returns the bytes it wrote for the one frame: 5 plus the body length.
    EXPECT_EQ(s.channel->InvokeOne("protocol"),
              5 + static_cast<int64_t>(Body({{"client", "99"}}, "protocol").size()));
    s.channel->Invoke("user-x");
    // The stored "client" travels inside this explicit "protocol", and "user-x" is not preceded by
    // an automatic one.
    EXPECT_EQ(s.Sent(), Message("protocol", {{"client", "99"}}) + Message("user-x"));
}

TEST(RpcChannelGoldenTest, AutoTuneIsAnnouncedWhenSet) {
    net_test::ConfigScope config;
    // The setting adds "autoTune" after the two buffer sizes.
    config.Set("net.autotune=1");
    ScriptedChannel s;
    s.channel->Invoke("x");
    EXPECT_EQ(s.Sent(), Message("protocol", {{"sndbuf", "65536"}, {"rcvbuf", "65536"}, {"autoTune", "1"}}) +
                            Message("x"));
}

// Duplex sending with the default marks: once 701 bytes have gone out, the next pass sends
// "flush1" with "fseq" 761 and "himark" 2000 and counts it as 60 bytes in flight; the
// peer's "flush2" with "fseq" 761 takes them back.
TEST(RpcChannelGoldenTest, FlowControlWithTheDefaultMarks) {
    net_test::ConfigScope config;
    // Level 5 of the "rpc" trace also writes the Dispatch lines checked below.
    config.Set("rpc=5");
    ScriptedChannel s;
    // The peer reports reverse traffic, which puts this side's Invoke into duplex sending.
    s.script->AddInput(Message("flush2", {{"rseq", "1"}}) + Message("release"));
    s.channel->Dispatch(RpcChannel::kUntilReleased);
    // Receiving "rseq" 1 took 1 from a reverse count that started at 0, giving -1.
    ASSERT_EQ(s.channel->Flow().reverseInFlight, -1);
    // The automatic protocol frame comes first in Sent, and its size is used to find the flush1
    // behind the big frame.
    const std::string protocolMessage = Message("protocol", {{"sndbuf", "65536"}, {"rcvbuf", "65536"}});

    // The capture starts after the first Dispatch, so only the sending of "big" is traced.
    net_test::TraceCapture trace;
    // A 701-byte frame: "data" (673 bytes) and "func" = "big".
    const std::string data(673, 'd');
    s.channel->Store("data", TextSpan(data.data(), data.size()));
    s.channel->Invoke("big");
    // 701 bytes is one over the 700-byte flush point.
    ASSERT_EQ(Message("big", {{"data", data}}).size(), 701u);
    // 701 bytes of "big" plus 60 counted for "flush1" gives 761.
    EXPECT_EQ(s.channel->Flow().inFlight, 761);
    // The bytes since the last flush are reset once "flush1" is sent.
    EXPECT_EQ(s.channel->Flow().sinceFlush, 0);
    const std::string flush1 = FromHex(
        "2D 2D 00 00 00 68 69 6D 61 72 6B 00 04 00 00 00"
        "32 30 30 30 00 66 73 65 71 00 03 00 00 00 37 36"
        "31 00 66 75 6E 63 00 06 00 00 00 66 6C 75 73 68"
        "31 00");
    EXPECT_EQ(ToHex(s.Sent().substr(protocolMessage.size() + 701)), ToHex(flush1));
    EXPECT_EQ(s.Sent().substr(0, protocolMessage.size()), protocolMessage);
    // The buffered "data" is traced before "protocol" is built, so the automatic protocol is sent
    // ahead of "big". The two Dispatch lines show the counts before the flush (701, 701) and after
    // it (0, 761).
    EXPECT_EQ(trace.lines, (std::vector<std::string>{
                               "RpcSendBuffer data = <big>\n",
                               "RpcSendBuffer sndbuf = 65536\n",
                               "RpcSendBuffer rcvbuf = 65536\n",
                               "RpcSendBuffer func = protocol\n",
                               "Rpc invoking protocol\n",
                               "RpcSendBuffer func = big\n",
                               "Rpc invoking big\n",
                               ">>> Dispatch(1) 701/701 0/-1 1\n",
                               "Rpc flush 701 bytes\n",
                               "RpcSendBuffer himark = 2000\n",
                               "RpcSendBuffer fseq = 761\n",
                               "RpcSendBuffer func = flush1\n",
                               "Rpc invoking flush1\n",
                               "<<< Dispatch(1) 0/761 0/-1 1\n",
                           }))
        << trace.All();

    // Subtracting the "fseq" of 761 brings the in-flight count back to 0.
    s.script->AddInput(Message("flush2", {{"fseq", "761"}}) + Message("release"));
    s.channel->Dispatch(RpcChannel::kUntilReleased);
    EXPECT_EQ(s.channel->Flow().inFlight, 0);
}

// The peer's "flush1" is answered with "flush2" carrying its variables except "data" and
// "func", in the order received.
TEST(RpcChannelGoldenTest, Flush1IsAnsweredWithItsVariables) {
    ScriptedChannel s;
    // The explicit protocol keeps an automatic one out of the window compared below.
    s.channel->InvokeOne("protocol");
    const size_t before = s.Sent().size();
    // "data" and "func" must be left out of the answer. The other three variables keep this order.
    s.script->AddInput(
        Message("flush1", {{"himark", "2000"}, {"data", "skip"}, {"fseq", "761"}, {"rseq", "5"}}) +
        Message("release"));
    s.channel->Dispatch(RpcChannel::kUntilReleased);
    const std::string flush2 = FromHex(
        "38 38 00 00 00 68 69 6D 61 72 6B 00 04 00 00 00"
        "32 30 30 30 00 66 73 65 71 00 03 00 00 00 37 36"
        "31 00 72 73 65 71 00 01 00 00 00 35 00 66 75 6E"
        "63 00 06 00 00 00 66 6C 75 73 68 32 00");
    EXPECT_EQ(ToHex(s.Sent().substr(before)), ToHex(flush2));
}

// A message of 0x1FFFFFFF bytes is never sent: the peer gets the error as "client-Message"
// and the journal writes it. The value is reserved in one piece and never written.
TEST(RpcChannelGoldenTest, AnOversizedMessageBecomesAClientMessage) {
    JournalCapture journal;
    ScriptedChannel s;
    s.channel->InvokeOne("protocol");
    const size_t before = s.Sent().size();
    // The open value's buffer already holds the bytes written before it, so start is where the
    // value begins.
    TextBuffer &data = s.channel->BeginValue("data");
    const uint32_t start = data.Length();
    // "data" variable plus "func" = "user-submit" (4 + 6 + 11 bytes) make 0x1FFFFFFF.
    const uint32_t valueLength = 0x1FFFFFFFu - start - 1 - 21;
    data.Alloc(valueLength + 256);
    data.SetLength(start + valueLength);
    // The returned count is that of the client-Message sent in its place, not of the oversized
    // frame.
    const int64_t sent = s.channel->InvokeOne("user-submit");
    const std::string clientMessage = FromHex(
        "52 52 00 00 00 63 6F 64 65 30 00 0A 00 00 00 31"
        "30 37 36 32 33 35 32 38 32 00 66 6D 74 30 00 1B"
        "00 00 00 52 70 63 20 62 75 66 66 65 72 20 74 6F"
        "6F 20 62 69 67 20 74 6F 20 73 65 6E 64 21 00 66"
        "75 6E 63 00 0E 00 00 00 63 6C 69 65 6E 74 2D 4D"
        "65 73 73 61 67 65 00");
    EXPECT_EQ(ToHex(s.Sent().substr(before)), ToHex(clientMessage));
    EXPECT_EQ(sent, static_cast<int64_t>(clientMessage.size()));
    // The failure goes to the peer and to the journal instead of being counted as a send failure.
    EXPECT_TRUE(s.channel->SendErrors().IsEmpty());
    EXPECT_EQ(journal.Written(), "Error error:\n\tRpc buffer too big to send!\n");
    // The channel goes on.
    s.channel->InvokeOne("user-next");
    EXPECT_EQ(s.Sent().substr(before + clientMessage.size()), Message("user-next"));
}

// LoopBack makes the stored variables the received message without anything going out.
TEST(RpcChannelTest, LoopBackMakesTheStoredVariablesTheReceivedMessage) {
    ScriptedChannel s;
    s.channel->Store("a", "1");
    s.channel->Store("", "p0");
    s.channel->BeginValue("open").Append("v");
    ErrorSet errors;
    s.channel->LoopBack(errors);
    EXPECT_THAT(errors, HasNoErrors());
    ASSERT_NE(s.channel->Lookup("a"), nullptr);
    EXPECT_EQ(s.channel->Lookup("a")->ToString(), "1");
    EXPECT_EQ(s.channel->Lookup("open")->ToString(), "v");
    ASSERT_EQ(s.channel->ArgCount(), 1);
    EXPECT_EQ(s.channel->ArgAt(0).ToString(), "p0");
    TextSpan name, value;
    // EntryAt counts named entries only: "a" at 0 and "open" at 1. Index 2 is past the end even
    // though a positional argument exists.
    ASSERT_TRUE(s.channel->EntryAt(1, name, value));
    EXPECT_EQ(name.ToString() + "=" + value.ToString(), "open=v");
    EXPECT_FALSE(s.channel->EntryAt(2, name, value));
    // Remove deletes from the received message, so Lookup then gives null.
    s.channel->Remove("a");
    EXPECT_EQ(s.channel->Lookup("a"), nullptr);
    // Nothing went out and the next message starts empty.
    EXPECT_EQ(s.Sent(), "");
    // A bare "protocol" frame shows that the stored variables were used up by LoopBack.
    s.channel->InvokeOne("protocol");
    EXPECT_EQ(s.Sent(), Message("protocol"));
}

TEST(RpcChannelTest, ConnectFailures) {
    {
        SCOPED_TRACE("an existing connection");
        ScriptedChannel s;
        ErrorSet errors;
        // ScriptedChannel already connected in its constructor.
        s.channel->Connect(errors);
        EXPECT_THAT(errors, FirstErrorIs(MsgRpc::AlreadyConnected));
        // A refused second Connect leaves the first connection working.
        EXPECT_TRUE(s.channel->IsConnected());
    }
    // For both host modes, an endpoint prepared this way does not open. Connect reports
    // ConnectUnopened in the caller's set and in both transfer error sets.
    for (int mode : {0, 3}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        InterruptHandlers interrupts;
        RpcServiceHost host;
        host.SetEndpoint(std::make_unique<rpc_test::PreparedEndPoint>(std::make_unique<ScriptedTransport>()));
        host.SetMode(mode);
        RpcChannel channel(&host, RpcChannel::kPlain, &interrupts);
        ErrorSet errors;
        channel.Connect(errors);
        EXPECT_THAT(errors, FirstErrorIs(MsgRpc::ConnectUnopened));
        EXPECT_THAT(channel.RecvErrors(), FirstErrorIs(MsgRpc::ConnectUnopened));
        EXPECT_THAT(channel.SendErrors(), FirstErrorIs(MsgRpc::ConnectUnopened));
        EXPECT_FALSE(channel.IsConnected());
        // An unconnected channel sends nothing and returns 0.
        EXPECT_EQ(channel.InvokeOne("x"), 0);
    }
    {
        SCOPED_TRACE("a refused connection");
        InterruptHandlers interrupts;
        RpcServiceHost host;
        ErrorSet errors;
        // The port comes from RefusingPort, so the connect attempt fails. The same error set
        // collects both SetEndpoint and Connect.
        host.SetEndpoint(
            ("127.0.0.1:" + std::to_string(net_test::RefusingPort(platform::AddressFamily::IPv4))).c_str(),
            errors);
        RpcChannel channel(&host, RpcChannel::kPlain, &interrupts);
        channel.Connect(errors);
        EXPECT_TRUE(errors.Failed());
        EXPECT_TRUE(channel.RecvErrors().Failed());
        EXPECT_FALSE(channel.IsConnected());
        channel.Dispatch(RpcChannel::kUntilReleased);  // returns at once
    }
}

// After Disconnect a new Connect starts afresh: counters, flags and transfer errors reset,
// and "protocol" goes out again.
TEST(RpcChannelTest, ReconnectStartsAfresh) {
    ScriptedChannel s;
    // "rseq" 9 followed by end of stream makes Dispatch end on PartnerExited, leaving reverse
    // traffic and errors behind.
    s.script->AddInput(Message("flush2", {{"rseq", "9"}}));
    s.script->AddEndOfStream();
    s.channel->Invoke("user-a");
    s.channel->Dispatch(RpcChannel::kUntilReleased);
    EXPECT_THAT(s.channel->RecvErrors(), FirstErrorIs(MsgRpc::PartnerExited));
    EXPECT_EQ(s.channel->Flow().reverseInFlight, -9);
    s.channel->Disconnect();
    EXPECT_FALSE(s.channel->IsConnected());

    // A raw pointer is kept because ownership moves to the endpoint. The fixture's Sent() still
    // reads the first transport.
    auto next = std::make_unique<ScriptedTransport>();
    ScriptedTransport *second = next.get();
    s.host.SetEndpoint(std::make_unique<rpc_test::PreparedEndPoint>(std::move(next)));
    ErrorSet errors;
    s.channel->Connect(errors);
    EXPECT_THAT(errors, HasNoErrors());
    EXPECT_TRUE(s.channel->RecvErrors().IsEmpty());
    EXPECT_EQ(s.channel->Flow().reverseInFlight, 0);
    s.channel->Invoke("user-b");
    ErrorSet e;
    // The channel's buffer must be pushed out before second->Sent() shows the frames.
    s.channel->Transport()->Flush(e, e);
    EXPECT_EQ(second->Sent(),
              Message("protocol", {{"sndbuf", "65536"}, {"rcvbuf", "65536"}}) + Message("user-b"));
}

// The "rpc" trace at levels 2 and 3, with a secret stored through the channel: the trace
// shows "<secret>", the wire carries the value.
TEST(RpcChannelTest, TraceLinesAndSecrets) {
    net_test::ConfigScope config;
    // Level 3 adds the buffer lines on both sides to the invoke and dispatch lines.
    config.Set("rpc=3");
    net_test::TraceCapture trace;
    ScriptedChannel s;
    s.script->AddInput(Message("release"));
    s.channel->StoreSecret("password", "hunter2");
    s.channel->Invoke("user-login");
    s.channel->Dispatch(RpcChannel::kUntilReleased);
    EXPECT_EQ(trace.lines, (std::vector<std::string>{
                               "RpcSendBuffer password = <secret>\n",
                               "RpcSendBuffer sndbuf = 65536\n",
                               "RpcSendBuffer rcvbuf = 65536\n",
                               "RpcSendBuffer func = protocol\n",
                               "Rpc invoking protocol\n",
                               "RpcSendBuffer func = user-login\n",
                               "Rpc invoking user-login\n",
                               "RpcRecvBuffer func = release\n",
                               "Rpc dispatch release\n",
                           }))
        << trace.All();
    EXPECT_THAT(trace.All(), ::testing::Not(::testing::HasSubstr("hunter2")));
    // On the wire the real value sits in the user-login body, while only the trace masks it.
    EXPECT_THAT(s.Sent(), ::testing::HasSubstr(Body({{"password", "hunter2"}}, "user-login")));
}

TEST(RpcChannelTest, APlainChannelPrefixesItsTraceLines) {
    net_test::ConfigScope config;
    // At level 2 only the invoke and dispatch lines are written, each prefixed "ukn: " by a kPlain
    // channel.
    config.Set("rpc=2");
    net_test::TraceCapture trace;
    InterruptHandlers interrupts;
    RpcServiceHost host;
    auto transport = std::make_unique<ScriptedTransport>();
    transport->AddInput(Message("release"));
    host.SetEndpoint(std::make_unique<rpc_test::PreparedEndPoint>(std::move(transport)));
    RpcChannel channel(&host, RpcChannel::kPlain, &interrupts);
    ErrorSet errors;
    channel.Connect(errors);
    // The explicit protocol means no RpcSendBuffer lines are expected before it.
    channel.InvokeOne("protocol");
    channel.Dispatch(RpcChannel::kUntilReleased);
    EXPECT_EQ(trace.lines,
              (std::vector<std::string>{"ukn: Rpc invoking protocol\n", "ukn: Rpc dispatch release\n"}));
}

// Built-in functions that need no peer of their own.
TEST(RpcChannelTest, EchoAndProtocolFunctions) {
    ScriptedChannel s;
    // "echo" prints its "arg" and a newline, and an echo without "arg" prints an empty line, hence
    // "hello\n\n". "server2" 52 sets the server protocol, and a later "protocol" without it does
    // not change that. "release2" ends Dispatch and leaves EndDispatch false.
    s.script->AddInput(Message("echo", {{"arg", "hello"}}) + Message("echo") +
                       Message("protocol", {{"server", "7"}, {"server2", "52"}}) +
                       Message("protocol", {{"xfiles", "3"}}) + Message("release2"));
    ::testing::internal::CaptureStdout();
    s.channel->Dispatch(RpcChannel::kUntilReleased);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "hello\n\n");
    EXPECT_EQ(s.channel->ServerProtocol(), 52);
    EXPECT_FALSE(s.channel->EndDispatch());
    EXPECT_TRUE(s.channel->RecvErrors().IsEmpty());
}

// A table registered later is searched first.
const RpcFunction kFirstTable[] = {
    {"test-who", [](RpcChannel &c, ErrorSet &) { RecordingChannel::Of(c).Note("first"); }},
    {"test-only-first", [](RpcChannel &c, ErrorSet &) { RecordingChannel::Of(c).Note("only first"); }},
    {nullptr, nullptr},
};
// This table overrides "release" and ends the loop itself through SetEndDispatch.
const RpcFunction kSecondTable[] = {
    {"test-who", [](RpcChannel &c, ErrorSet &) { RecordingChannel::Of(c).Note("second"); }},
    {"release",
     [](RpcChannel &c, ErrorSet &) {
         RecordingChannel::Of(c).Note("own release");
         c.SetEndDispatch(true);
     }},
    {nullptr, nullptr},
};

TEST(RpcChannelTest, TablesAreSearchedLastAddedFirst) {
    ScriptedChannel s(kFirstTable);
    s.host.AddFunctions(kSecondTable);
    s.script->AddInput(Message("test-who") + Message("test-only-first") + Message("release"));
    s.channel->Dispatch(RpcChannel::kUntilReleased);
    // "test-who" resolves to the later table. "test-only-first" falls through to the earlier one.
    // "release" runs the override.
    EXPECT_EQ(s.channel->notes, (std::vector<std::string>{"second", "only first", "own release"}));
}

// A handler that runs nested calls keeps its own failures apart from theirs: a nested
// handler's failure is reported once, and the outer handler, which did not fail, is not.
const RpcFunction kNestedFailure[] = {
    {"test-outer",
     [](RpcChannel &c, ErrorSet &) {
         // The nested loop handles "test-fail" and the first "release". The second "release" ends
         // the loop that called this handler.
         c.Dispatch(RpcChannel::kUntilReleased);
         RecordingChannel::Of(c).Note("outer done");
     }},
    {"test-fail", [](RpcChannel &, ErrorSet &e) { e.Raise(MsgRpc::PartnerExited); }},
    {"errorHandler",
     [](RpcChannel &c, ErrorSet &e) {
         TextBuffer text;
         // The handler's error set is formatted into text, so the note carries the exact message.
         e.Format(text);
         RecordingChannel::Of(c).Note("errorHandler: " + text.ToString());
     }},
    {nullptr, nullptr},
};

TEST(RpcChannelTest, NestedHandlerFailuresStayWithTheirHandler) {
    ScriptedChannel s(kNestedFailure);
    s.script->AddInput(Message("test-outer") + Message("test-fail") + Message("release") +
                       Message("release"));
    s.channel->Dispatch(RpcChannel::kUntilReleased);
    EXPECT_EQ(s.channel->notes,
              (std::vector<std::string>{"errorHandler: Partner exited unexpectedly.", "outer done"}));
    // Nothing is left behind in the handler errors once both levels have finished.
    EXPECT_TRUE(s.channel->HandlerErrors().IsEmpty());
}

// The peer's numbers cannot wrap the 64-bit counters: they saturate.
TEST(RpcChannelTest, Flush2CountsSaturate) {
    ScriptedChannel s;
    s.script->AddInput(
        Message("flush2", {{"fseq", "99999999999999999999999"}, {"rseq", "-99999999999999999999"}}) +
        Message("flush2", {{"fseq", "5"}, {"rseq", "-5"}}) + Message("release"));
    s.channel->Dispatch(RpcChannel::kUntilReleased);
    // inFlight starts at 0, and subtracting the huge "fseq" stops at the minimum. The later 5
    // cannot push it lower, and "rseq" saturates the other way at the maximum.
    EXPECT_EQ(s.channel->Flow().inFlight, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(s.channel->Flow().reverseInFlight, std::numeric_limits<int64_t>::max());
}

}  // namespace
}  // namespace clientlib
