/*
 * Tests NetTcpTransport against a raw loopback peer socket that each test drives directly,
 * checking end of stream, resets, time limits, half-closed sending, closing, socket options,
 * protocol checks and fault handling. The fixture listens on loopback, and Connect builds a
 * NetTcpEndPoint over a chosen Sockets layer, connects it and accepts the peer descriptor. Tests
 * then write and read on the peer with the support helpers while the transport is exercised
 * through its NetTransportBase interface. FaultySockets and FailNth wrap the system sockets to
 * fail or shorten chosen calls, so error paths run without a misbehaving network. Timing checks
 * hold ranges with slack, and "net.maxwait" bounds every wait so a broken transport fails instead
 * of hanging.
 */
#include "clientlib/net/net_tcp_transport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <string>

#include "clientlib/net/net_tcp_end_point.h"
#include "clientlib/net/net_test_support.h"
#include "testing/descriptor_limit.h"
#include "testing/error_set_matchers.h"

// posix_spawnp below passes this environment to the spawned timeout and openssl child.
extern char **environ;

namespace clientlib {
namespace {

using namespace net_test;
using platform::AddressFamily;
using platform::SysError;
using testing_support::FormatErrors;
using testing_support::HasNoErrors;

// Our transport connected to a raw loopback peer socket that the test drives.
class NetTcpTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        config.Set("net.maxwait=10");  // no test can hang on a wait
        // ListenLoopback reports the port it listens on through port, which Connect and
        // ConnectLoopback then target.
        listenFd = ListenLoopback(AddressFamily::IPv4, &port);
        ASSERT_GE(listenFd, 0);
    }
    void TearDown() override {
        // Only descriptors still held are closed; tests that close peer themselves set it to -1,
        // so it is never closed twice.
        if (peer >= 0) Sys().Close(peer, nullptr);
        if (listenFd >= 0) Sys().Close(listenFd, nullptr);
    }
    // Connects a transport through sockets (default: the system's) and accepts the peer.
    std::unique_ptr<NetTransportBase> Connect(platform::Sockets &sockets = platform::SystemSockets()) {
        // The end point is kept in the fixture, so it stays alive after Connect returns the
        // transport.
        endpoint = std::make_unique<NetTcpEndPoint>(
            NetPortAddress(("127.0.0.1:" + std::to_string(port)).c_str()), sockets);
        ErrorSet errors;
        std::unique_ptr<NetTransportBase> t = endpoint->Connect(errors);
        EXPECT_THAT(errors, HasNoErrors());
        // A test that connects once per case replaces the previous case's peer, so no peer
        // descriptor is left open between cases.
        if (peer >= 0) Sys().Close(peer, nullptr);
        peer = AcceptWithin(listenFd, 2000);
        EXPECT_GE(peer, 0);
        return t;
    }
    // Receives exactly n bytes (bounded by net.maxwait and a round count).
    std::string ReceiveN(NetTransportBase &t, size_t n, ErrorSet &errors) {
        // Stops at the first Receive that returns 0 or -1, so the result can be shorter than n and
        // callers compare it whole. The 1000-round cap bounds the loop even when every call yields
        // a single byte.
        std::string out(n, '\0');
        size_t got = 0;
        for (int round = 0; round < 1000 && got < n; ++round) {
            int r = t.Receive(&out[got], n - got, errors);
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        out.resize(got);
        return out;
    }

    // Settings made through config apply to every transport the test creates afterwards.
    ConfigScope config;
    int listenFd = -1;
    int port = 0;
    int peer = -1;
    std::unique_ptr<NetTcpEndPoint> endpoint;
};

TEST_F(NetTcpTransportTest, PeerClosesMidStream) {
    std::unique_ptr<NetTransportBase> t = Connect();
    // The peer writes all ten bytes before closing, so they must still be delivered ahead of the
    // end of stream.
    ASSERT_TRUE(SendAll(peer, "0123456789", 2000));
    Sys().Close(peer, nullptr);
    peer = -1;
    ErrorSet errors;
    EXPECT_EQ("0123456789", ReceiveN(*t, 10, errors));
    char c;
    EXPECT_EQ(0, t->Receive(&c, 1, errors));  // end of stream: no error of its own
    EXPECT_THAT(errors, HasNoErrors());
    // Reading the end of stream is enough to make the transport report itself dead.
    EXPECT_FALSE(t->IsAlive());
    // Sending into the closed connection fails (a reset, then a broken pipe), never
    // silently and never with a signal.
    std::string block(65536, 'x');
    // The first sends can still land in the local socket buffer before the peer's reset comes
    // back; up to 100 blocks of 64 KiB give the failure room to appear, and the loop stops at the
    // first one.
    for (int i = 0; i < 100 && !errors.Failed(); ++i) t->Send(block.data(), block.size(), errors);
    ASSERT_TRUE(errors.Failed());
    std::string text = FormatErrors(errors);
    // find returning 0 means the text starts with this prefix; only the prefix is fixed because
    // the error name after "E" is either the reset or the broken pipe.
    EXPECT_EQ(0u, text.find("TCP send failed.\nwrite: socket: E")) << text;
}

TEST_F(NetTcpTransportTest, PeerResets) {
    std::unique_ptr<NetTransportBase> t = Connect();
    ErrorSet errors;
    t->Send("ping", 4, errors);
    ASSERT_EQ("ping", ReceiveAll(peer, 4, 2000));
    ASSERT_TRUE(Sys().SetOption(peer, platform::SocketOption::Linger, 0, nullptr));
    Sys().Close(peer, nullptr);  // linger 0: the close sends a reset
    peer = -1;
    char buf[8];
    // Unlike the orderly end of stream above, a reset makes Receive return -1 with an error.
    EXPECT_EQ(-1, t->Receive(buf, sizeof buf, errors));
    EXPECT_EQ("TCP receive failed.\nread: socket: ECONNRESET", FormatErrors(errors));
    EXPECT_FALSE(t->IsAlive());
}

// Each case sets a 1 s limit and measures how long the transfer takes: 900 ms at least shows the
// limit was honoured, the upper bound allows scheduling slack.
TEST_F(NetTcpTransportTest, MaxWait) {
    struct Case {
        const char *name;
        bool send;             // we send (to a peer reading 1 byte a second) or receive
        int trickleMs;         // the peer's pause between single bytes; 0: silent
        const char *expected;  // "" : no error
        int64_t minMs, maxMs;
    } cases[] = {
        {"silent peer", false, 0, "TCP receive exceeded maximum configured duration of 1 seconds.", 900,
         2500},
        {"peer reads 1 byte a second", true, 1000,
         "TCP send exceeded maximum configured duration of 1 seconds.", 900, 6000},
        // Each byte is progress: the limit applies to a wait without any.
        {"peer sends 1 byte every 300 ms", false, 300, "", 0, 4000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Overrides the fixture's 10 s limit for this case.
        config.Set("net.maxwait=1");
        std::unique_ptr<NetTransportBase> t = Connect();
        std::atomic<bool> stop{false};
        // The thread works on a copy of this case's peer descriptor.
        int fd = peer;
        PeerThread trickle([&] {
            // At most 20 rounds; with trickleMs 0 the loop ends at once and the peer stays silent.
            for (int i = 0; i < 20 && !stop && c.trickleMs > 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.trickleMs));
                if (stop) break;
                if (c.send) {
                    char b;
                    size_t got = 0;
                    // Reading one byte a second frees too little room for the sender to move
                    // anything within 1 s, so the 32 MiB send is expected to fail on the limit.
                    Sys().Receive(fd, &b, 1, false, &got, nullptr);
                } else if (i < 5) {
                    SendAll(fd, "t", 500);
                }
            }
        });
        ErrorSet errors;
        Clock::time_point start = Clock::now();
        if (c.send) {
            // 32 MiB is far more than the socket buffers hold, so the send must wait on the slow
            // peer.
            std::string big(32 << 20, 'b');
            t->Send(big.data(), big.size(), errors);
        } else if (c.trickleMs > 0) {
            EXPECT_EQ("ttttt", ReceiveN(*t, 5, errors));
        } else {
            char b;
            EXPECT_EQ(-1, t->Receive(&b, 1, errors));
        }
        // Time is taken before stopping the thread, so the join is not counted.
        int64_t spent = MsSince(start);
        // The thread checks stop after each pause, so the join waits at most one trickle interval.
        stop = true;
        trickle.Join();
        EXPECT_EQ(c.expected, FormatErrors(errors));
        EXPECT_GE(spent, c.minMs);
        EXPECT_LE(spent, c.maxMs);
    }
}

