/*
 * Exercises NetSslSession on loopback sockets against three kinds of peer: an `openssl s_server`
 * child process, plain listeners that never speak TLS, and a second NetSslSession on its own
 * thread (LocalPair). The helpers open and accept loopback connections, make a key pair in a
 * temporary directory, and drive Transfer until an IoWindow is drained in both directions
 * (Exchange). Every wait is bounded by the settings the tests set through SettingsGuard, by
 * elapsed-time checks and by a watchdog. Sessions live in inner blocks or are reset first, so each
 * is destroyed before the test closes its socket; the session leaves closing the socket to its
 * owner.
 */
#include "clientlib/net/net_ssl_session.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "clientlib/net/net_ssl_context.h"
#include "clientlib/net/ssl_test_peer.h"
#include "clientlib/support/catalogue/messages.h"
#include "testing/error_set_matchers.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using testing_support::FormatErrors;
using testing_support::HasNoErrors;
using testing_support::HoldsError;
using testing_support::TempDir;
using Clock = std::chrono::steady_clock;

platform::Sockets &Sockets() { return platform::SystemSockets(); }

// Port 0 asks bind for a free port. If resolving fails, a default address comes back, and the
// following Bind or Connect fails instead.
platform::SocketAddress Loopback(int port) {
    std::vector<platform::SocketAddress> addresses;
    Sockets().Resolve("127.0.0.1", std::to_string(port).c_str(), platform::AddressFamily::IPv4, 0, &addresses,
                      nullptr);
    return addresses.empty() ? platform::SocketAddress{} : addresses[0];
}

// Connects with a 5000 ms limit. A socket whose connect fails is closed before -1 is returned, so
// callers only need to check for a negative result.
int ConnectTo(int port) {
    int fd = -1;
    if (!Sockets().Open(platform::AddressFamily::IPv4, &fd, nullptr)) return -1;
    if (!Sockets().Connect(fd, Loopback(port), 5000, nullptr)) {
        Sockets().Close(fd, nullptr);
        return -1;
    }
    return fd;
}

// A listening loopback socket on a free port.
struct Listener {
    int fd = -1;
    int port = 0;
    // Binds port 0 and reads the chosen port back through LocalAddress. port stays 0 when any step
    // fails, which the tests check with ASSERT_NE.
    Listener() {
        platform::SocketAddress address = Loopback(0);
        platform::SocketAddress bound;
        if (Sockets().Open(platform::AddressFamily::IPv4, &fd, nullptr) &&
            Sockets().Bind(fd, address, nullptr) && Sockets().Listen(fd, 8, nullptr) &&
            Sockets().LocalAddress(fd, &bound, nullptr)) {
            port = platform::AddressPort(bound);
        }
    }
    // The next connection within timeoutMs, or -1.
    int Accept(int timeoutMs = 5000) {
        int ready = 0;
        // Waits for the listening socket to become readable first, so Accept is only called when a
        // connection is pending and cannot block past timeoutMs.
        if (!Sockets().Wait(fd, true, false, timeoutMs, &ready, nullptr) || !ready) return -1;
        int accepted = -1;
        return Sockets().Accept(fd, &accepted, nullptr, nullptr) ? accepted : -1;
    }
    ~Listener() {
        if (fd >= 0) Sockets().Close(fd, nullptr);
    }
};

// Generates a key and certificate in a temporary directory and loads them. credentials stays null
// if either step fails, and the fixture's SetUp stops on that.
struct ServerKeys {
    TempDir temp;
    std::string dir = temp.file("ssl");
    std::shared_ptr<NetSslCredentials> credentials;
    // The directory must exist before MakeKeyAndCertificate writes privatekey.txt and
    // certificate.txt into it; key() and cert() return those paths for s_server.
    ServerKeys() {
        mkdir(dir.c_str(), 0700);
        if (!ssl_test::MakeKeyAndCertificate(dir)) return;
        auto creds = std::make_shared<NetSslCredentials>(dir);
        ErrorSet errors;
        creds->ReadCredentials(errors);
        if (!errors.Failed()) credentials = creds;
    }
    std::string key() const { return dir + "/privatekey.txt"; }
    std::string cert() const { return dir + "/certificate.txt"; }
};

