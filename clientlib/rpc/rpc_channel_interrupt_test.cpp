// The clean-up a connecting channel registers with the interrupt handlers: it pushes out
// buffered output, but only when it can take the transport at once, and never for longer
// than a second. The tests run it from a thread of their own, as the interrupt watcher does.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "clientlib/platform/child_process.h"
#include "clientlib/platform/detached_process.h"
#include "clientlib/rpc/rpc_channel.h"
#include "clientlib/rpc/rpc_channel_test_util.h"
#include "clientlib/rpc/rpc_transport.h"

namespace clientlib {
namespace {

using rpc_test::Message;
using rpc_test::TcpConversation;
using rpc_test::Watchdog;

// The "protocol" message the client sends first over its TCP connection.
std::string ProtocolMessage(TcpConversation &t) {
    return Message("protocol", {{"sndbuf", std::to_string(t.channel->Transport()->GetSendBuffering())},
                                {"rcvbuf", std::to_string(t.channel->Transport()->GetRecvBuffering())}});
}

int64_t RunInterruptMs(InterruptHandlers &interrupts) {
    auto start = net_test::Clock::now();
    std::thread watcher([&] { interrupts.Run(); });
    watcher.join();
    return net_test::MsSince(start);
}

TEST(RpcChannelInterruptTest, BufferedOutputGoesOutOnInterrupt) {
    Watchdog watchdog(30);
    TcpConversation t;
    ASSERT_TRUE(t.Connect());
    ASSERT_TRUE(t.peer.Accept());
    t.channel->Store("arg", "1");
    t.channel->Invoke("user-x");
    ASSERT_TRUE(t.peer.Silent(200)) << "small messages stay buffered until a flush";
    EXPECT_LT(RunInterruptMs(t.interrupts), 1000);
    std::string bytes;
    const std::string expected = ProtocolMessage(t) + Message("user-x", {{"arg", "1"}});
    ASSERT_TRUE(t.peer.ReadExactly(expected.size(), &bytes));
    EXPECT_EQ(bytes, expected);
    t.peer.Close();
    t.channel->Disconnect();
}

// While the owner waits inside the transport the clean-up does nothing and returns at once;
// the owner's conversation goes on undisturbed.
TEST(RpcChannelInterruptTest, NothingWhileTheOwnerUsesTheTransport) {
    Watchdog watchdog(30);
    TcpConversation t;
    ASSERT_TRUE(t.Connect());
    ASSERT_TRUE(t.peer.Accept());
    std::thread owner([&] {
        t.channel->Invoke("user-x");
        t.channel->Dispatch(RpcChannel::kUntilReleased);
    });
    // Both messages arrive once the owner waits for a reply.
    EXPECT_EQ(t.peer.NextFunc(), "protocol");
    EXPECT_EQ(t.peer.NextFunc(), "user-x");
    EXPECT_LT(RunInterruptMs(t.interrupts), 200);
    t.peer.Send(Message("release"));
    owner.join();
    EXPECT_TRUE(t.channel->RecvErrors().IsEmpty());
    EXPECT_TRUE(t.peer.Silent(100));
    t.peer.Close();
    t.channel->Disconnect();
}

// A peer that does not read: the clean-up gives up after about a second.
TEST(RpcChannelInterruptTest, GivesUpAfterASecond) {
    Watchdog watchdog(60);
    net_test::ConfigScope config;
    config.Set("net.bufsize=64m,net.sendlimit=64m");
    TcpConversation t;
    ASSERT_TRUE(t.Connect());
    ASSERT_TRUE(t.peer.Accept());
    const std::string data(32 * 1024 * 1024, 'd');
    t.channel->Store("data", TextSpan(data.data(), data.size()));
    t.channel->Invoke("user-put");
    ASSERT_GT(t.channel->Transport()->BufferedOutput(), data.size());
    const int64_t ms = RunInterruptMs(t.interrupts);
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 3000);
    // The rest goes out with the owner's own flush once the peer reads, all of it in order.
    const std::string expected = ProtocolMessage(t) + Message("user-put", {{"data", data}});
    net_test::PeerThread reader([&] {
        std::string bytes;
        EXPECT_TRUE(t.peer.ReadExactly(expected.size(), &bytes, 20000));
        EXPECT_TRUE(bytes == expected);
        t.peer.Close();
    });
    t.channel->Disconnect();
    EXPECT_TRUE(t.channel->SendErrors().IsEmpty());
}

// The clean-up is registered only while connected: after Disconnect, and after the channel
// is gone, an interrupt finds nothing of it.
TEST(RpcChannelInterruptTest, RegisteredOnlyWhileConnected) {
    InterruptHandlers interrupts;
    {
        rpc_test::LoopbackPeer peer;
        RpcServiceHost host;
        ErrorSet errors;
        host.SetEndpoint(peer.PortString().c_str(), errors);
        {
            RpcChannel channel(&host, RpcChannel::kClient, &interrupts);
            channel.Connect(errors);
            ASSERT_TRUE(channel.IsConnected());
            ASSERT_TRUE(peer.Accept());
            channel.Disconnect();
            RunInterruptMs(interrupts);
            channel.Connect(errors);
            ASSERT_TRUE(peer.Accept());
            peer.Close();
        }
        EXPECT_LT(RunInterruptMs(interrupts), 200);
    }
}

// Without a socket to wait on (a command's pipes, here an in-memory transport) the clean-up
// cannot bound a write, so it sends nothing rather than risk holding up the end.
TEST(RpcChannelInterruptTest, NothingWithoutASocket) {
    rpc_test::ScriptedChannel s;
    s.channel->Invoke("user-x");
    EXPECT_LT(RunInterruptMs(s.interrupts), 200);
    EXPECT_EQ(s.script->SentCount(), 0u);
}

// ---- A real interrupt, in a child process: the process always ends, with 255. ----
//
// The child is a fresh run of this test binary (not a fork of a process that has threads
// of its own, whose locks a forked child could inherit held), told by the environment
// which scenario to play against the parent's peer.

// Runs the scenario in a child; its exit code, or -1 when it had to be killed after ten
// seconds (a hang).
int RunScenario(const std::string &scenario, const std::string &port) {
    std::string self;
    platform::SysError error;
    if (!platform::RunningExecutablePath(&self, &error)) return -2;
    setenv("OSKIN_RPC_INTERRUPT_SCENARIO", scenario.c_str(), 1);
    setenv("OSKIN_RPC_INTERRUPT_PORT", port.c_str(), 1);
    platform::ChildProcess child;
    bool started = platform::StartChild({self, "--gtest_filter=RpcInterruptChild.Run"}, {}, &child, &error);
    unsetenv("OSKIN_RPC_INTERRUPT_SCENARIO");
    unsetenv("OSKIN_RPC_INTERRUPT_PORT");
    if (!started) return -2;
    bool ended = false;
    int code = -1;
    platform::WaitChildFor(&child, 10000, &ended, &code, nullptr);
    if (!ended) {
        platform::StopChild(child, platform::StopRequest::Kill, nullptr);
        platform::WaitChild(&child, &code, nullptr);
        return -1;
    }
    return code;
}

// The child's side: a channel registered with the process's own interrupt handlers,
// connected to the parent's peer, playing one scenario.
TEST(RpcInterruptChild, Run) {
    const char *scenario = getenv("OSKIN_RPC_INTERRUPT_SCENARIO");
    if (!scenario) GTEST_SKIP() << "runs only as a child of the real-interrupt tests";
    const std::string which = scenario;
    if (which == "peer does not read") ApplySettingText("net.bufsize=64m,net.sendlimit=64m");
    RpcServiceHost host;
    ErrorSet errors;
    host.SetEndpoint(getenv("OSKIN_RPC_INTERRUPT_PORT"), errors);
    RpcChannel channel(&host, RpcChannel::kClient);
    channel.Connect(errors);
    if (errors.Failed()) _exit(2);
    if (which == "flush") {
        channel.Invoke("user-x");
        raise(SIGINT);
    } else if (which == "owner waits") {
        std::thread interrupter([] {
            usleep(300 * 1000);
            kill(getpid(), SIGINT);
        });
        interrupter.detach();
        channel.Invoke("user-x");
        channel.Dispatch(RpcChannel::kUntilReleased);  // the peer never answers
    } else if (which == "peer does not read") {
        const std::string data(32 * 1024 * 1024, 'd');
        channel.Store("data", TextSpan(data.data(), data.size()));
        channel.Invoke("user-put");
        raise(SIGINT);
    }
    for (int i = 0; i < 500; ++i) usleep(10000);  // the interrupt ends the process first
    _exit(0);                                     // reached only when the interrupt did not end the process
}

TEST(RpcChannelInterruptTest, ARealInterruptFlushesAndEnds) {
    Watchdog watchdog(60);
    rpc_test::LoopbackPeer peer;
    int code = -2;
    std::thread child([&] { code = RunScenario("flush", peer.PortString()); });
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(peer.NextFunc(), "protocol");
    EXPECT_EQ(peer.NextFunc(), "user-x");
    child.join();
    EXPECT_EQ(code, 255);
}

TEST(RpcChannelInterruptTest, ARealInterruptEndsAnOwnerThatWaits) {
    Watchdog watchdog(60);
    rpc_test::LoopbackPeer peer;
    int code = -2;
    auto start = net_test::Clock::now();
    std::thread child([&] { code = RunScenario("owner waits", peer.PortString()); });
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(peer.NextFunc(), "protocol");
    EXPECT_EQ(peer.NextFunc(), "user-x");
    child.join();
    EXPECT_EQ(code, 255);
    EXPECT_LT(net_test::MsSince(start), 5000);
}

TEST(RpcChannelInterruptTest, ARealInterruptEndsWhenThePeerDoesNotRead) {
    Watchdog watchdog(60);
    rpc_test::LoopbackPeer peer;
    int code = -2;
    auto start = net_test::Clock::now();
    std::thread child([&] { code = RunScenario("peer does not read", peer.PortString()); });
    ASSERT_TRUE(peer.Accept());
    child.join();
    EXPECT_EQ(code, 255);
    EXPECT_LT(net_test::MsSince(start), 5000);
}

}  // namespace
}  // namespace clientlib