// After the peer's FIN the receive direction is no longer offered: a step that offers
// both directions keeps sending to the half-closed peer instead of reporting "nothing
// moved" and leaving the rest unsent.
TEST_F(NetTcpTransportTest, SendingGoesOnAfterThePeersEndOfStream) {
    std::unique_ptr<NetTransportBase> t = Connect();
    // Sends the peer's FIN to the transport while the peer can still read.
    ASSERT_EQ(0, ::shutdown(peer, SHUT_WR));
    // A 4 MiB pattern repeating every 23 bytes, so lost or reordered bytes show in the comparison
    // below.
    std::string data(4 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23);
    std::string received;
    int fd = peer;
    // The peer drains concurrently; without it the transport's send would stall once the buffers
    // fill.
    PeerThread reader([&] { received = ReceiveAll(fd, data.size(), 10000); });
    char room[64];
    IoWindow w;
    w.sendPtr = data.data();
    w.sendEnd = data.data() + data.size();
    w.recvPtr = room;
    w.recvEnd = room + sizeof room;
    ErrorSet sendErrors, recvErrors;
    // Each call offers both directions because the receive window is not empty; the loop ends when
    // all is sent, when a call returns false, or after 100000 rounds.
    for (int i = 0; i < 100000 && w.WantsSend(); ++i) {
        if (!t->SendOrReceive(w, sendErrors, recvErrors)) break;
    }
    EXPECT_FALSE(w.WantsSend()) << (w.sendEnd - w.sendPtr) << " bytes unsent";
    EXPECT_THAT(sendErrors, HasNoErrors());
    EXPECT_THAT(recvErrors, HasNoErrors());
    // recvPtr did not move: the FIN delivered no bytes into the window.
    EXPECT_EQ(room, w.recvPtr);
    reader.Join();
    EXPECT_TRUE(received == data) << received.size() << " of " << data.size() << " bytes arrived";
    // Only the receive direction left: the end of stream, without an error.
    IoWindow r;
    r.recvPtr = room;
    r.recvEnd = room + sizeof room;
    // With only the receive direction offered, the call returns false for the end of stream
    // without filling recvErrors.
    EXPECT_FALSE(t->SendOrReceive(r, sendErrors, recvErrors));
    EXPECT_THAT(recvErrors, HasNoErrors());
}