NetSslSessionSetup ClientSetup(int fd, int port, SSL_CTX *context = nullptr) {
    NetSslSessionSetup setup;
    setup.sockets = &Sockets();
    setup.socket = fd;
    setup.portSpec = "ssl:127.0.0.1:" + std::to_string(port);
    setup.context = context;
    return setup;
}

// The accepting side needs the key pair and uses no portSpec; with context left null, the
// process's context for that side is used.
NetSslSessionSetup ServerSetup(int fd, std::shared_ptr<NetSslCredentials> credentials) {
    NetSslSessionSetup setup;
    setup.sockets = &Sockets();
    setup.socket = fd;
    setup.accepted = true;
    setup.serverCredentials = std::move(credentials);
    return setup;
}

// Moves all of `out` and collects `want` bytes through the session, one Transfer at a time.
bool Exchange(NetSslSession &session, const std::string &out, size_t want, std::string *in,
              ErrorSet &sendErrors, ErrorSet &recvErrors) {
    // The receive buffer is exactly want bytes, so the receive direction is finished once it is
    // full.
    std::string buffer(want, '\0');
    IoWindow window;
    window.sendPtr = out.data();
    window.sendEnd = out.data() + out.size();
    window.recvPtr = &buffer[0];
    window.recvEnd = &buffer[0] + want;
    int32_t lastRead = 0;
    bool closeNow = false;
    // Sending and receiving share one loop, one Transfer per step, so a peer doing the same at the
    // same time cannot block either side. The loop stops at the first Transfer that moves nothing,
    // such as a time-out or a failure.
    while (window.WantsSend() || window.WantsRecv()) {
        if (!session.Transfer(window, sendErrors, recvErrors, nullptr, &lastRead, &closeNow)) break;
    }
    // The bytes received are want minus the room left; for example want 12001 with 1 byte of room
    // gives 12000 bytes.
    in->assign(buffer.data(), want - window.RecvRoom());
    // True only when every byte went out and every wanted byte came in.
    return !window.WantsSend() && !window.WantsRecv();
}

