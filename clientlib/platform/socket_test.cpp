#include "clientlib/platform/socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "clientlib/platform/system_error_text.h"
#include "testing/descriptor_limit.h"

namespace clientlib::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a wall-clock change during a test cannot distort the elapsed
// milliseconds.
int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A listening socket on 127.0.0.1 with a kernel-chosen port, closed at the end.
class LoopbackListener {
public:
    LoopbackListener() {
        // Port "0" lets the kernel pick a free port, which LocalAddress then reads back into
        // address_. On any failure fd_ stays -1, which each test checks before going on.
        Sockets &s = SystemSockets();
        std::vector<SocketAddress> found;
        SysError err;
        if (!s.Resolve("127.0.0.1", "0", AddressFamily::IPv4, ResolveNumericHost, &found, &err) ||
            found.empty())
            return;
        if (!s.Open(AddressFamily::IPv4, &fd_, &err)) return;
        if (!s.Bind(fd_, found[0], &err) || !s.Listen(fd_, 8, &err) ||
            !s.LocalAddress(fd_, &address_, &err)) {
            s.Close(fd_, nullptr);
            fd_ = -1;
        }
    }
    ~LoopbackListener() {
        if (fd_ >= 0) SystemSockets().Close(fd_, nullptr);
    }
    int fd() const { return fd_; }
    const SocketAddress &address() const { return address_; }

    // A connected pair: *client from Connect, *server from Accept.
    bool Pair(int *client, int *server) {
        // Waits up to 2000 ms for the listener to turn readable before calling Accept. On a
        // non-blocking listener, Accept with no pending connection fails with "would block"
        // instead of waiting.
        Sockets &s = SystemSockets();
        SysError err;
        if (!s.Open(AddressFamily::IPv4, client, &err)) return false;
        if (!s.Connect(*client, address_, 2000, &err)) return false;
        int ready = 0;
        if (!s.Wait(fd_, true, false, 2000, &ready, &err) || !(ready & WaitReadable)) return false;
        return s.Accept(fd_, server, nullptr, &err);
    }

private:
    int fd_ = -1;
    SocketAddress address_;
};

bool IsNonBlockingAndCloseOnExec(int fd) {
    // Reads the status flags and the descriptor flags separately with fcntl, since O_NONBLOCK and
    // FD_CLOEXEC live in different flag sets.
    return (fcntl(fd, F_GETFL) & O_NONBLOCK) && (fcntl(fd, F_GETFD) & FD_CLOEXEC);
}

TEST(SocketTest, EverySocketIsNonBlockingAndCloseOnExec) {
    // Covers the three ways a socket comes into being: Open then listen, Open then connect, and
    // Accept.
    LoopbackListener listener;
    ASSERT_GE(listener.fd(), 0);
    int client = -1, server = -1;
    ASSERT_TRUE(listener.Pair(&client, &server));
    struct Case {
        const char *name;
        int fd;
    } cases[] = {{"listening (Open)", listener.fd()}, {"connected (Open)", client}, {"accepted", server}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(IsNonBlockingAndCloseOnExec(c.fd));
    }
    SystemSockets().Close(client, nullptr);
    SystemSockets().Close(server, nullptr);
}

// select() cannot watch a descriptor of 1024 or more; Wait must.
TEST(SocketTest, WaitWorksOnAHandleAbove1023) {
    if (!testing_support::RaiseDescriptorLimit(1600))
        GTEST_SKIP() << "cannot raise the descriptor limit to 1600";
    LoopbackListener listener;
    ASSERT_GE(listener.fd(), 0);
    int client = -1, server = -1;
    ASSERT_TRUE(listener.Pair(&client, &server));
    // F_DUPFD_CLOEXEC gives the lowest free descriptor of at least 1500 for the same socket. Wait
    // is therefore tested on a number that a select descriptor set of 1024 bits could not hold.
    int high = fcntl(server, F_DUPFD_CLOEXEC, 1500);
    ASSERT_GE(high, 1500);
    Sockets &s = SystemSockets();
    int ready = -1;
    SysError err;
    // A timeout of 0 only looks: nothing has been sent yet, so the answer is WaitNone.
    ASSERT_TRUE(s.Wait(high, true, false, 0, &ready, &err)) << err.code;
    EXPECT_EQ(WaitNone, ready);
    size_t sent = 0;
    ASSERT_TRUE(s.Send(client, "x", 1, &sent, &err));
    // After the one-byte send the duplicate is readable, and with an empty send buffer it is
    // writable too, so both bits are expected.
    ASSERT_TRUE(s.Wait(high, true, true, 2000, &ready, &err)) << err.code;
    EXPECT_EQ(WaitReadable | WaitWritable, ready);
    char c = 0;
    size_t got = 0;
    EXPECT_TRUE(s.Receive(high, &c, 1, false, &got, &err));
    EXPECT_EQ(1u, got);
    s.Close(high, nullptr);
    s.Close(client, nullptr);
    s.Close(server, nullptr);
}