// Fails or shortens chosen calls of the socket layer.
class FaultySockets : public platform::SocketWrapper {
public:
    // SendBrokenPipe fails every send; the InterruptedOnce modes fail only the first consuming
    // call with EINTR; SendShort passes at most 3 bytes a call.
    enum class Mode { SendBrokenPipe, SendInterruptedOnce, SendShort, ReceiveReset, ReceiveInterruptedOnce };
    explicit FaultySockets(Mode mode) : SocketWrapper(platform::SystemSockets()), mode_(mode) {}
    // Send calls are faulted before reaching the system; in SendShort the 40-byte message takes 14
    // calls, thirteen of 3 bytes and one of 1.
    bool Send(int s, const void *d, size_t n, size_t *sent, SysError *e) override {
        if (mode_ == Mode::SendBrokenPipe) return Fail(e, EPIPE, sent);
        if (mode_ == Mode::SendInterruptedOnce && !failedOnce_) {
            failedOnce_ = true;
            return Fail(e, EINTR, sent);
        }
        if (mode_ == Mode::SendShort && n > 3) n = 3;
        return target().Send(s, d, n, sent, e);
    }
    // Peeking calls pass through untouched, so only consuming reads are faulted.
    bool Receive(int s, void *b, size_t n, bool peek, size_t *got, SysError *e) override {
        if (!peek && mode_ == Mode::ReceiveReset) return Fail(e, ECONNRESET, got);
        if (!peek && mode_ == Mode::ReceiveInterruptedOnce && !failedOnce_) {
            failedOnce_ = true;
            return Fail(e, EINTR, got);
        }
        return target().Receive(s, b, n, peek, got, e);
    }

private:
    // Mimics a failed socket call: nothing transferred, the code in the error when one is asked
    // for.
    static bool Fail(SysError *e, int code, size_t *count) {
        *count = 0;
        if (e) *e = SysError{code};
        return false;
    }
    Mode mode_;
    // Each case builds its own wrapper, so the one-time failure happens once per case.
    bool failedOnce_ = false;
};