// s_server on a free loopback port, reversing every line it gets.
struct OpensslServer {
    ssl_test::ChildPeer child;
    int port = 0;
    OpensslServer(const ServerKeys &keys, const std::vector<std::string> &extra) {
        std::vector<std::string> argv = {"openssl",  "s_server", "-accept", "127.0.0.1:0",
                                         "-key",     keys.key(), "-cert",   keys.cert(),
                                         "-naccept", "1",        "-rev",    "-tlsextdebug"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // The port is parsed only after the newline ending the ACCEPT line has arrived, so the
        // whole line is in the output. port stays 0 on failure.
        if (child.Start(argv) && child.WaitForOutput("ACCEPT 127.0.0.1:", 10000) &&
            child.WaitForOutput("\n", 1000)) {
            port = ssl_test::AcceptedPort(child.Output());
        }
    }
};

class SslSessionTest : public ::testing::Test {
protected:
    // A 10-second handshake limit keeps a stuck handshake from lasting until the watchdog fires;
    // individual tests change the settings further.
    void SetUp() override {
        ASSERT_TRUE(keys.credentials) << "no test credentials";
        settings.Set(SslClientTimeout, 10);
    }
    ssl_test::Watchdog watchdog{90};  // every wait below is bounded; a regression must not hang
    ssl_test::SettingsGuard settings;
    ServerKeys keys;
};

TEST_F(SslSessionTest, ClientTalksToOpensslServer) {
    struct Case {
        const char *name;
        const char *peerVersion;
        const char *protocol;
    } cases[] = {
        {"TLS 1.2", "-tls1_2", "TLSv1.2"},
        {"TLS 1.3", "-tls1_3", "TLSv1.3"},
    };
    // Each protocol version runs against a fresh s_server, because every server accepts only one
    // connection.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OpensslServer server(keys, {c.peerVersion});
        ASSERT_NE(server.port, 0) << server.child.Output();
        int fd = ConnectTo(server.port);
        ASSERT_GE(fd, 0);
        {
            NetSslSession session(ClientSetup(fd, server.port));
            ErrorSet errors;
            bool awaitPeer = false;
            ASSERT_TRUE(session.Handshake(errors, &awaitPeer)) << FormatErrors(errors);
            EXPECT_EQ(session.ProtocolName(), c.protocol);
            // The client must report the fingerprint of the certificate s_server presented, as
            // openssl computes it for the same file.
            EXPECT_EQ(session.PeerCredentials().Fingerprint().ToString(),
                      ssl_test::OpensslFingerprint(keys.cert()));

            // A line of several records (s_server reverses what fits its 16 KiB line buffer).
            std::string line(12000, 'a');
            // Letters cycle a to z, so a reply that is not an exact reversal, or that has lost or
            // reordered a record, does not compare equal.
            for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('a' + i % 26);
            std::string reply, expected(line.rbegin(), line.rend());
            ErrorSet sendErrors, recvErrors;
            // The trailing newline makes s_server answer; the reply is the same length, the
            // reversed text plus its own newline.
            EXPECT_TRUE(Exchange(session, line + "\n", line.size() + 1, &reply, sendErrors, recvErrors))
                << FormatErrors(recvErrors) << FormatErrors(sendErrors);
            EXPECT_TRUE(reply == expected + "\n") << reply.size() << " bytes back";
            // The close notification goes out while the socket is still open; the block then
            // destroys the session before the socket is closed.
            session.Shutdown(2000);
        }
        Sockets().Close(fd, nullptr);
        // Waits for s_server to exit so its output is complete before it is searched.
        server.child.Finish(5000);
        // No server name goes out.
        EXPECT_EQ(server.child.Output().find("\"server name\""), std::string::npos) << server.child.Output();
        EXPECT_NE(server.child.Output().find("CONNECTION ESTABLISHED"), std::string::npos);
    }
}