// An empty handler, so that SIGALRM interrupts poll instead of ending the process.
void OnAlarm(int) {}

// A signal that lands during a wait must not cut the wait short.
TEST(SocketTest, WaitResumesAfterASignalWithTheRemainingTime) {
    LoopbackListener listener;
    ASSERT_GE(listener.fd(), 0);
    struct sigaction sa = {}, old = {};
    sa.sa_handler = OnAlarm;  // no SA_RESTART: poll returns EINTR
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(0, sigaction(SIGALRM, &sa, &old));
    itimerval timer = {};
    // The timer fires every 50 ms, about eight interrupts during the 400 ms wait. A spent time of
    // at least 380 ms shows that no interrupt cut the wait short. The 2000 ms bound catches a wait
    // that restarted with the full 400 ms each time and so never ran out.
    timer.it_value.tv_usec = 50 * 1000;
    timer.it_interval.tv_usec = 50 * 1000;
    ASSERT_EQ(0, setitimer(ITIMER_REAL, &timer, nullptr));
    int ready = -1;
    SysError err;
    Clock::time_point start = Clock::now();
    bool ok = SystemSockets().Wait(listener.fd(), true, false, 400, &ready, &err);
    int64_t spent = MsSince(start);
    // The timer and the old handler are restored before any assertion, so a failing check cannot
    // leave SIGALRM firing into later tests.
    itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    ASSERT_TRUE(ok) << err.code;
    EXPECT_EQ(WaitNone, ready);
    EXPECT_GE(spent, 380);
    EXPECT_LT(spent, 2000);
}

// With SIGPIPE at its default action, a send to a closed peer would kill this process.
TEST(SocketTest, SendToAClosedPeerFailsWithoutASignal) {
    // signal returns the previous action; requiring SIG_DFL makes sure no inherited handler or
    // ignore setting hides a SIGPIPE.
    ASSERT_EQ(SIG_DFL, signal(SIGPIPE, SIG_DFL));
    LoopbackListener listener;
    ASSERT_GE(listener.fd(), 0);
    int client = -1, server = -1;
    ASSERT_TRUE(listener.Pair(&client, &server));
    Sockets &s = SystemSockets();
    s.Close(server, nullptr);
    // The first sends may still fit into the socket buffer before the peer's reset arrives. Up to
    // 200 blocks of 64 KiB are tried, each "would block" waiting up to 100 ms for writability,
    // until a real failure appears.
    std::string block(65536, 'x');
    SysError err;
    bool failed = false;
    for (int i = 0; i < 200 && !failed; ++i) {
        size_t sent = 0;
        if (!s.Send(client, block.data(), block.size(), &sent, &err)) {
            if (IsSocketRetry(err)) {
                int ready = 0;
                s.Wait(client, false, true, 100, &ready, nullptr);
                continue;
            }
            failed = true;
        }
    }
    ASSERT_TRUE(failed);
    EXPECT_TRUE(IsPeerGone(err)) << err.code;
    s.Close(client, nullptr);
}