TEST_F(NetTcpTransportTest, SocketFaults) {
    using Mode = FaultySockets::Mode;
    struct Case {
        const char *name;
        Mode mode;
        const char *errors;
        bool bytesArrive;  // the peer gets the whole message / we get the peer's
    } cases[] = {
        {"send: broken pipe", Mode::SendBrokenPipe, "TCP send failed.\nwrite: socket: EPIPE", false},
        {"send: interrupted once", Mode::SendInterruptedOnce, "", true},
        {"send: 3 bytes a call", Mode::SendShort, "", true},
        {"receive: reset", Mode::ReceiveReset, "TCP receive failed.\nread: socket: ECONNRESET", false},
        {"receive: interrupted once", Mode::ReceiveInterruptedOnce, "", true},
    };
    const std::string message = "a message of some forty bytes, in order.";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FaultySockets faulty(c.mode);
        std::unique_ptr<NetTransportBase> t = Connect(faulty);
        ErrorSet errors;
        // The three send modes exercise Send; the rest have the peer send and the transport
        // receive.
        bool sending = c.mode == Mode::SendBrokenPipe || c.mode == Mode::SendInterruptedOnce ||
                       c.mode == Mode::SendShort;
        if (sending) {
            t->Send(message.data(), message.size(), errors);
            // When nothing should arrive the wait is shortened to 200 ms so failing cases do not
            // spend 2 s.
            std::string got = ReceiveAll(peer, message.size(), c.bytesArrive ? 2000 : 200);
            EXPECT_EQ(c.bytesArrive ? message : "", got);
        } else {
            ASSERT_TRUE(SendAll(peer, message, 2000));
            std::string got = ReceiveN(*t, message.size(), errors);
            EXPECT_EQ(c.bytesArrive ? message : "", got);
        }
        EXPECT_EQ(c.errors, FormatErrors(errors));
        // The transport is released while faulty still exists, since its close goes through that
        // socket layer.
        t.reset();
    }
}

// Close lets the peer close first after a last read, but waits at most 2 s (or
// "net.maxwait" when that is smaller) for a peer that never does.
TEST_F(NetTcpTransportTest, CloseWaitIsBounded) {
    // Close's bound is 2 s by default, 1 s with "net.maxwait=1", and still 2 s with 30 because the
    // smaller value is taken.
    struct Case {
        const char *name;
        const char *maxwait;
        bool peerCloses;
        int64_t minMs, maxMs;
    } cases[] = {
        {"peer stays, default bound", "net.maxwait=0", false, 1900, 3500},
        {"peer stays, maxwait 1", "net.maxwait=1", false, 900, 1900},
        {"peer stays, maxwait above 2 s", "net.maxwait=30", false, 1900, 3500},
        {"peer closes", "net.maxwait=0", true, 0, 800},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        config.Set(c.maxwait);
        std::unique_ptr<NetTransportBase> t = Connect();
        // The last transfer before Close is a read, which makes Close wait for the peer to close
        // first.
        ASSERT_TRUE(SendAll(peer, "last", 2000));
        ErrorSet errors;
        ASSERT_EQ("last", ReceiveN(*t, 4, errors));
        int fd = peer;
        PeerThread closer([&] {
            if (!c.peerCloses) return;
            // The peer shuts down after 100 ms, so Close should return well before the 800 ms
            // bound.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::shutdown(fd, SHUT_WR);
        });
        Clock::time_point start = Clock::now();
        t->Close();
        int64_t spent = MsSince(start);
        closer.Join();
        EXPECT_GE(spent, c.minMs);
        EXPECT_LE(spent, c.maxMs);
        // A closed transport reports descriptor -1.
        EXPECT_EQ(-1, t->GetFd());
        EXPECT_FALSE(t->IsAlive());
        t->Close();  // a second close does nothing
    }
}

// The transport sends whole messages: a small one after a large one must not wait for the
// peer's (delayed) acknowledgement.
TEST_F(NetTcpTransportTest, SmallMessagesAreNotHeldBack) {
    std::unique_ptr<NetTransportBase> t = Connect();
    ASSERT_TRUE(t);
    int v = 0;
    // A nonzero NoDelay shows small writes are sent at once instead of being coalesced.
    ASSERT_TRUE(Sys().GetOption(t->GetFd(), platform::SocketOption::NoDelay, &v, nullptr));
    EXPECT_NE(0, v);
}

