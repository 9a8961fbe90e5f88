/*
 * Exercises NetTcpEndPoint over real loopback sockets, with two SocketWrapper subclasses that
 * replace only the resolver or the accept call. Each test walks a table of cases under
 * SCOPED_TRACE, building a fresh endpoint per case so no socket or trace state carries over. Tests
 * that check trace output set "net=1" before creating the endpoint and "net=0" once the traced
 * call returns, and read the lines a TraceCapture collected. Listeners bind port 0 and learn the
 * port the system chose through ListenPort, which the connecting specs then use.
 */
#include "clientlib/net/net_tcp_end_point.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "clientlib/net/net_end_point_factory.h"
#include "clientlib/net/net_ssl_end_point.h"
#include "clientlib/net/net_stdio_end_point.h"
#include "clientlib/net/net_test_support.h"
#include "clientlib/support/catalogue/messages.h"
#include "testing/error_set_matchers.h"

namespace clientlib {
namespace {

using namespace net_test;
using platform::AddressFamily;
using platform::SocketAddress;
using platform::SysError;
using testing_support::FormatErrors;
using testing_support::HasNoErrors;

// Fills the one %d of a pattern; text longer than 255 characters is cut short by snprintf.
std::string Format(const char *pattern, int n) {
    char buf[256];
    snprintf(buf, sizeof buf, pattern, n);
    return buf;
}

// An unreadable or missing file leaves the line empty, so callers see "" rather than an error.
std::string ReadFirstLine(const char *path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The real port of a listener opened on port 0; -1 when the endpoint has no listening socket or
// its local address cannot be read.
int ListenPort(NetTcpEndPoint &endpoint) {
    SocketAddress a;
    if (endpoint.GetFd() < 0 || !Sys().LocalAddress(endpoint.GetFd(), &a, nullptr)) return -1;
    return platform::AddressPort(a);
}

class NetTcpEndPointTest : public ::testing::Test {
protected:
    void SetUp() override { config.Set("net.maxwait=10"); }  // no test can hang on a wait
    ConfigScope config;
};

// Each case listens, connects with a spec built from the chosen port, accepts, then sends bytes
// both ways, so parsing, resolving, both socket roles and the transport are all covered together.
TEST_F(NetTcpEndPointTest, ConnectListenAcceptOnLoopback) {
    struct Case {
        const char *name;
        const char *listenSpec;
        const char *connectPattern;  // %d: the listening port
        bool ipv6;
        const char *addressPattern;  // the listening address text with port
    } cases[] = {
        {"tcp4 literal", "tcp4:127.0.0.1:0", "127.0.0.1:%d", false, "127.0.0.1:%d"},
        {"upgraded literal", "127.0.0.1:0", "tcp:127.0.0.1:%d", false, "127.0.0.1:%d"},
        {"port only connects to loopback", "tcp:127.0.0.1:0", "%d", false, "127.0.0.1:%d"},
        {"localhost", "tcp4:127.0.0.1:0", "tcp4:localhost:%d", false, "127.0.0.1:%d"},
        {"tcp6 bracketed", "tcp6:[::1]:0", "[::1]:%d", true, "[::1]:%d"},
        {"unbracketed IPv6", "[::1]:0", "tcp6:::1:%d", true, "[::1]:%d"},
        {"tcp64 listener", "tcp64:[::1]:0", "tcp64:[::1]:%d", true, "[::1]:%d"},
    };
    // Cases that need ::1 are reported and skipped on machines without IPv6 loopback, rather than
    // failing.
    bool ipv6 = Ipv6LoopbackAvailable();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ipv6 && !ipv6) {
            std::printf("skipped (no ::1): %s\n", c.name);
            continue;
        }
        NetTcpEndPoint server{NetPortAddress(c.listenSpec)};
        ErrorSet errors;
        server.Listen(errors);
        ASSERT_THAT(errors, HasNoErrors());
        ASSERT_TRUE(server.IsListening());
        // The listen spec asks for port 0, so the kernel picks one; a value of 0 or -1 here means
        // no usable listener.
        int port = ListenPort(server);
        ASSERT_GT(port, 0);
        // The listener's own address text must already carry the real port, not the 0 of its spec.
        EXPECT_EQ(Format(c.addressPattern, port), server.GetAddress(kAddressWithPort).ToString());

        NetTcpEndPoint client{NetPortAddress(Format(c.connectPattern, port).c_str())};
        EXPECT_FALSE(client.IsListening());
        std::unique_ptr<NetTransportBase> out = client.Connect(errors);
        ASSERT_THAT(errors, HasNoErrors());
        ASSERT_TRUE(out);
        // With a break callback Accept waits in rounds and gives up once the callback says stop,
        // so a connection that never arrives cannot hang the run.
        DeadlineBreak stop(5000);
        server.SetBreak(&stop);
        std::unique_ptr<NetTransportBase> in = server.Accept(errors);
        ASSERT_THAT(errors, HasNoErrors());
        ASSERT_TRUE(in);

        EXPECT_FALSE(out->IsAccepted());
        EXPECT_TRUE(in->IsAccepted());
        EXPECT_EQ(c.ipv6, out->IsSockIPv6());
        EXPECT_EQ(c.ipv6, in->IsSockIPv6());
        // The accepted socket's local port is the listening port, e.g. 40001 for both.
        EXPECT_EQ(port, in->GetPortNum());
        EXPECT_EQ(Format(c.addressPattern, port), out->GetPeerAddress(kAddressWithPort).ToString());
        // Both ends must agree: the client's local address is exactly what the server sees as its
        // peer.
        EXPECT_EQ(out->GetAddress(kAddressWithPort).ToString(),
                  in->GetPeerAddress(kAddressWithPort).ToString());

        out->Send("hello", 5, errors);
        char buf[16] = {};
        int got = 0;
        // A Receive may deliver fewer bytes than asked; up to five calls gather the rest, each
        // bounded by the ten-second maxwait.
        for (int i = 0; i < 5 && got < 5; ++i) got += in->Receive(buf + got, 5 - got, errors);
        EXPECT_EQ("hello", std::string(buf, 5));
        in->Send("world!", 6, errors);
        got = 0;
        for (int i = 0; i < 6 && got < 6; ++i) got += out->Receive(buf + got, 6 - got, errors);
        EXPECT_EQ("world!", std::string(buf, 6));
        EXPECT_THAT(errors, HasNoErrors());
    }
}

// Answers every resolve with fixed addresses (no resolver traffic at all).
class FixedResolver : public platform::SocketWrapper {
public:
    // Built over the system sockets, so every call except Resolve reaches real sockets, which the
    // fallback cases need to connect.
    FixedResolver() : SocketWrapper(platform::SystemSockets()) {}
    // Records the flags of every call, failing ones included; queued failure codes are returned
    // first, oldest first, and only once they run out does any host, port or family get the fixed
    // answers.
    bool Resolve(const char *, const char *, AddressFamily, int flags, std::vector<SocketAddress> *out,
                 SysError *error) override {
        flagsSeen.push_back(flags);
        if (!failures.empty()) {
            int code = failures.front();
            failures.erase(failures.begin());
            if (error) *error = SysError{code};
            return false;
        }
        *out = answers;
        return true;
    }
    // Returned in this order, which decides which family a fallback tries first.
    std::vector<SocketAddress> answers;
    std::vector<int> failures;  // resolver codes returned by the first calls, in order
    // One entry per resolver call, so its length is the number of attempts.
    std::vector<int> flagsSeen;
};

// "tcp46" tries IPv4 first and falls back to IPv6; "tcp64" the other way round. A
// fallback that connects leaves no error behind.
TEST_F(NetTcpEndPointTest, FamilyFallback) {
    if (!Ipv6LoopbackAvailable()) GTEST_SKIP() << "no ::1";
    int port6 = 0;
    // The one place an IPv6 connection can succeed; every other address below is refused.
    int listen6 = ListenLoopback(AddressFamily::IPv6, &port6);
    ASSERT_GE(listen6, 0);
    int refused4 = RefusingPort(AddressFamily::IPv4);
    int refused6 = RefusingPort(AddressFamily::IPv6);
    SocketAddress v4Refusing, v6Listening, v6Refusing;
    ASSERT_TRUE(LoopbackAddress(AddressFamily::IPv4, refused4, &v4Refusing));
    ASSERT_TRUE(LoopbackAddress(AddressFamily::IPv6, port6, &v6Listening));
    ASSERT_TRUE(LoopbackAddress(AddressFamily::IPv6, refused6, &v6Refusing));

    // The families are the numbers the trace prints, 2 for IPv4 and 23 for IPv6 as TraceLines
    // shows; an empty error string means a fallback that connected left nothing behind.
    struct Case {
        const char *name;
        const char *spec;
        std::vector<SocketAddress> answers;
        bool connects;
        std::vector<std::string> tries;  // families of the "try socket" lines, in order
        std::string errors;
    } cases[] = {
        {"tcp46, only IPv6 answers",
         "tcp46:localhost:1666",
         {v4Refusing, v6Listening},
         true,
         {"2", "23"},
         ""},
        {"tcp64 takes IPv6 first", "tcp64:localhost:1666", {v4Refusing, v6Listening}, true, {"23"}, ""},
        {"tcp46, no IPv4 address at all", "tcp46:localhost:1666", {v6Listening}, true, {"23"}, ""},
        {"tcp4 has no fallback",
         "tcp4:localhost:1666",
         {v4Refusing, v6Listening},
         false,
         {"2"},
         "TCP connect to localhost:1666 failed.\nconnect: 127.0.0.1:" + std::to_string(refused4) +
             ": ECONNREFUSED\n"},
        // The second entry's placeholders share their names with the first's, so the set
        // shows the first values; the system text of the IPv6 attempt is its own.
        {"tcp46, neither answers",
         "tcp46:localhost:1666",
         {v4Refusing, v6Refusing},
         false,
         {"2", "23"},
         "TCP connect to localhost:1666 failed.\nconnect: 127.0.0.1:" + std::to_string(refused4) +
             ": Connection refused\nconnect: 127.0.0.1:" + std::to_string(refused4) + ": ECONNREFUSED\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FixedResolver resolver;
        resolver.answers = c.answers;
        // Tracing must be on before the endpoint exists, since the "try socket" lines are written
        // while it connects.
        config.Set("net=1");
        TraceCapture trace;
        NetTcpEndPoint client(NetPortAddress(c.spec), resolver);
        ErrorSet errors;
        std::unique_ptr<NetTransportBase> t = client.Connect(errors);
        config.Set("net=0");
        EXPECT_EQ(c.connects, t != nullptr);
        EXPECT_EQ(c.errors, FormatErrors(errors, ErrorSet::FormatFinalNewline));
        std::vector<std::string> tries;
        for (const std::string &line : trace.lines) {
            // The prefix is 30 characters, so the family is the text from there to the first
            // comma: "<-  NetTcpEndPoint try socket(23, 1, 6, ...)" yields "23".
            if (line.rfind("<-  NetTcpEndPoint try socket(", 0) == 0)
                tries.push_back(line.substr(30, line.find(',') - 30));
        }
        EXPECT_EQ(c.tries, tries) << trace.All();
        if (t) {
            // A connection reported as made must really reach the IPv6 listener; taking it also
            // keeps the listen queue empty for the next case.
            int fd = AcceptWithin(listen6, 2000);
            EXPECT_GE(fd, 0);
            if (fd >= 0) Sys().Close(fd, nullptr);
        }
    }
    Sys().Close(listen6, nullptr);
}

// A resolver failure of bad flags retries once with 0x100 cleared; a not-found failure retries
// once with 0x400 cleared, and only when that bit was set. Both can happen in one connect, e.g.
// 0x500, 0x400, 0x0.
TEST_F(NetTcpEndPointTest, ResolverRetries) {
    SocketAddress v4Refusing;
    ASSERT_TRUE(LoopbackAddress(AddressFamily::IPv4, RefusingPort(AddressFamily::IPv4), &v4Refusing));
    // The system's own not-found text, the whole reason line expected when resolution fails for
    // good.
    std::string noName = gai_strerror(EAI_NONAME);
    struct Case {
        const char *name;
        const char *spec;
        std::vector<int> failures;
        std::vector<int> flags;         // flags of each resolver call
        std::vector<std::string> tags;  // the retry trace lines' tags
        bool resolves;
    } cases[] = {
        {"first call works", "server:1666", {}, {0x500}, {}, true},
        {"bad flags: retry without ALL", "server:1666", {EAI_BADFLAGS}, {0x500, 0x400}, {" [retry]"}, true},
        {"bad flags, IPv6 type: no ADDRCONFIG",
         "tcp6:server:1666",
         {EAI_BADFLAGS},
         {0x100, 0x0},
         {" [retry]"},
         true},
        {"not found with ADDRCONFIG: retry without it",
         "server:1666",
         {EAI_NONAME},
         {0x500, 0x100},
         {" [retry-2]"},
         true},
        {"not found without ADDRCONFIG: no retry", "tcp6:server:1666", {EAI_NONAME}, {0x100}, {}, false},
        {"both retries",
         "server:1666",
         {EAI_BADFLAGS, EAI_NONAME},
         {0x500, 0x400, 0x0},
         {" [retry]", " [retry-2]"},
         true},
        {"every call fails", "server:1666", {EAI_NONAME, EAI_NONAME}, {0x500, 0x100}, {" [retry-2]"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FixedResolver resolver;
        // Resolution that succeeds leads to a refused connect, so only the resolver calls and
        // their trace tags are compared, not whether Connect worked.
        resolver.answers = {v4Refusing};
        resolver.failures = c.failures;
        config.Set("net=1");
        TraceCapture trace;
        NetTcpEndPoint client(NetPortAddress(c.spec), resolver);
        ErrorSet errors;
        client.Connect(errors);
        config.Set("net=0");
        EXPECT_EQ(c.flags, resolver.flagsSeen);
        std::vector<std::string> tags;
        for (const std::string &line : trace.lines) {
            // Plain resolver lines start with "NetTcpEndPoint::" and are dropped; the rest are
            // retry lines, whose tag is the text after the first ')' without the newline, e.g. "
            // [retry-2]".
            if (line.find("GetAddrInfo") == std::string::npos || line[0] == 'N') continue;
            tags.push_back(line.substr(line.find(')') + 1, line.size() - line.find(')') - 2));
        }
        EXPECT_EQ(c.tags, tags) << trace.All();
        std::string text = FormatErrors(errors);
        if (c.resolves) {
            // After a successful retry the earlier not-found failure must leave no text in the
            // errors.
            EXPECT_EQ(std::string::npos, text.find(noName)) << text;
        } else {
            EXPECT_EQ("TCP connect to server:1666 failed.\n" + noName, text);
        }
    }
}

// Every failure gives the "TCP connect to <spec> failed." line followed by one reason; port range
// and missing-port checks fail before any socket is made.
TEST_F(NetTcpEndPointTest, ConnectFailuresEndWithTheConnectMessage) {
    int refused = RefusingPort(AddressFamily::IPv4);
    std::string r = std::to_string(refused);
    struct Case {
        std::string spec;
        std::string errors;
    } cases[] = {
        {"127.0.0.1:" + r,
         "TCP connect to 127.0.0.1:" + r + " failed.\nconnect: 127.0.0.1:" + r + ": ECONNREFUSED"},
        {"127.0.0.1:65536", "TCP connect to 127.0.0.1:65536 failed.\nTCP port number 65536 is out of range."},
        {"127.0.0.1:-1", "TCP connect to 127.0.0.1:-1 failed.\nTCP port number -1 is out of range."},
        // glibc alone would wrap this to port 1.
        {"4294967297", "TCP connect to 4294967297 failed.\nTCP port number 4294967297 is out of range."},
        {"tcp:",
         "TCP connect to  failed.\nThis network address 'tcp:' does not include a port name or number."},
        {"[::1]",
         "TCP connect to [::1] failed.\nThis network address '[::1]' does not include a port name or "
         "number."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.spec);
        NetTcpEndPoint client{NetPortAddress(c.spec.c_str())};
        ErrorSet errors;
        Clock::time_point start = Clock::now();
        EXPECT_FALSE(client.Connect(errors));
        // Bad specs and a refused port must fail at once, never by running into the ten-second
        // maxwait.
        EXPECT_LT(MsSince(start), 3000);
        EXPECT_EQ(c.errors, FormatErrors(errors));
        EXPECT_TRUE(errors.Failed());
    }
}

TEST_F(NetTcpEndPointTest, ListenFailures) {
    int port = 0;
    // Holds a port so that a second listener on it is refused by bind.
    int taken = ListenLoopback(AddressFamily::IPv4, &port);
    ASSERT_GE(taken, 0);
    std::string p = std::to_string(port);
    struct Case {
        std::string spec;
        std::string errors;
    } cases[] = {
        {"127.0.0.1:" + p,
         "TCP listen on 127.0.0.1:" + p + " failed.\nbind: 127.0.0.1:" + p + ": EADDRINUSE"},
        // %service% was already given by the range message.
        {"127.0.0.1:70000", "TCP listen on 70000 failed.\nTCP port number 70000 is out of range."},
        {"tcp:",
         "TCP listen on  failed.\nThis network address 'tcp:' does not include a port name or number."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.spec);
        NetTcpEndPoint server{NetPortAddress(c.spec.c_str())};
        ErrorSet errors;
        server.Listen(errors);
        EXPECT_EQ(c.errors, FormatErrors(errors));
        // A failed listen leaves no socket open and no address to report.
        EXPECT_EQ(-1, server.GetFd());
        EXPECT_EQ("unknown", server.GetAddress(kAddressWithPort).ToString());
    }
    Sys().Close(taken, nullptr);
}

// A server that closed a connection first holds it in TIME_WAIT; listening again on the
// same port must still work.
TEST_F(NetTcpEndPointTest, ListensAgainWhileAnOldConnectionIsInTimeWait) {
    NetTcpEndPoint server{NetPortAddress("127.0.0.1:0")};
    ErrorSet errors;
    server.Listen(errors);
    ASSERT_THAT(errors, HasNoErrors());
    int port = ListenPort(server);
    // A raw client, so the server side alone decides who closes first.
    int client = ConnectLoopback(AddressFamily::IPv4, port);
    ASSERT_GE(client, 0);
    DeadlineBreak stop(5000);
    server.SetBreak(&stop);
    std::unique_ptr<NetTransportBase> in = server.Accept(errors);
    ASSERT_TRUE(in);
    in->Close();  // the server closes first: its side goes to TIME_WAIT
    // The client reads end of stream within two seconds, showing the server's close reached it
    // before the client closes its own end.
    EXPECT_EQ("", ReceiveAll(client, 1, 2000));
    Sys().Close(client, nullptr);
    // Closes the listening socket; the port stays in TIME_WAIT from the accepted connection.
    server.Unlisten();
    EXPECT_EQ(-1, server.GetFd());

    NetTcpEndPoint again{NetPortAddress(("127.0.0.1:" + std::to_string(port)).c_str())};
    again.Listen(errors);
    EXPECT_THAT(errors, HasNoErrors());
    // The new listener must get exactly the old port, not fall back to another.
    EXPECT_EQ(port, ListenPort(again));
}

TEST_F(NetTcpEndPointTest, ListenCheckBindsTheHostOnly) {
    struct Case {
        const char *spec;
        bool ok;
        const char *firstError;
    } cases[] = {
        {"127.0.0.1:1666", true, ""},
        {"tcp4:127.0.0.1:", true, ""},
        // A documentation address: not on this machine (bind sends nothing).
        {"192.0.2.1:1666", false, "bind: 192.0.2.1:0: EADDRNOTAVAIL"},
    };
    // With non-local binds allowed, any address binds.
    std::string nonLocal = ReadFirstLine("/proc/sys/net/ipv4/ip_nonlocal_bind");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.spec);
        // When the kernel allows binding non-local addresses, the documentation address binds too,
        // so the failing case would not fail; an unreadable file reads as "" and the case still
        // runs.
        if (!c.ok && nonLocal == "1") continue;
        NetTcpEndPoint server{NetPortAddress(c.spec)};
        ErrorSet errors;
        server.ListenCheck(errors);
        EXPECT_EQ(!c.ok, errors.Failed());
        if (!c.ok) {
            // The bind message shows port 0: only the host is bound, whatever port the spec names.
            EXPECT_EQ(c.firstError, FormatErrors(errors));
        }
        // A passing check keeps no socket and does not leave the endpoint listening.
        EXPECT_EQ(-1, server.GetFd());
        EXPECT_FALSE(server.IsListening());
    }
}

TEST_F(NetTcpEndPointTest, AcceptStopsWhenTheBreakCallbackSaysSo) {
    NetTcpEndPoint server{NetPortAddress("127.0.0.1:0")};
    ErrorSet errors;
    server.Listen(errors);
    ASSERT_THAT(errors, HasNoErrors());
    // A 300 ms deadline with no client connecting: Accept must return once the callback says stop,
    // well before two seconds.
    DeadlineBreak stop(300);
    server.SetBreak(&stop);
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(server.Accept(errors));
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_EQ("TCP receive interrupted by client.", FormatErrors(errors));

    NetTcpEndPoint closed{NetPortAddress("127.0.0.1:0")};
    ErrorSet notListening;
    // An endpoint that never listened fails Accept at once with only the general accept message.
    EXPECT_FALSE(closed.Accept(notListening));
    EXPECT_EQ("TCP connection accept failed.", FormatErrors(notListening));
}

// Fails the first accept calls with the given errors.
class FailingAccept : public platform::SocketWrapper {
public:
    explicit FailingAccept(std::vector<int> codes)
        : SocketWrapper(platform::SystemSockets()), codes_(codes) {}
    // Pops one queued code per call and fails with it; once the queue is empty every call goes to
    // the real accept of the wrapped sockets.
    bool Accept(int s, int *a, SocketAddress *p, SysError *e) override {
        if (!codes_.empty()) {
            if (e) *e = SysError{codes_.front()};
            codes_.erase(codes_.begin());
            return false;
        }
        return target().Accept(s, a, p, e);
    }

private:
    std::vector<int> codes_;
};

TEST_F(NetTcpEndPointTest, AcceptFaults) {
    struct Case {
        const char *name;
        std::vector<int> codes;
        bool accepts;
        const char *errors;
    } cases[] = {
        {"out of descriptors", {EMFILE}, false, "TCP connection accept failed.\naccept: socket: EMFILE"},
        // The connection that woke the wait was gone again: wait for the next one.
        {"would block once", {EAGAIN}, true, ""},
        {"interrupted", {EINTR}, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FailingAccept failing(c.codes);
        NetTcpEndPoint server(NetPortAddress("127.0.0.1:0"), failing);
        ErrorSet errors;
        server.Listen(errors);
        ASSERT_THAT(errors, HasNoErrors());
        int client = ConnectLoopback(AddressFamily::IPv4, ListenPort(server));
        ASSERT_GE(client, 0);
        // The retrying cases queue a second connection too, so the wait after the failed accept
        // still finds connections pending.
        int second = c.accepts ? ConnectLoopback(AddressFamily::IPv4, ListenPort(server)) : -1;
        DeadlineBreak stop(3000);
        server.SetBreak(&stop);
        std::unique_ptr<NetTransportBase> in = server.Accept(errors);
        EXPECT_EQ(c.accepts, in != nullptr);
        EXPECT_EQ(c.errors, FormatErrors(errors));
        // The accepted transport closes itself when "in" goes out of scope; only the raw client
        // sockets need closing here.
        Sys().Close(client, nullptr);
        if (second >= 0) Sys().Close(second, nullptr);
    }
}

// Trace lines are part of what users send in with their problems: exact text, and the
// same family and flag numbers on every platform.
TEST_F(NetTcpEndPointTest, TraceLines) {
    struct Case {
        const char *name;
        const char *listenSpec;
        const char *connectPattern;
        std::vector<std::string> listenLines;   // %d: port
        std::vector<std::string> connectLines;  // %d: port
    } cases[] = {
        {"IPv4",
         "tcp4:127.0.0.1:0",
         "127.0.0.1:%d",
         {"NetTcpEndPoint::GetAddrInfo(port=[127.0.0.1]:0, family=2, flags=0x501)\n",
          "->  NetTcpEndPoint try socket(2, 1, 6, 127.0.0.1:0)\n",
          "->  NetTcpEndPoint 127.0.0.1:%d listening\n"},
         {"NetTcpEndPoint::GetAddrInfo(port=[127.0.0.1]:%d, family=2, flags=0x500)\n",
          "<-  NetTcpEndPoint try socket(2, 1, 6, 127.0.0.1:%d)\n",
          "<-  NetTcpTransport: enabling TCP keepalives\n"}},
        {"IPv6",
         "tcp6:[::1]:0",
         "tcp6:[::1]:%d",
         {"NetTcpEndPoint::GetAddrInfo(port=[::1]:0, family=23, flags=0x101)\n",
          "->  NetTcpEndPoint try socket(23, 1, 6, [::1]:0)\n",
          "->  NetTcpEndPoint setsockopt(IPV6_V6ONLY, 1)\n", "->  NetTcpEndPoint [::1]:%d listening\n"},
         {"NetTcpEndPoint::GetAddrInfo(port=[::1]:%d, family=23, flags=0x100)\n",
          "<-  NetTcpEndPoint try socket(23, 1, 6, [::1]:%d)\n"}},
        {"tcp46 listener",
         "tcp46:127.0.0.1:0",
         "tcp46:127.0.0.1:%d",
         {"NetTcpEndPoint::GetAddrInfo(port=[127.0.0.1]:0, family=0, flags=0x901)\n"},
         {"NetTcpEndPoint::GetAddrInfo(port=[127.0.0.1]:%d, family=0, flags=0x100)\n"}},
    };
    bool ipv6 = Ipv6LoopbackAvailable();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "IPv6" && !ipv6) continue;
        config.Set("net=1");
        TraceCapture trace;
        NetTcpEndPoint server{NetPortAddress(c.listenSpec)};
        ErrorSet errors;
        server.Listen(errors);
        ASSERT_THAT(errors, HasNoErrors());
        int port = ListenPort(server);
        for (const std::string &line : c.listenLines)
            EXPECT_TRUE(trace.Has(Format(line.c_str(), port))) << line << trace.All();
        // Cleared between stages so each stage is checked against only its own lines.
        trace.lines.clear();
        NetTcpEndPoint client{NetPortAddress(Format(c.connectPattern, port).c_str())};
        std::unique_ptr<NetTransportBase> out = client.Connect(errors);
        ASSERT_TRUE(out);
        for (const std::string &line : c.connectLines)
            EXPECT_TRUE(trace.Has(Format(line.c_str(), port))) << line << trace.All();
        std::string local = out->GetAddress(kAddressWithPort).ToString();
        std::string peer = out->GetPeerAddress(kAddressWithPort).ToString();
        EXPECT_TRUE(trace.Has(Format("<-  NetTcpEndpoint connect on %d\n", out->GetFd()))) << trace.All();
        EXPECT_TRUE(trace.Has("<-  NetTcpTransport " + local + " connected to " + peer + "\n"))
            << trace.All();
        trace.lines.clear();
        DeadlineBreak stop(5000);
        server.SetBreak(&stop);
        std::unique_ptr<NetTransportBase> in = server.Accept(errors);
        ASSERT_TRUE(in);
        EXPECT_TRUE(trace.Has(Format("->  NetTcpEndpoint accept on %d\n", server.GetFd()))) << trace.All();
        EXPECT_TRUE(trace.Has("->  NetTcpTransport " + peer + " connected to " + local + "\n"))
            << trace.All();
        trace.lines.clear();
        out->Close();
        // The client never received anything, so Close writes exactly these two lines with
        // lastRead=0 and closes without first waiting for the peer.
        EXPECT_EQ((std::vector<std::string>{"<-  NetTcpTransport " + local + " closing " + peer + "\n",
                                            "<-  NetTcpTransport lastRead=0\n"}),
                  trace.lines);
        config.Set("net=0");
    }
}

// Hosts holding a colon are printed inside brackets; a host already starting with "[" is left
// alone, and a bare port has an empty host.
TEST_F(NetTcpEndPointTest, PrintableHost) {
    struct Case {
        const char *spec;
        const char *host;
        const char *printable;
    } cases[] = {
        {"server:1666", "server", "server"},
        {"10.1.2.3:1666", "10.1.2.3", "10.1.2.3"},
        {"[::1]:1666", "::1", "[::1]"},
        {"::1:1666", "::1", "[::1]"},
        {"tcp6:[fe80::1%eth0]:1666", "fe80::1%eth0", "[fe80::1%eth0]"},
        {"[::1:1666", "[::1", "[::1"},  // already starts with "["
        {"1666", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.spec);
        NetTcpEndPoint e{NetPortAddress(c.spec)};
        EXPECT_EQ(c.host, e.GetHost().ToString());
        EXPECT_EQ(c.printable, e.GetPrintableHost().ToString());
    }
}

// The prefix decides the endpoint type and what is left becomes the host; an unknown prefix such
// as uppercase "TCP:" stays part of the host of a plain TCP endpoint.
TEST_F(NetTcpEndPointTest, FactoryMakesTheEndpointOfTheType) {
    enum Kind { Tcp, Ssl, Stdio };
    struct Case {
        const char *spec;
        Kind kind;
        const char *host;
    } cases[] = {
        {"1666", Tcp, ""},
        {"tcp:server:1666", Tcp, "server"},
        {"tcp46:server:1666", Tcp, "server"},
        {"[::1]:1666", Tcp, "::1"},
        {"TCP:server:1666", Tcp, "TCP:server"},
        {"ssl:server:1666", Ssl, "server"},
        {"ssl64:server:1666", Ssl, "server"},
        {"rsh:cat -u", Stdio, "cat -u"},
        {"jsh:a:b", Stdio, "a:b"},
        {"jsh", Stdio, "jsh"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.spec);
        ErrorSet errors;
        // Every spec listed is accepted by the factory with no errors at all.
        std::unique_ptr<NetEndPointBase> e = CreateEndPoint(c.spec, errors);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ("", FormatErrors(errors));
        EXPECT_EQ(c.host, e->GetHost().ToString());
        // The TLS endpoint is a TCP endpoint too, so it is told apart first.
        Kind made = dynamic_cast<NetSslEndpoint *>(e.get())      ? Ssl
                    : dynamic_cast<NetTcpEndPoint *>(e.get())    ? Tcp
                    : dynamic_cast<NetStdioEndPoint *>(e.get()) ? Stdio
                                                                 : Kind(-1);
        EXPECT_EQ(c.kind, made);
    }
}

}  // namespace
}  // namespace clientlib
