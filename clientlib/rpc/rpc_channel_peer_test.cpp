// Whole conversations with a scripted server on 127.0.0.1: the channel under test is the
// client; the peer thread plays the server frame by frame and checks what the client sends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "clientlib/rpc/rpc_channel.h"
#include "clientlib/rpc/rpc_channel_test_util.h"
#include "clientlib/support/catalogue/messages.h"
#include "testing/error_set_matchers.h"

namespace clientlib {
namespace {

using rpc_test::Decoded;
using rpc_test::Message;
using rpc_test::RecordingChannel;
using rpc_test::TcpConversation;
using rpc_test::Watchdog;
using testing_support::FormatErrors;

// Returns the text of the named variable in the message the channel is handling now, or "<absent>"
// when Lookup gives null, so a missing variable shows up in a note instead of being dereferenced.
std::string ValueOf(RpcChannel &c, const char *name) {
    const TextSpan *v = c.Lookup(name);
    return v ? v->ToString() : "<absent>";
}

// Each table ends with a {nullptr, nullptr} entry. "test-nest" calls back to the peer and then
// runs a second dispatch loop. The peer answers that loop with "test-inner", "test-mark" and
// "release".
const RpcFunction kNestingFunctions[] = {
    {"test-nest",
     [](RpcChannel &c, ErrorSet &) {
         // Of is a plain static_cast, so these handlers work only on a channel that really is a
         // RecordingChannel, as TcpConversation builds it.
         RecordingChannel &r = RecordingChannel::Of(c);
         // "arg" is read before nesting so the later note can show that the outer message's
         // variables are visible again afterwards.
         r.Note("outer arg=" + ValueOf(c, "arg"));
         c.Invoke("nested-call");
         // This is depth 2. It handles "test-inner" (which opens depth 3), "test-mark" and
         // "release" before it returns.
         c.Dispatch(RpcChannel::kUntilReleased);
         // The test expects "end=1" here: the release at depth 2 left the end flag set for this
         // loop. It also expects "arg=outer", which shows that the nested messages did not
         // overwrite the outer handler's message.
         r.Note("after nested end=" + std::to_string(c.EndDispatch()) + " arg=" + ValueOf(c, "arg"));
     }},
    {"test-inner",
     [](RpcChannel &c, ErrorSet &) {
         // A third level returns at once without receiving anything.
         c.Dispatch(RpcChannel::kUntilReleased);
         // The expected note is "inner arg=inner", so the empty third-level dispatch leaves this
         // handler's own message in place.
         RecordingChannel::Of(c).Note("inner arg=" + ValueOf(c, "arg"));
     }},
    {"test-mark", [](RpcChannel &c, ErrorSet &) { RecordingChannel::Of(c).Note("mark"); }},
    {nullptr, nullptr},
};

// "release" received at depth 2 ends both dispatch loops; afterwards the flag is clear and
// the outer handler still reads its own message.
TEST(RpcChannelPeerTest, NestedDispatchReleasedAtDepthTwo) {
    Watchdog watchdog(60);
    // The function table is registered with the host, and the endpoint is the peer's port on
    // 127.0.0.1.
    TcpConversation t({kNestingFunctions});
    ASSERT_TRUE(t.peer.Listening());
    ASSERT_TRUE(t.Connect());
    // The peer reads frames in the order the client must write them: the automatic "protocol"
    // first, then "user-go".
    net_test::PeerThread server([&] {
        ASSERT_TRUE(t.peer.Accept());
        EXPECT_EQ(t.peer.NextFunc(), "protocol");
        EXPECT_EQ(t.peer.NextFunc(), "user-go");
        // This reaches the client's outer Dispatch, whose test-nest handler sends "nested-call"
        // before it nests.
        t.peer.Send(Message("test-nest", {{"arg", "outer"}}));
        EXPECT_EQ(t.peer.NextFunc(), "nested-call");
        // All three frames go in one send. The client must split them and run them in order at
        // depth 2 and below.
        t.peer.Send(Message("test-inner", {{"arg", "inner"}}) + Message("test-mark") + Message("release"));
        // "release2" is written by the client only after its outer Dispatch has returned.
        EXPECT_EQ(t.peer.NextFunc(), "release2");
        // Nothing more: the client waits for this side to close first.
        EXPECT_TRUE(t.peer.Silent(200));
        t.peer.Close();
    });
    t.channel->Invoke("user-go");
    t.channel->Dispatch(RpcChannel::kUntilReleased);
    EXPECT_FALSE(t.channel->EndDispatch());
    // The order of the notes proves the nesting: outer handler, inner handler, mark, and only then
    // the rest of the outer handler.
    EXPECT_EQ(t.channel->notes, (std::vector<std::string>{"outer arg=outer", "inner arg=inner", "mark",
                                                          "after nested end=1 arg=outer"}));
    EXPECT_TRUE(t.channel->RecvErrors().IsEmpty()) << FormatErrors(t.channel->RecvErrors());
    // "release2" tells the peer the client is done. The peer then closes, and Disconnect follows.
    t.channel->Invoke("release2");
    t.channel->Disconnect();
}

// Handlers that fail, and functions nobody registered.
void NoteErrors(RpcChannel &c, ErrorSet &errors) {
    // The error set given to errorHandler is formatted into a note, so each case can compare its
    // exact text.
    RecordingChannel::Of(c).Note("errorHandler: " + FormatErrors(errors));
}
// The handlers raise different MsgRpc errors. "test-mark" follows the function under test in every
// case and shows that dispatch went on.
const RpcFunction kFailingFunctions[] = {
    {"test-fatal", [](RpcChannel &, ErrorSet &e) { e.Raise(MsgRpc::AlreadyConnected); }},
    {"test-fail", [](RpcChannel &, ErrorSet &e) { e.Raise(MsgRpc::PartnerExited); }},
    {"test-info", [](RpcChannel &, ErrorSet &e) { e.Raise(MsgRpc::TcpSendFailed); }},
    {"test-mark", [](RpcChannel &c, ErrorSet &) { RecordingChannel::Of(c).Note("mark"); }},
    {nullptr, nullptr},
};
// This is kept as its own table so that a case can register errorHandler or leave it out.
const RpcFunction kErrorHandler[] = {{"errorHandler", NoteErrors}, {nullptr, nullptr}};
// For a function nobody registered, funcHandler runs with the unknown name in its "func" variable.
const RpcFunction kFuncHandler[] = {
    {"funcHandler",
     [](RpcChannel &c, ErrorSet &) { RecordingChannel::Of(c).Note("funcHandler " + ValueOf(c, "func")); }},
    {nullptr, nullptr},
};

TEST(RpcChannelPeerTest, UnknownFunctionsAndFailingHandlers) {
    // "tables" are registered in the order listed. "func" is the first frame the peer sends.
    // "notes" and "journal" are the expected handler notes and the text the error journal writes.
    struct Case {
        const char *name;
        std::vector<RpcFunctionTable> tables;
        std::string func;
        std::vector<std::string> notes;
        std::string journal;
    };
    // With errorHandler registered, the error reaches it and the journal stays empty. Without it,
    // the journal writes the error. For an unknown name, funcHandler takes the call and
    // errorHandler is not called.
    const Case cases[] = {
        {"unknown, no funcHandler: errorHandler",
         {kFailingFunctions, kErrorHandler},
         "no-such",
         {"errorHandler: Internal function 'no-such' unregistered!", "mark"},
         ""},
        {"unknown, funcHandler runs",
         {kFailingFunctions, kErrorHandler, kFuncHandler},
         "no-such",
         {"funcHandler no-such", "mark"},
         ""},
        {"unknown, no handler at all: the journal",
         {kFailingFunctions},
         "no-such",
         {"mark"},
         "Error error:\n\tInternal function 'no-such' unregistered!\n"},
        {"fatal: the operation is named",
         {kFailingFunctions, kErrorHandler},
         "test-fatal",
         {"errorHandler: Operation 'test-fatal' failed.\nCan't connect an existing connection!", "mark"},
         ""},
        {"failed, not fatal",
         {kFailingFunctions, kErrorHandler},
         "test-fail",
         {"errorHandler: Partner exited unexpectedly.", "mark"},
         ""},
        {"fatal without errorHandler: the journal",
         {kFailingFunctions},
         "test-fatal",
         {"mark"},
         "Error error:\n\tOperation 'test-fatal' failed.\n\tCan't connect an existing connection!\n"},
    };
    // Each case gets its own watchdog, journal capture, conversation and peer thread, so one
    // case's state cannot leak into the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog(60);
        // The capture clears the text it shares across instances, so Written holds only this
        // case's journal output.
        rpc_test::JournalCapture journal;
        TcpConversation t(c.tables);
        ASSERT_TRUE(t.Connect());
        net_test::PeerThread server([&] {
            ASSERT_TRUE(t.peer.Accept());
            EXPECT_EQ(t.peer.NextFunc(), "protocol");
            EXPECT_EQ(t.peer.NextFunc(), "user-go");
            // The function under test, then the mark, then "release" go out in one send. The
            // dispatch must survive the first frame to reach the other two.
            t.peer.Send(Message(c.func) + Message("test-mark") + Message("release"));
            EXPECT_TRUE(t.peer.Silent(200));
            t.peer.Close();
        });
        t.channel->Invoke("user-go");
        t.channel->Dispatch(RpcChannel::kUntilReleased);
        // A failing handler never ends the dispatch by itself.
        EXPECT_EQ(t.channel->notes, c.notes);
        EXPECT_EQ(journal.Written(), c.journal);
        // A handler's failure is never counted as a receive failure.
        EXPECT_TRUE(t.channel->RecvErrors().IsEmpty());
        t.channel->Disconnect();
    }
}

// The peer closes at every point of a conversation; the client's dispatch always ends, with
// a receive failure unless the conversation was complete.
TEST(RpcChannelPeerTest, PeerClosesAtEachPoint) {
    // "test-ask" answers with "test-answer", so the conversation has a reply that the peer can
    // wait for.
    static const RpcFunction answering[] = {
        {"test-ask", [](RpcChannel &c, ErrorSet &) { c.Invoke("test-answer"); }},
        {nullptr, nullptr},
    };
    // closeAfter is the number of scripted steps the peer takes before it closes. At 0 it closes
    // right after Accept; at 5 the whole conversation, "release" included, has happened.
    for (int closeAfter = 0; closeAfter <= 5; ++closeAfter) {
        SCOPED_TRACE("the peer closes after step " + std::to_string(closeAfter));
        Watchdog watchdog(60);
        TcpConversation t({answering});
        ASSERT_TRUE(t.Connect());
        net_test::PeerThread server([&] {
            ASSERT_TRUE(t.peer.Accept());
            // The steps are in conversation order, and each one reads or writes a single frame.
            std::vector<std::function<void()>> steps = {
                [&] { EXPECT_EQ(t.peer.NextFunc(), "protocol"); },
                [&] { EXPECT_EQ(t.peer.NextFunc(), "user-go"); },
                [&] { t.peer.Send(Message("test-ask")); },
                [&] { EXPECT_EQ(t.peer.NextFunc(), "test-answer"); },
                [&] { t.peer.Send(Message("release")); },
            };
            // For example, closeAfter 3 reads "protocol" and "user-go", sends "test-ask", then
            // closes without reading "test-answer".
            for (int i = 0; i < closeAfter; ++i) steps[static_cast<size_t>(i)]();
            // Only the complete conversation checks that the client sends nothing more. In the
            // shorter ones the client may still be writing when the close comes.
            if (closeAfter == 5) {
                EXPECT_TRUE(t.peer.Silent(200));
            }
            t.peer.Close();
        });
        auto start = net_test::Clock::now();
        t.channel->Invoke("user-go");
        t.channel->Dispatch(RpcChannel::kUntilReleased);
        // Joining first means the peer's expectations have finished before the client's state is
        // checked.
        server.Join();
        // Dispatch must end within 10000 ms of the start, so a close at any step cannot leave it
        // waiting.
        EXPECT_LT(net_test::MsSince(start), 10000);
        // Before step 5 the "release" never came, so Dispatch ended on the close, and that counts
        // as a receive failure.
        if (closeAfter < 5) {
            EXPECT_TRUE(t.channel->RecvErrors().Failed());
            // Silent from now on.
            EXPECT_EQ(t.channel->InvokeOne("user-more"), 0);
        } else {
            EXPECT_TRUE(t.channel->RecvErrors().IsEmpty()) << FormatErrors(t.channel->RecvErrors());
        }
        t.channel->Disconnect();
    }
}

// Duplex sending: once the peer reports reverse traffic, Invoke flushes after every 700
// bytes and, over 2000 bytes in flight, waits for the peer's "flush2". The peer answers each
// "flush1" late and checks its count against the bytes that really came.
TEST(RpcChannelPeerTest, DuplexSendingWaitsForFlush2) {
    Watchdog watchdog(60);
    TcpConversation t;
    ASSERT_TRUE(t.Connect());
    // Each of the 40 puts carries 500 bytes of data, some 20000 bytes in all.
    const int kPuts = 40;
    // The count is written by the peer thread and read only after Join.
    int flushes = 0;
    net_test::PeerThread server([&] {
        ASSERT_TRUE(t.peer.Accept());
        EXPECT_EQ(t.peer.NextFunc(), "protocol");
        EXPECT_EQ(t.peer.NextFunc(), "user-start");
        // "rseq" 1 reports reverse traffic and switches the client to duplex sending. "release"
        // ends the client's first Dispatch.
        t.peer.Send(Message("flush2", {{"rseq", "1"}}) + Message("release"));
        // The peer counts the bytes of every frame except "flush1" since the last "flush1", to
        // check the client's own count.
        size_t bytesSinceFlush = 0;
        int puts = 0;
        for (;;) {
            Decoded d;
            // A frame's size is measured as how much Raw() grew while reading it.
            size_t before = t.peer.Raw().size();
            if (!t.peer.ReadMessage(&d)) {
                ADD_FAILURE() << "the conversation stopped after " << puts << " puts";
                return;
            }
            size_t frame = t.peer.Raw().size() - before;
            if (d.Func() == "flush1") {
                ++flushes;
                EXPECT_EQ(d.Get("himark"), "2000");
                // The client's count includes the "flush1" frame itself as 60 bytes, as in the
                // golden test where 701 bytes gave "fseq" 761.
                EXPECT_EQ(d.Get("fseq"), std::to_string(bytesSinceFlush + 60));
                EXPECT_EQ(d.Get("rseq"), "<absent>");
                bytesSinceFlush = 0;
                // The late answer keeps bytes in flight, so the client really has to wait once it
                // passes 2000.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                // Echoing "fseq" back lets the client subtract those bytes from its in-flight
                // count.
                t.peer.Send(Message("flush2", {{"himark", d.Get("himark")}, {"fseq", d.Get("fseq")}}));
                continue;
            }
            bytesSinceFlush += frame;
            if (d.Func() == "release2") break;
            EXPECT_EQ(d.Func(), "user-put");
            ++puts;
        }
        EXPECT_EQ(puts, kPuts);
        EXPECT_TRUE(t.peer.Silent(200));
        t.peer.Close();
    });
    t.channel->Invoke("user-start");
    t.channel->Dispatch(RpcChannel::kUntilReleased);
    // Without reverse traffic Invoke would not be in duplex mode, and the bounds below would prove
    // nothing.
    ASSERT_NE(t.channel->Flow().reverseInFlight, 0);
    const std::string data(500, 'p');
    int64_t highest = 0;
    for (int i = 0; i < kPuts; ++i) {
        t.channel->Store("data", TextSpan(data.data(), data.size()));
        t.channel->Invoke("user-put");
        // This records the peak in-flight count seen after each Invoke returns.
        highest = std::max(highest, t.channel->Flow().inFlight);
    }
    t.channel->Invoke("release2");
    t.channel->Disconnect();
    server.Join();
    // Without waiting the count would have reached some 21000 bytes.
    EXPECT_LE(highest, 2000);
    // Each put frame is over 500 bytes, so every second put passes 700 and triggers a flush. Forty
    // puts give at least 20.
    EXPECT_GE(flushes, 20);
    EXPECT_TRUE(t.channel->RecvErrors().IsEmpty()) << FormatErrors(t.channel->RecvErrors());
    EXPECT_TRUE(t.channel->SendErrors().IsEmpty()) << FormatErrors(t.channel->SendErrors());
}

}  // namespace
}  // namespace clientlib