TEST_F(NetTcpTransportTest, KeepAliveSettings) {
    // The system's default idle time, read from a fresh socket, is what cases that leave idle
    // alone expect.
    int defaultIdle = 0;
    {
        int fd = -1;
        ASSERT_TRUE(Sys().Open(AddressFamily::IPv4, &fd, nullptr));
        ASSERT_TRUE(Sys().GetOption(fd, platform::SocketOption::KeepAliveIdle, &defaultIdle, nullptr));
        Sys().Close(fd, nullptr);
    }
    struct Case {
        const char *name;
        const char *settings;
        int keepAlive, idle, interval;  // interval -1: not checked
        const char *line;               // a line that must be traced at net level 1 ("" none)
        const char *alwaysLine;         // a line traced even at level 0 ("" none)
    } cases[] = {
        {"defaults", "net.keepalive.disable=0", 1, defaultIdle, -1,
         "<-  NetTcpTransport: enabling TCP keepalives\n", ""},
        {"disabled", "net.keepalive.disable=1", 0, defaultIdle, -1,
         "<-  NetTcpTransport: disabling TCP keepalives\n", ""},
        {"idle and interval", "net.keepalive.idle=60,net.keepalive.interval=7", 1, 60, 7,
         "<-  NetTcpTransport: setting TCP keepalive idle = 60 secs, interval = 7 secs\n", ""},
        {"idle without interval", "net.keepalive.idle=60,net.keepalive.interval=0", 1, defaultIdle, -1,
         "<-  NetTcpTransport: not setting TCP keepalive idle = 60 secs, interval = 0 secs because both must "
         "be "
         "positive\n",
         ""},
        // Beyond what the system takes; the milliseconds saturate instead of wrapping.
        {"idle too long", "net.keepalive.idle=2147483647,net.keepalive.interval=5", 1, defaultIdle, -1, "",
         "NetTcpTransport WSAIoctl(idle=2147483647, interval=5000) failed, error = Invalid argument\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs at net trace level 0 and 1: a level-1 line must appear only at level 1,
        // an always-line at both.
        for (int level : {0, 1}) {
            ConfigScope scope;
            scope.Set(c.settings);
            scope.Set(level ? "net=1" : "net=0");
            // The capture exists before Connect, so traces from building the transport are in it.
            TraceCapture trace;
            std::unique_ptr<NetTransportBase> t = Connect();
            ASSERT_TRUE(t);
            int v = -1;
            ASSERT_TRUE(Sys().GetOption(t->GetFd(), platform::SocketOption::KeepAlive, &v, nullptr));
            EXPECT_EQ(c.keepAlive, v);
            ASSERT_TRUE(Sys().GetOption(t->GetFd(), platform::SocketOption::KeepAliveIdle, &v, nullptr));
            EXPECT_EQ(c.idle, v);
            if (c.interval >= 0) {
                ASSERT_TRUE(
                    Sys().GetOption(t->GetFd(), platform::SocketOption::KeepAliveInterval, &v, nullptr));
                EXPECT_EQ(c.interval, v);
            }
            if (*c.line) {
                EXPECT_EQ(level == 1, trace.Has(c.line)) << trace.All();
            }
            if (*c.alwaysLine) {
                EXPECT_TRUE(trace.Has(c.alwaysLine)) << trace.All();
            }
            // At level 0, with no line expected regardless of level, nothing at all may be traced.
            if (level == 0 && !*c.alwaysLine) {
                EXPECT_EQ("", trace.All());
            }
            t.reset();
        }
    }
}

// A TLS client's first bytes on a plain port: refused with the message, the socket closed.
// The TLS client is Debian's openssl s_client.
TEST_F(NetTcpTransportTest, CheckPeerProtocolRefusesATlsClient) {
    struct Case {
        const char *name;
        bool tlsClient;
        const char *errors;
    } cases[] = {
        {"openssl s_client", true,
         "Failed client SSL connection setup, server not using SSL.\naccept: socket: EPROTO"},
        {"plain client", false, ""},
    };
    // The case needs the openssl binary, so the test is skipped without it.
    if (access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/openssl";
    // Port 0 lets the system choose a free port, which is read back from the listening socket
    // below.
    NetTcpEndPoint server{NetPortAddress("127.0.0.1:0")};
    ErrorSet listenErrors;
    server.Listen(listenErrors);
    ASSERT_THAT(listenErrors, HasNoErrors());
    platform::SocketAddress a;
    ASSERT_TRUE(Sys().LocalAddress(server.GetFd(), &a, nullptr));
    std::string target = "127.0.0.1:" + std::to_string(platform::AddressPort(a));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pid_t child = -1;
        int client = -1;
        if (c.tlsClient) {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            // The child's standard streams go to /dev/null, so it writes nothing into the test's
            // output.
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            // timeout ends the child after 10 s even if the kill below is never reached.
            const char *argv[] = {"timeout",  "10",           "openssl", "s_client",
                                  "-connect", target.c_str(), nullptr};
            ASSERT_EQ(0,
                      posix_spawnp(&child, "timeout", &actions, nullptr, const_cast<char **>(argv), environ));
            posix_spawn_file_actions_destroy(&actions);
        } else {
            client = ConnectLoopback(AddressFamily::IPv4, platform::AddressPort(a));
            ASSERT_TRUE(SendAll(client, "plain", 2000));
        }
        // Bounds Accept's wait at 5 s through the end point's break callback.
        DeadlineBreak stop(5000);
        server.SetBreak(&stop);
        ErrorSet errors;
        std::unique_ptr<NetTransportBase> in = server.Accept(errors);
        ASSERT_TRUE(in);
        in->CheckPeerProtocol(errors);
        EXPECT_EQ(c.errors, FormatErrors(errors));
        if (c.tlsClient) {
            // Refusing the TLS client also closed the accepted socket.
            EXPECT_EQ(-1, in->GetFd());
            // The child is killed and reaped, so no process outlives the case.
            kill(child, SIGTERM);
            int status = 0;
            waitpid(child, &status, 0);
        } else {
            // The five bytes are still readable, so the protocol check only peeked.
            EXPECT_EQ("plain", ReceiveN(*in, 5, errors));  // nothing consumed
            Sys().Close(client, nullptr);
        }
    }
}

// select() cannot watch a descriptor of 1024 or more; the transport must.
TEST_F(NetTcpTransportTest, WorksOnADescriptorAbove1023) {
    // A descriptor of 1500 can only exist once the limit exceeds it.
    if (!testing_support::RaiseDescriptorLimit(1600))
        GTEST_SKIP() << "cannot raise the descriptor limit to 1600";
    int client = ConnectLoopback(AddressFamily::IPv4, port);
    ASSERT_GE(client, 0);
    peer = AcceptWithin(listenFd, 2000);
    ASSERT_GE(peer, 0);
    // Duplicates the connection onto the lowest free descriptor of 1500 or above.
    int high = fcntl(client, F_DUPFD_CLOEXEC, 1500);
    ASSERT_GE(high, 1500);
    // After this only the high descriptor refers to the connection.
    Sys().Close(client, nullptr);
    // The socket is already connected; the transport takes it over as a connecting end.
    NetTcpTransport t(high, false, NetPortAddress("127.0.0.1:1"));
    ErrorSet errors;
    t.Send("high", 4, errors);
    EXPECT_EQ("high", ReceiveAll(peer, 4, 2000));
    ASSERT_TRUE(SendAll(peer, "back", 2000));
    EXPECT_EQ("back", ReceiveN(t, 4, errors));
    EXPECT_THAT(errors, HasNoErrors());
}

TEST_F(NetTcpTransportTest, ReceiveStopsWhenTheBreakCallbackSaysSo) {
    std::unique_ptr<NetTransportBase> t = Connect();
    // The break callback ends the wait after about 300 ms, long before the fixture's 10 s limit.
    DeadlineBreak stop(300);
    t->SetBreak(&stop);
    ErrorSet errors;
    char b;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(-1, t->Receive(&b, 1, errors));
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_EQ("TCP receive interrupted by client.", FormatErrors(errors));
    // The transport keeps only a pointer to the callback, so it is cleared before stop goes out of
    // scope.
    t->SetBreak(nullptr);
}

TEST_F(NetTcpTransportTest, BufferingAndQueries) {
    struct Case {
        const char *settings;
        bool awaitReplies;
    } cases[] = {{"net.autotune=0", true}, {"net.autotune=1", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        config.Set(c.settings);
        std::unique_ptr<NetTransportBase> t = Connect();
        int sndbuf = 0;
        ASSERT_TRUE(Sys().GetOption(t->GetFd(), platform::SocketOption::SendBuffer, &sndbuf, nullptr));
        EXPECT_GE(sndbuf, 524288);  // raised to "net.tcpsize" before connecting
        EXPECT_GT(t->GetSendBuffering(), 0);
        // The buffering the transport reports is positive and never more than the socket's send
        // buffer.
        EXPECT_LE(t->GetSendBuffering(), sndbuf);
        EXPECT_GT(t->GetRecvBuffering(), 0);
        EXPECT_EQ(c.awaitReplies, t->ShouldAwaitReplies());
        EXPECT_TRUE(t->IsSocket());
        EXPECT_TRUE(t->IsAlive());
        // After Close, the address queries answer "unknown", the port -1, and Send fails with only
        // the headline, no system error line.
        t->Close();
        EXPECT_EQ("unknown", t->GetAddress(kAddressWithPort).ToString());
        EXPECT_EQ("unknown", t->GetPeerAddress(kAddressWithPort).ToString());
        EXPECT_EQ(-1, t->GetPortNum());
        ErrorSet errors;
        t->Send("x", 1, errors);
        EXPECT_EQ("TCP send failed.", FormatErrors(errors));
    }
}

// Peek (used by the TLS side to recognise a plain client) looks without consuming and
// waits for the first byte at most "ssl.client.timeout".
TEST_F(NetTcpTransportTest, PeekIsBoundedAndConsumesNothing) {
    // Bounds Peek's wait for a first byte to 1 s.
    config.Set("ssl.client.timeout=1");
    struct Case {
        const char *name;
        std::string sent;
        int expected;
        int64_t minMs, maxMs;
    } cases[] = {
        {"bytes waiting", "GET", 3, 0, 500},
        {"fewer than asked", "G", 1, 0, 500},
        {"silent peer", "", -1, 900, 2500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<NetTransportBase> t = Connect();
        if (!c.sent.empty()) {
            ASSERT_TRUE(SendAll(peer, c.sent, 2000));
        }
        // The pause lets the sent bytes arrive first, so cases with data measure no wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        char buf[8] = {};
        Clock::time_point start = Clock::now();
        // Asks for 3 bytes; with only "G" waiting, Peek returns 1 instead of waiting for more.
        EXPECT_EQ(c.expected, t->Peek(t->GetFd(), buf, 3));
        int64_t spent = MsSince(start);
        EXPECT_GE(spent, c.minMs);
        EXPECT_LE(spent, c.maxMs);
        if (c.expected > 0) {
            ErrorSet errors;
            EXPECT_EQ(c.sent, ReceiveN(*t, c.sent.size(), errors));  // still there
        }
        Sys().Close(peer, nullptr);  // so that Close does not wait for it
        peer = -1;
    }
}

// Fails exactly the Nth call of the socket layer (counting every call).
class FailNth : public platform::SocketWrapper {
public:
    // Every call of any method passes through Hit and is counted; only call number n fails, with
    // ENOBUFS or, for Resolve, EAI_FAIL.
    explicit FailNth(int n) : SocketWrapper(platform::SystemSockets()), n_(n) {}
    bool Resolve(const char *h, const char *p, AddressFamily f, int fl,
                 std::vector<platform::SocketAddress> *o, SysError *e) override {
        return Hit(e, EAI_FAIL) && target().Resolve(h, p, f, fl, o, e);
    }
    bool Open(AddressFamily f, int *s, SysError *e) override { return Hit(e) && target().Open(f, s, e); }
    bool SetOption(int s, platform::SocketOption o, int v, SysError *e) override {
        return Hit(e) && target().SetOption(s, o, v, e);
    }
    bool GetOption(int s, platform::SocketOption o, int *v, SysError *e) override {
        return Hit(e) && target().GetOption(s, o, v, e);
    }
    bool Connect(int s, const platform::SocketAddress &a, int t, SysError *e) override {
        return Hit(e) && target().Connect(s, a, t, e);
    }
    bool Send(int s, const void *d, size_t n, size_t *sent, SysError *e) override {
        *sent = 0;
        return Hit(e) && target().Send(s, d, n, sent, e);
    }
    bool Receive(int s, void *b, size_t n, bool peek, size_t *got, SysError *e) override {
        *got = 0;
        return Hit(e) && target().Receive(s, b, n, peek, got, e);
    }
    bool LocalAddress(int s, platform::SocketAddress *a, SysError *e) override {
        return Hit(e) && target().LocalAddress(s, a, e);
    }
    bool PeerAddress(int s, platform::SocketAddress *a, SysError *e) override {
        return Hit(e) && target().PeerAddress(s, a, e);
    }
    bool SetBlocking(int s, bool b, SysError *e) override { return Hit(e) && target().SetBlocking(s, b, e); }
    bool Wait(int s, bool r, bool w, int t, int *ready, SysError *e) override {
        return Hit(e) && target().Wait(s, r, w, t, ready, e);
    }
    // Close still counts as a call, so its failure can be injected like any other.
    bool Close(int s, SysError *e) override {
        // The handle is gone even when close reports a failure.
        target().Close(s, nullptr);
        return Hit(e);
    }
    // True once call n has been reached; false after a run means it made fewer than n calls.
    bool Injected() const { return calls_ >= n_; }

private:
    bool Hit(SysError *e, int code = ENOBUFS) {
        // Calls after the nth succeed again, so each run injects a single failure.
        if (++calls_ != n_) return true;
        if (e) *e = SysError{code};
        return false;
    }
    int n_;
    int calls_ = 0;
};

// Counts open descriptors below 4096; the same count before and after a run shows nothing leaked.
int OpenDescriptors() {
    int n = 0;
    for (int fd = 0; fd < 4096; ++fd) n += fcntl(fd, F_GETFD) != -1;
    return n;
}

// Whichever socket call fails, a connect, an exchange and a close end either with every
// byte where it belongs or with a failure in the error set, never hang, and leave no
// descriptor behind.
TEST_F(NetTcpTransportTest, EveryFailedSocketCallEndsCleanly) {
    // A 2 s limit bounds every wait while a failure is injected.
    config.Set("net.maxwait=2");
    int before = OpenDescriptors();
    int n = 1;
    // Run n fails socket call n, so successive runs move the failure through the whole connect,
    // exchange and close.
    for (; n < 300; ++n) {
        SCOPED_TRACE("failing call " + std::to_string(n));
        FailNth failing(n);
        ErrorSet errors;
        std::string echoed;
        {
            // The client and transport live in this block, so both are gone before descriptors are
            // counted.
            NetTcpEndPoint client(NetPortAddress(("127.0.0.1:" + std::to_string(port)).c_str()), failing);
            std::unique_ptr<NetTransportBase> t = client.Connect(errors);
            // The peer is accepted only when Connect produced a transport.
            int accepted = t ? AcceptWithin(listenFd, 2000) : -1;
            if (t) {
                ASSERT_GE(accepted, 0);
                ASSERT_TRUE(SendAll(accepted, "xyz", 2000));
                t->Send("abc", 3, errors);
                if (!errors.Failed()) echoed = ReceiveN(*t, 3, errors);
                // With a failure already reported the bytes may never come, so the wait is
                // shortened to 100 ms.
                std::string got = ReceiveAll(accepted, 3, errors.Failed() ? 100 : 2000);
                if (!errors.Failed()) {
                    EXPECT_EQ("abc", got);
                }
                Sys().Close(accepted, nullptr);
                t->Close();
            }
        }
        // A run either reports a failure or echoes the peer's "xyz" in full; anything else is a
        // silent loss.
        EXPECT_TRUE(errors.Failed() || echoed == "xyz")
            << "no failure reported, yet \"" << echoed << "\" arrived";
        EXPECT_EQ(before, OpenDescriptors());
        if (!failing.Injected()) break;  // the run made fewer than n calls: all covered
    }
    // The loop must end by finding a run with no injection, not by reaching 300.
    EXPECT_LT(n, 300);
    EXPECT_GT(n, 10) << "the exchange makes more socket calls than that";
    // n - 1 is the number of socket calls a whole run makes.
    RecordProperty("socket_calls", n - 1);
}

// Setting 1 gives 1000 ms and a close wait of 1000, below 2 s; 5000000 gives 5000000000 ms, beyond
// 32 bits, and the close wait stays at 2000.
TEST(NetTcpTransportLimitsTest, MillisecondSumsSaturate) {
    struct Case {
        const char *settings;
        int64_t maxWaitMs;
        int closeWaitMs;
    } cases[] = {
        {"net.maxwait=0", 0, 2000},
        {"net.maxwait=1", 1000, 1000},
        {"net.maxwait=2", 2000, 2000},
        {"net.maxwait=5000000", 5000000000LL, 2000},  // beyond 32 bits in milliseconds
        {"net.maxwait=2147483647", 2147483647000LL, 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        ConfigScope scope;
        scope.Set(c.settings);
        EXPECT_EQ(c.maxWaitMs, NetTcpTransport::MaxWaitMs());
        EXPECT_EQ(c.closeWaitMs, NetTcpTransport::CloseWaitMs());
    }
}

}  // namespace
}  // namespace clientlib