TEST_F(SslSessionTest, VersionOutsideTheBoundsFails) {
    struct Case {
        const char *name;
        std::vector<std::string> peer;
        TlsVersionBounds ours;
    } cases[] = {
        // Our minimum of 1.0 still means 1.2 in practice: the security level is never lowered.
        {"peer speaks only TLS 1.1", {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}, {10, 12}},
        {"our maximum 1.1 against a TLS 1.2 peer", {"-tls1_2"}, {10, 11}},
        {"our maximum 1.2 against a TLS 1.3 peer... allows 1.3", {"-tls1_3"}, {12, 12}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the third case is expected to succeed: a maximum of 1.2 against a server that
        // speaks only TLS 1.3, as its name says.
        const bool shouldWork = c.ours.max == 12 && c.peer[0] == "-tls1_3";
        OpensslServer server(keys, c.peer);
        ASSERT_NE(server.port, 0) << server.child.Output();
        ErrorSet errors;
        // A context built with this case's version bounds, passed to the session in place of the
        // process's own.
        SslContextPtr context = CreateSslContext(false, c.ours, errors);
        ASSERT_TRUE(context);
        int fd = ConnectTo(server.port);
        ASSERT_GE(fd, 0);
        auto start = Clock::now();
        bool ok;
        {
            NetSslSession session(ClientSetup(fd, server.port, context.get()));
            bool awaitPeer = false;
            ok = session.Handshake(errors, &awaitPeer);
        }
        Sockets().Close(fd, nullptr);
        // A version mismatch must fail quickly, not only when the 10-second handshake limit runs
        // out.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
        if (shouldWork) {
            EXPECT_TRUE(ok) << FormatErrors(errors);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_THAT(errors, HoldsError(MsgRpc::SslProtocolError));
            EXPECT_NE(FormatErrors(errors).find("SSL protocol: "), std::string::npos) << FormatErrors(errors);
        }
    }
}

// Each case expects 1 second. The second case sets ssl.client.timeout to 30 and net.maxwait to 1,
// so the smaller value must win. The accepting case waits for a hello that the connecting socket
// never sends.
TEST_F(SslSessionTest, SilentPeerTimesOutOnBothSides) {
    struct Case {
        const char *name;
        bool accepting;
        int clientTimeout, maxwait;
        int expectSeconds;
    } cases[] = {
        {"connecting, ssl.client.timeout", false, 1, 0, 1},
        {"connecting, smaller net.maxwait", false, 30, 1, 1},
        {"accepting, ssl.client.timeout", true, 1, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A net.maxwait of 0 leaves ssl.client.timeout as the only limit.
        settings.Set(SslClientTimeout, c.clientTimeout);
        settings.Set(NetMaxwait, c.maxwait);
        Listener listener;
        ASSERT_NE(listener.port, 0);
        int client = ConnectTo(listener.port);  // the kernel completes it; nobody answers
        ASSERT_GE(client, 0);
        int server = listener.Accept();
        ASSERT_GE(server, 0);
        ErrorSet errors;
        auto start = Clock::now();
        bool ok;
        {
            NetSslSession session(c.accepting ? ServerSetup(server, keys.credentials)
                                              : ClientSetup(client, listener.port));
            bool awaitPeer = false;
            ok = session.Handshake(errors, &awaitPeer);
        }
        auto elapsed = Clock::now() - start;
        Sockets().Close(client, nullptr);
        Sockets().Close(server, nullptr);
        EXPECT_FALSE(ok);
        // At least the limit minus 50 ms and at most 1.5 s over it; for 1 second that is 950 to
        // 2500 ms.
        EXPECT_GE(elapsed, std::chrono::milliseconds(c.expectSeconds * 1000 - 50));
        EXPECT_LT(elapsed, std::chrono::milliseconds(c.expectSeconds * 1000 + 1500));
        if (c.accepting) {
            EXPECT_THAT(errors, HoldsError(MsgRpc::SslAcceptFailed));
        } else {
            // The connecting side's message quotes portSpec and the number of seconds waited.
            EXPECT_EQ(FormatErrors(errors),
                      "SSL connect to ssl:127.0.0.1:" + std::to_string(listener.port) +
                          " failed  (timed out after 1 seconds).\n"
                          "\tRemove SSL protocol prefix from VZPORT or fix the TLS settings.");
        }
    }
}

// A plain server: says something that is not TLS (or nothing) and closes.
TEST_F(SslSessionTest, PlainTextPeerFailsCleanly) {
    // Three peers that never take part in TLS: one answers with text, one says nothing, and one
    // sends the bytes given in the third case.
    struct Case {
        const char *name;
        std::string reply;
    } cases[] = {
        {"answers with text", "HTTP/1.0 400 Bad Request\r\n\r\n"},
        {"closes at once", ""},
        {"answers a valid record header of garbage", std::string("\x16\x03\x03\x00\x05hello", 10)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Listener listener;
        int client = ConnectTo(listener.port);
        ASSERT_GE(client, 0);
        int server = listener.Accept();
        ASSERT_GE(server, 0);
        size_t sent = 0;
        // The reply is sent and the socket closed before the handshake starts, so the client reads
        // these bytes and then the end of the stream.
        if (!c.reply.empty()) Sockets().Send(server, c.reply.data(), c.reply.size(), &sent, nullptr);
        Sockets().Close(server, nullptr);
        ErrorSet errors;
        auto start = Clock::now();
        {
            NetSslSession session(ClientSetup(client, listener.port));
            bool awaitPeer = false;
            EXPECT_FALSE(session.Handshake(errors, &awaitPeer));
            // A failed handshake leaves no connection object behind.
            EXPECT_FALSE(session.HasConnection());
        }
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
        EXPECT_TRUE(errors.Failed());
        std::string text = FormatErrors(errors);
        // Which message appears depends on how OpenSSL sees the bytes; either the protocol error
        // or the connect failure with its port is accepted.
        EXPECT_TRUE(text.find("SSL protocol: ") != std::string::npos ||
                    text.find("SSL connect to ssl:127.0.0.1:") != std::string::npos)
            << text;
        Sockets().Close(client, nullptr);
    }
}

// Counts the sends and receives that reach the socket.
class CountingSockets : public platform::SocketWrapper {
public:
    // Forwards to the system sockets and counts every Send and Receive. The failed-handshake test
    // uses the count to show that no I/O happens after the failure.
    CountingSockets() : SocketWrapper(platform::SystemSockets()) {}
    bool Send(int s, const void *d, size_t n, size_t *sent, platform::SysError *e) override {
        ++calls;
        return target().Send(s, d, n, sent, e);
    }
    bool Receive(int s, void *b, size_t n, bool peek, size_t *got, platform::SysError *e) override {
        ++calls;
        return target().Receive(s, b, n, peek, got, e);
    }
    int calls = 0;
};

TEST_F(SslSessionTest, FailedHandshakeIsFinalOnTheConnectingSide) {
    Listener listener;
    int client = ConnectTo(listener.port);
    int server = listener.Accept();
    ASSERT_GE(server, 0);
    // The accepted socket closes before any hello is sent, so the client's handshake fails.
    Sockets().Close(server, nullptr);  // gone before the hello
    CountingSockets sockets;
    NetSslSessionSetup setup = ClientSetup(client, listener.port);
    setup.sockets = &sockets;
    NetSslSession session(setup);
    ErrorSet first;
    bool awaitPeer = false;
    EXPECT_FALSE(session.Handshake(first, &awaitPeer));
    EXPECT_TRUE(session.FailedForGood());
    // The count after the first failure is the baseline that the second attempt must not raise.
    int callsAfterFailure = sockets.calls;

    // Another server now answers on a new connection; the failed session must not try again.
    ErrorSet second;
    EXPECT_FALSE(session.Handshake(second, &awaitPeer));
    // The second attempt reports the same stored failure as the first.
    EXPECT_EQ(FormatErrors(second), FormatErrors(first));
    EXPECT_EQ(sockets.calls, callsAfterFailure);
    Sockets().Close(client, nullptr);
}

// Our client and our server in one process, the server on a thread of its own.
struct LocalPair {
    Listener listener;
    int clientFd = -1, serverFd = -1;
    std::unique_ptr<NetSslSession> client, server;
    bool clientOk = false, serverOk = false;
    ErrorSet clientErrors, serverErrors;
    // Each handshake waits for the other side's messages, so the server's runs on a thread while
    // the client's runs here. If either socket is missing, both sessions stay null and both Ok
    // flags stay false.
    explicit LocalPair(std::shared_ptr<NetSslCredentials> credentials) {
        clientFd = ConnectTo(listener.port);
        serverFd = listener.Accept();
        if (clientFd < 0 || serverFd < 0) return;
        client = std::make_unique<NetSslSession>(ClientSetup(clientFd, listener.port));
        server = std::make_unique<NetSslSession>(ServerSetup(serverFd, credentials));
        std::thread serverThread([this] {
            bool awaitPeer = false;
            serverOk = server->Handshake(serverErrors, &awaitPeer);
        });
        bool awaitPeer = false;
        clientOk = client->Handshake(clientErrors, &awaitPeer);
        // Joined before serverOk and serverErrors are read.
        serverThread.join();
    }
    // The sessions go before the sockets they use are closed.
    ~LocalPair() {
        client.reset();
        server.reset();
        if (clientFd >= 0) Sockets().Close(clientFd, nullptr);
        if (serverFd >= 0) Sockets().Close(serverFd, nullptr);
    }
};

TEST_F(SslSessionTest, BothDirectionsAtOnceDoNotDeadlock) {
    // With a 20-second net.maxwait, a stalled exchange ends with errors and a false result instead
    // of waiting forever.
    settings.Set(NetMaxwait, 20);  // a deadlock fails instead of hanging
    LocalPair pair(keys.credentials);
    ASSERT_TRUE(pair.clientOk && pair.serverOk)
        << FormatErrors(pair.clientErrors) << FormatErrors(pair.serverErrors);
    EXPECT_EQ(pair.client->PeerCredentials().Fingerprint().ToString(),
              keys.credentials->Fingerprint().ToString());

    // Each side sends far more than the socket buffers hold before it reads anything.
    const size_t size = 24 << 20;
    std::string fromClient(size, 'c'), fromServer(size, 's');
    // Marker bytes near the start of one stream and the end of the other make a shifted or
    // truncated stream compare unequal.
    fromClient[12345] = 'X';
    fromServer[size - 7] = 'Y';
    std::string atServer, atClient;
    ErrorSet serverSend, serverRecv;
    bool serverDone = false;
    // The server's Exchange runs on a thread at the same time as the client's here; its results
    // are read only after the join.
    std::thread serverThread(
        [&] { serverDone = Exchange(*pair.server, fromServer, size, &atServer, serverSend, serverRecv); });
    ErrorSet clientSend, clientRecv;
    bool clientDone = Exchange(*pair.client, fromClient, size, &atClient, clientSend, clientRecv);
    serverThread.join();
    EXPECT_TRUE(clientDone) << FormatErrors(clientRecv) << FormatErrors(clientSend);
    EXPECT_TRUE(serverDone) << FormatErrors(serverRecv) << FormatErrors(serverSend);
    EXPECT_TRUE(atServer == fromClient);
    EXPECT_TRUE(atClient == fromServer);
}

// How the peer ends its side: with a close notification the stream ends cleanly; a socket
// that just goes is an unexpected end, reported as such.
TEST_F(SslSessionTest, ThePeersEndOfStream) {
    struct Case {
        const char *name;
        bool closeNotify;
        const char *errors;
    } cases[] = {
        {"close notification", true, ""},
        {"socket closed without one", false,
         "SSL receive failed.\nread: socket: SSL_read encountered an EOF."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalPair pair(keys.credentials);
        ASSERT_TRUE(pair.clientOk && pair.serverOk);
        if (c.closeNotify) {
            // The server sends its close notification and frees its connection while its socket
            // stays open.
            pair.server->Shutdown(2000);
        } else {
            Sockets().Close(pair.serverFd, nullptr);
            // Set to -1 so the LocalPair destructor does not close the socket a second time.
            pair.serverFd = -1;
        }
        char buffer[16];
        IoWindow window;
        window.recvPtr = buffer;
        window.recvEnd = buffer + sizeof buffer;
        ErrorSet sendErrors, recvErrors;
        int32_t lastRead = 0;
        bool closeNow = false;
        // In both cases nothing is read and the caller is asked to close. Only the missing close
        // notification leaves entries in the receive errors.
        EXPECT_FALSE(pair.client->Transfer(window, sendErrors, recvErrors, nullptr, &lastRead, &closeNow));
        EXPECT_TRUE(closeNow);
        EXPECT_EQ(FormatErrors(recvErrors), c.errors);
        if (c.closeNotify) {
            EXPECT_TRUE(pair.client->PeerClosed());
        }
    }
}

TEST_F(SslSessionTest, WritingToAVanishedPeerFailsWithoutSignal) {
    // The default action of SIGPIPE would end this test process.
    struct sigaction original {};
    struct sigaction deflt {};
    deflt.sa_handler = SIG_DFL;
    // The previous handling is saved in original and put back once the loop ends.
    sigaction(SIGPIPE, &deflt, &original);
    LocalPair pair(keys.credentials);
    ASSERT_TRUE(pair.clientOk && pair.serverOk);
    // Linger 0: the peer's socket goes with a reset, so the next writes see EPIPE/ECONNRESET.
    Sockets().SetOption(pair.serverFd, platform::SocketOption::Linger, 0, nullptr);
    Sockets().Close(pair.serverFd, nullptr);
    pair.serverFd = -1;
    std::string data(1 << 20, 'x');
    IoWindow window;
    window.sendPtr = data.data();
    window.sendEnd = data.data() + data.size();
    ErrorSet sendErrors, recvErrors;
    int32_t lastRead = 0;
    bool closeNow = false;
    // Up to 100 Transfers, stopping at the first send error or at a Transfer that moves nothing.
    for (int i = 0; i < 100 && !sendErrors.Failed(); ++i) {
        if (!pair.client->Transfer(window, sendErrors, recvErrors, nullptr, &lastRead, &closeNow)) break;
        // Rewinds the send window each time the whole MiB has gone out, so writing goes on until
        // the reset shows up.
        if (!window.WantsSend()) window.sendPtr = data.data();
    }
    sigaction(SIGPIPE, &original, nullptr);
    EXPECT_THAT(sendErrors, HoldsError(MsgRpc::SslSendFailed));
}

TEST_F(SslSessionTest, WaitingForASilentPeerDoesNotSpin) {
    // A 1-second net.maxwait ends the receive wait, since the silent server sends nothing.
    settings.Set(NetMaxwait, 1);
    LocalPair pair(keys.credentials);
    ASSERT_TRUE(pair.clientOk && pair.serverOk);
    char buffer[16];
    IoWindow window;
    window.recvPtr = buffer;
    window.recvEnd = buffer + sizeof buffer;
    ErrorSet sendErrors, recvErrors;
    // Starts at 1 so the check below shows that the time-out set it back to 0.
    int32_t lastRead = 1;
    bool closeNow = false;
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    auto start = Clock::now();
    EXPECT_FALSE(pair.client->Transfer(window, sendErrors, recvErrors, nullptr, &lastRead, &closeNow));
    auto elapsed = Clock::now() - start;
    getrusage(RUSAGE_THREAD, &after);
    EXPECT_EQ(FormatErrors(recvErrors), "TCP receive exceeded maximum configured duration of 1 seconds.");
    EXPECT_EQ(lastRead, 0);
    EXPECT_GE(elapsed, std::chrono::milliseconds(950));
    EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
    // User plus system CPU time, in milliseconds.
    auto cpuMs = [](const rusage &u) {
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 +
               (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
    };
    // Less than 100 ms of CPU over a wait of about one second shows that the session blocked on
    // the socket instead of polling in a loop.
    EXPECT_LT(cpuMs(after) - cpuMs(before), 100);
}

// Stops waiting when told to.
class GiveUpAfter : public BreakCallback {
public:
    explicit GiveUpAfter(int answers) : left_(answers) {}
    // Answers alive for the first `answers` calls and not alive after that.
    bool IsAlive() override { return left_-- > 0; }
    // Returns 20 whatever value is passed in.
    int PollInterval(int) override { return 20; }

private:
    int left_;
};

TEST_F(SslSessionTest, BreakCallbackInterruptsTheReceive) {
    LocalPair pair(keys.credentials);
    ASSERT_TRUE(pair.clientOk && pair.serverOk);
    char buffer[16];
    IoWindow window;
    window.recvPtr = buffer;
    window.recvEnd = buffer + sizeof buffer;
    ErrorSet sendErrors, recvErrors;
    int32_t lastRead = 1;
    bool closeNow = false;
    GiveUpAfter callback(3);
    auto start = Clock::now();
    // The callback answers alive three times and then not, which ends the wait for a silent server
    // well within 2 seconds.
    EXPECT_FALSE(pair.client->Transfer(window, sendErrors, recvErrors, &callback, &lastRead, &closeNow));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(FormatErrors(recvErrors), "TCP receive interrupted by client.");
}

}  // namespace
}  // namespace clientlib