TEST(SocketTest, ConnectOutcomes) {
    // A port that was just free: bind, read the port, close without listening.
    Sockets &s = SystemSockets();
    // Binding port 0 and closing without listening gives a port that was just free, so a connect
    // to it is refused at once.
    SocketAddress refusing;
    {
        std::vector<SocketAddress> found;
        ASSERT_TRUE(s.Resolve("127.0.0.1", "0", AddressFamily::IPv4, ResolveNumericHost, &found, nullptr));
        int fd = -1;
        ASSERT_TRUE(s.Open(AddressFamily::IPv4, &fd, nullptr));
        ASSERT_TRUE(s.Bind(fd, found[0], nullptr));
        ASSERT_TRUE(s.LocalAddress(fd, &refusing, nullptr));
        s.Close(fd, nullptr);
    }
    LoopbackListener listener;
    ASSERT_GE(listener.fd(), 0);
    struct Case {
        const char *name;
        SocketAddress address;
        bool connects;
    } cases[] = {{"listening port", listener.address(), true}, {"refusing port", refusing, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int fd = -1;
        ASSERT_TRUE(s.Open(AddressFamily::IPv4, &fd, nullptr));
        SysError err;
        Clock::time_point start = Clock::now();
        EXPECT_EQ(c.connects, s.Connect(fd, c.address, 2000, &err)) << err.code;
        // Both outcomes must arrive before the 2000 ms connect timeout, because on loopback a
        // refusal is immediate and not a timeout.
        EXPECT_LT(MsSince(start), 2000);
        EXPECT_TRUE(IsNonBlockingAndCloseOnExec(fd));
        if (!c.connects) {
            // SocketErrorName may give null; that case is compared as an empty string so the check
            // fails cleanly.
            const char *name = SocketErrorName(err.code);
            EXPECT_STREQ("ECONNREFUSED", name ? name : "");
        }
        s.Close(fd, nullptr);
    }
}

// Each value is set and read back on the same socket. Linger shows the mapping both ways: -1 reads
// back as off, and 0 as on with zero seconds.
TEST(SocketTest, OptionsTakeAndGiveIntValues) {
    Sockets &s = SystemSockets();
    int fd = -1;
    ASSERT_TRUE(s.Open(AddressFamily::IPv4, &fd, nullptr));
    struct Case {
        const char *name;
        SocketOption option;
        int value;
    } cases[] = {
        {"keepalive on", SocketOption::KeepAlive, 1},
        {"keepalive off", SocketOption::KeepAlive, 0},
        {"keepalive idle", SocketOption::KeepAliveIdle, 61},
        {"keepalive interval", SocketOption::KeepAliveInterval, 7},
        {"reuse address", SocketOption::ReuseAddress, 1},
        {"no delay", SocketOption::NoDelay, 1},
        {"linger reset", SocketOption::Linger, 0},
        {"linger off", SocketOption::Linger, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SysError err;
        ASSERT_TRUE(s.SetOption(fd, c.option, c.value, &err)) << err.code;
        // A sentinel that no case uses, so a GetOption that leaves the value untouched cannot
        // pass.
        int got = -99;
        ASSERT_TRUE(s.GetOption(fd, c.option, &got, &err)) << err.code;
        EXPECT_EQ(c.value, got);
    }
    s.Close(fd, nullptr);
}

TEST(SocketTest, ResolverFailuresCarryTheResolverText) {
    std::vector<SocketAddress> found;
    SysError err;
    // With ResolveNumericHost, text that is not a literal address fails without any lookup and
    // gives the not-found code.
    ASSERT_FALSE(SystemSockets().Resolve("not an address", "1666", AddressFamily::IPv4, ResolveNumericHost,
                                         &found, &err));
    EXPECT_TRUE(IsResolverNotFound(err)) << err.code;
    // err.code holds the resolver's own EAI value, so SystemErrorMessage must give the same text
    // as gai_strerror.
    EXPECT_EQ(std::string(gai_strerror(err.code)), SystemErrorMessage(err.code));
}

TEST(SocketTest, AddressQueries) {
    Sockets &s = SystemSockets();
    struct Case {
        const char *name;
        const char *host;
        AddressFamily family;
        const char *text;
        bool unspecified;
    } cases[] = {
        {"IPv4 loopback", "127.0.0.1", AddressFamily::IPv4, "127.0.0.1", false},
        {"IPv4 wildcard", "0.0.0.0", AddressFamily::IPv4, "0.0.0.0", true},
        {"IPv6 loopback", "::1", AddressFamily::IPv6, "::1", false},
        {"IPv6 wildcard", "::", AddressFamily::IPv6, "::", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SocketAddress> found;
        ASSERT_TRUE(s.Resolve(c.host, "1666", c.family, ResolveNumericHost, &found, nullptr));
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(c.family, found[0].family);
        EXPECT_EQ(1666, AddressPort(found[0]));
        // 65535, the top of the port range, must survive being written into the address and read
        // back.
        EXPECT_TRUE(SetAddressPort(found[0], 65535));
        EXPECT_EQ(65535, AddressPort(found[0]));
        std::string text;
        ASSERT_TRUE(NumericAddressText(found[0], &text));
        EXPECT_EQ(c.text, text);
        EXPECT_EQ(c.unspecified, AddressIsUnspecified(found[0]));
    }
    // A default SocketAddress has the Unspecified family, so it has no port (-1) and no numeric
    // text.
    SocketAddress none;
    std::string text;
    EXPECT_EQ(-1, AddressPort(none));
    EXPECT_FALSE(NumericAddressText(none, &text));
}

}  // namespace
}  // namespace clientlib::platform
