/*
 * Tests NetSslTransport end to end over loopback. It runs against openssl s_server and s_client
 * child processes, against raw and plain-TCP sockets, and between an in-process client and
 * accepting side (LocalConnection). The fixture makes a key and certificate in a temporary
 * directory before each test. Cases cover the server fingerprint, certificate dates, refused
 * renegotiation, cipher choice, detection of plain clients, failed handshakes that stay failed,
 * close timing and trace levels. A fault-injection loop fails each socket call of the client in
 * turn and checks that failures are reported and no descriptor leaks.
 */
#include "clientlib/net/net_ssl_transport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "clientlib/net/net_end_point_factory.h"
#include "clientlib/net/net_ssl_end_point.h"
#include "clientlib/net/ssl_test_peer.h"
#include "clientlib/support/catalogue/messages.h"
#include "testing/error_set_matchers.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using testing_support::FirstErrorIs;
using testing_support::FormatErrors;
using testing_support::HasNoErrors;
using testing_support::HoldsError;
using testing_support::TempDir;
using Clock = std::chrono::steady_clock;

platform::Sockets &Sockets() { return platform::SystemSockets(); }

// Returns 0 when the endpoint has no socket or its local address cannot be read. It is used with
// ":0" endpoints to learn the port the system chose.
int ListeningPort(NetEndPointBase &endpoint) {
    platform::SocketAddress address;
    if (endpoint.GetFd() < 0 || !Sockets().LocalAddress(endpoint.GetFd(), &address, nullptr)) return 0;
    return platform::AddressPort(address);
}

// A raw loopback client socket.
int RawConnect(int port) {
    // The result of Resolve is not checked; an empty address list is caught on the next line
    // instead.
    std::vector<platform::SocketAddress> addresses;
    Sockets().Resolve("127.0.0.1", std::to_string(port).c_str(), platform::AddressFamily::IPv4, 0, &addresses,
                      nullptr);
    int fd = -1;
    if (addresses.empty() || !Sockets().Open(platform::AddressFamily::IPv4, &fd, nullptr)) return -1;
    // Connect is bounded at 5000 ms; on failure the socket is closed here so no descriptor leaks,
    // and -1 is returned.
    if (!Sockets().Connect(fd, addresses[0], 5000, nullptr)) {
        Sockets().Close(fd, nullptr);
        return -1;
    }
    return fd;
}

// Everything the raw socket receives until the peer closes or timeoutMs pass.
std::string ReadUntilClosed(int fd, int timeoutMs) {
    std::string text;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Waits in 100 ms slices so the deadline is checked often. Whatever arrived is returned even
    // when the deadline ends the loop.
    while (Clock::now() < deadline) {
        int ready = 0;
        Sockets().Wait(fd, true, false, 100, &ready, nullptr);
        if (!ready) continue;
        char buffer[4096];
        size_t got = 0;
        // A failed receive or a zero-byte receive (the peer closed) ends the read.
        if (!Sockets().Receive(fd, buffer, sizeof buffer, false, &got, nullptr) || got == 0) break;
        text.append(buffer, got);
    }
    return text;
}

class SslTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdir fails if the directory already exists; each test gets a fresh TempDir, so this
        // holds.
        ASSERT_EQ(mkdir(sslDir.c_str(), 0700), 0);
        ASSERT_TRUE(ssl_test::MakeKeyAndCertificate(sslDir));
        settings.Set(SslClientTimeout, 10);
    }
    // A listening TLS endpoint on a free loopback port.
    std::unique_ptr<NetEndPointBase> ListenTls(ErrorSet &errors) {
        // Port 0 lets the system pick a free port. sslDir is where the listening side finds its
        // key and certificate.
        auto endpoint = CreateEndPoint("ssl:127.0.0.1:0", errors, Sockets(), sslDir);
        if (endpoint) endpoint->Listen(errors);
        return endpoint;
    }
    std::string cert() const { return sslDir + "/certificate.txt"; }
    ssl_test::Watchdog watchdog{90};  // every wait below is bounded; a regression must not hang
    ssl_test::SettingsGuard settings;
    TempDir temp;
    // Initialised from temp, so temp must stay declared above this member.
    std::string sslDir = temp.file("ssl");
};

TEST_F(SslTransportTest, ConnectsToOpensslServerThroughThePortString) {
    ssl_test::ChildPeer server;
    // -rev makes s_server answer each line reversed, and -naccept 1 makes it exit after one
    // connection.
    ASSERT_TRUE(server.Start({"openssl", "s_server", "-accept", "127.0.0.1:0", "-key",
                              sslDir + "/privatekey.txt", "-cert", cert(), "-naccept", "1", "-rev"}));
    ASSERT_TRUE(server.WaitForOutput("ACCEPT 127.0.0.1:", 10000) && server.WaitForOutput("\n", 1000));
    int port = ssl_test::AcceptedPort(server.Output());
    ErrorSet errors;
    // No sslDir here: the connecting side needs no credentials of its own.
    auto endpoint = CreateEndPoint(("ssl:127.0.0.1:" + std::to_string(port)).c_str(), errors);
    ASSERT_TRUE(endpoint) << FormatErrors(errors);
    auto transport = endpoint->Connect(errors);
    ASSERT_TRUE(transport) << FormatErrors(errors);
    transport->DoHandshake(errors);
    EXPECT_THAT(errors, HasNoErrors());
    TextBuffer text;
    transport->GetEncryptionType(text);
    EXPECT_EQ(text.ToString(), "encrypted");
    transport->GetPeerFingerprint(text);
    // The server is identified by key fingerprint, compared with the one openssl computes for the
    // same certificate.
    EXPECT_EQ(text.ToString(), ssl_test::OpensslFingerprint(cert()));

    transport->Send("stressed\n", 9, errors);
    std::string reply;
    // TLS may deliver the reply in pieces, so up to 20 receives gather it. The loop stops at 9
    // bytes, on an error, or when nothing arrives.
    for (int i = 0; i < 20 && reply.size() < 9 && !errors.Failed(); ++i) {
        char buffer[64];
        int n = transport->Receive(buffer, sizeof buffer, errors);
        if (n <= 0) break;
        reply.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_THAT(errors, HasNoErrors());
    EXPECT_EQ(reply, "desserts\n");
    transport->Close();
    server.Finish(5000);
}

// Each case writes credentials whose validity window lies wholly in the past or wholly in the
// future.
TEST_F(SslTransportTest, ServerWithACertificateOutsideItsDatesIsRefused) {
    struct Case {
        const char *name;
        long from, to;
    } cases[] = {
        {"expired", -7200, -3600},
        {"not yet valid", 3600, 7200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ssl_test::WriteCredentialFiles(sslDir, c.from, c.to));
        ssl_test::ChildPeer server;
        ASSERT_TRUE(server.Start({"openssl", "s_server", "-accept", "127.0.0.1:0", "-key",
                                  sslDir + "/privatekey.txt", "-cert", cert(), "-naccept", "1"}));
        ASSERT_TRUE(server.WaitForOutput("ACCEPT 127.0.0.1:", 10000) && server.WaitForOutput("\n", 1000));
        ErrorSet errors;
        auto endpoint = CreateEndPoint(
            ("ssl:127.0.0.1:" + std::to_string(ssl_test::AcceptedPort(server.Output()))).c_str(), errors);
        auto transport = endpoint->Connect(errors);
        ASSERT_TRUE(transport) << FormatErrors(errors);
        transport->DoHandshake(errors);
        EXPECT_THAT(errors, FirstErrorIs(MsgRpc::SslCertDateInvalid));
        TextBuffer fingerprint;
        transport->GetPeerFingerprint(fingerprint);
        // A failed handshake leaves no fingerprint to compare.
        EXPECT_EQ(fingerprint.Length(), 0u);
        ErrorSet later;
        transport->Send("x", 1, later);  // the failure stays
        EXPECT_THAT(later, FirstErrorIs(MsgRpc::SslCertDateInvalid));
        transport->Close();
        server.Finish(5000);
    }
}

TEST_F(SslTransportTest, ServersRenegotiationIsRefused) {
    settings.Set(NetMaxwait, 5);  // a client that went along would just wait here
    ssl_test::ChildPeer server;
    // TLS 1.2 is forced because TLS 1.3 has no renegotiation.
    ASSERT_TRUE(server.Start({"openssl", "s_server", "-accept", "127.0.0.1:0", "-key",
                              sslDir + "/privatekey.txt", "-cert", cert(), "-naccept", "1", "-tls1_2"}));
    ASSERT_TRUE(server.WaitForOutput("ACCEPT 127.0.0.1:", 10000) && server.WaitForOutput("\n", 1000));
    ErrorSet errors;
    auto endpoint = CreateEndPoint(
        ("ssl:127.0.0.1:" + std::to_string(ssl_test::AcceptedPort(server.Output()))).c_str(), errors);
    auto transport = endpoint->Connect(errors);
    ASSERT_TRUE(transport);
    transport->DoHandshake(errors);
    ASSERT_THAT(errors, HasNoErrors());
    // With TLS 1.2 the server's side of the handshake is done when ours is.
    server.WriteInput("r\n");  // s_server: renegotiate
    char buffer[16];
    // The client refuses the server's renegotiation, so the read fails with SslReceiveFailed
    // rather than returning data.
    EXPECT_LE(transport->Receive(buffer, sizeof buffer, errors), 0);
    EXPECT_THAT(errors, HoldsError(MsgRpc::SslReceiveFailed));
    EXPECT_TRUE(server.WaitForOutput("no renegotiation", 5000)) << server.Output();
    transport->Close();
    server.Finish(5000);
}

TEST_F(SslTransportTest, RefusedConnectAddsOnlyTheSocketsReason) {
    ErrorSet errors;
    int port = ssl_test::FreeLoopbackPort();  // bound and released: nobody listens there
    // The error text must name the socket's reason, ECONNREFUSED, without an extra "TCP connect
    // to" message.
    auto endpoint = CreateEndPoint(("ssl:127.0.0.1:" + std::to_string(port)).c_str(), errors);
    auto transport = endpoint->Connect(errors);
    EXPECT_FALSE(transport);
    EXPECT_TRUE(errors.Failed());
    std::string text = FormatErrors(errors);
    EXPECT_NE(text.find("ECONNREFUSED"), std::string::npos) << text;
    EXPECT_EQ(text.find("TCP connect to"), std::string::npos) << text;
}

TEST_F(SslTransportTest, ServesOpensslClient) {
    // A null protocol means the handshake must fail with "no shared cipher". secondarySuite sets
    // SslSecondarySuite. suite is a prefix of what s_client prints after "Cipher is ".
    struct Case {
        const char *name;
        std::vector<std::string> options;
        const char *protocol;
        const char *suite;  // what the client must report having negotiated
        int secondarySuite;
    } cases[] = {
        {"TLS 1.2", {"-tls1_2"}, "TLSv1.2", "ECDHE-RSA-AES256-GCM", 0},
        {"TLS 1.3", {"-tls1_3"}, "TLSv1.3", "TLS_AES_", 0},
        // A client that offers nothing but the old fixed suite is still served.
        {"TLS 1.2, AES256-SHA only", {"-tls1_2", "-cipher", "AES256-SHA"}, "TLSv1.2", "AES256-SHA", 0},
        {"TLS 1.2, Camellia only, secondary suite",
         {"-tls1_2", "-cipher", "CAMELLIA256"},
         "TLSv1.2",
         "ECDHE-RSA-CAMELLIA256",
         1},
        {"TLS 1.2, CAMELLIA256-SHA only, secondary suite",
         {"-tls1_2", "-cipher", "CAMELLIA256-SHA"},
         "TLSv1.2",
         "CAMELLIA256-SHA",
         1},
        {"TLS 1.2, Camellia only, primary suite", {"-tls1_2", "-cipher", "CAMELLIA256"}, nullptr, nullptr, 0},
        {"TLS 1.2, secondary suite keeps the default order",
         {"-tls1_2"},
         "TLSv1.2",
         "ECDHE-RSA-AES256-GCM",
         1},
        // The server's choice never falls back to an anonymous suite.
        {"TLS 1.2, anonymous only", {"-tls1_2", "-cipher", "aNULL:@SECLEVEL=0"}, nullptr, nullptr, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before ListenTls, so each round's endpoint is made with that round's setting.
        settings.Set(SslSecondarySuite, c.secondarySuite);
        ErrorSet errors;
        auto endpoint = ListenTls(errors);
        ASSERT_THAT(errors, HasNoErrors());
        TextBuffer fingerprint, expiration;
        endpoint->GetFingerprint(fingerprint);
        endpoint->GetExpiration(expiration);
        EXPECT_EQ(fingerprint.ToString(), ssl_test::OpensslFingerprint(cert()));
        // The listening endpoint reports a non-empty expiration for its certificate.
        EXPECT_NE(expiration.Length(), 0u);

        ssl_test::ChildPeer client;
        // -ign_eof keeps s_client running after its input is closed, so it can still print the
        // pong.
        std::vector<std::string> argv = {"openssl", "s_client", "-connect",
                                         "127.0.0.1:" + std::to_string(ListeningPort(*endpoint)), "-ign_eof"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        ASSERT_TRUE(client.Start(argv));
        // Written before Accept; s_client sends it once its handshake completes.
        client.WriteInput("ping\n");
        auto transport = endpoint->Accept(errors);
        ASSERT_TRUE(transport) << FormatErrors(errors);
        // CheckPeerProtocol only peeks, so the hello it inspects is still there for DoHandshake.
        transport->CheckPeerProtocol(errors);
        transport->DoHandshake(errors);
        // Here "TLS 1.2, Camellia only, primary suite" must fail, while the same client with
        // secondarySuite 1 succeeds.
        if (!c.protocol) {
            EXPECT_THAT(errors, HoldsError(MsgRpc::SslProtocolError));
            EXPECT_NE(FormatErrors(errors).find("no shared cipher"), std::string::npos)
                << FormatErrors(errors);
            transport->Close();
            client.Finish(5000);
            continue;
        }
        ASSERT_THAT(errors, HasNoErrors());
        // The cast holds because an ssl endpoint's Accept yields a NetSslTransport.
        EXPECT_EQ(static_cast<NetSslTransport &>(*transport).ProtocolName(), c.protocol);
        TextBuffer peer;
        transport->GetPeerFingerprint(peer);
        EXPECT_EQ(peer.Length(), 0u);  // the accepting side checks no client key

        std::string got;
        // Up to 20 reads, until the 5 bytes of "ping\n" are in.
        for (int i = 0; i < 20 && got.size() < 5 && !errors.Failed(); ++i) {
            char buffer[64];
            int n = transport->Receive(buffer, sizeof buffer, errors);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        EXPECT_EQ(got, "ping\n");
        transport->Send("pong\n", 5, errors);
        EXPECT_THAT(errors, HasNoErrors());
        transport->Close();
        // Closing s_client's input after our Close lets it end; -ign_eof keeps it alive long
        // enough to print the reply.
        client.CloseInput();
        EXPECT_TRUE(client.WaitForOutput("pong", 5000)) << client.Output();
        client.Finish(5000);
        EXPECT_NE(client.Output().find(c.protocol), std::string::npos);
        // The suite s_client reports having negotiated must start with the case's prefix.
        EXPECT_NE(client.Output().find(std::string("Cipher is ") + c.suite), std::string::npos)
            << client.Output();
    }
}

TEST_F(SslTransportTest, ListenRefusesBadCredentials) {
    // Listening must fail on out-of-date credentials with exactly this message, and no fingerprint
    // is kept.
    struct Case {
        const char *name;
        long from, to;
        MessageId expected;
        const char *text;
    } cases[] = {
        {"expired", -7200, -3600, MsgRpc::SslCertDateInvalid, "Certificate date range invalid."},
        {"not yet valid", 3600, 7200, MsgRpc::SslCertDateInvalid, "Certificate date range invalid."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ssl_test::WriteCredentialFiles(sslDir, c.from, c.to));
        ErrorSet errors;
        auto endpoint = ListenTls(errors);
        EXPECT_THAT(errors, FirstErrorIs(c.expected));
        EXPECT_EQ(FormatErrors(errors), c.text);
        // The endpoint is still returned, but it is either not listening or has no socket.
        EXPECT_FALSE(endpoint->IsListening() && endpoint->GetFd() >= 0);
        TextBuffer fingerprint;
        endpoint->GetFingerprint(fingerprint);
        EXPECT_EQ(fingerprint.Length(), 0u);
    }
}

TEST_F(SslTransportTest, EverySslPrefixMakesATlsEndpoint) {
    // Every ssl prefix variant makes an NetSslEndpoint without errors, even for hosts such as
    // "server" that need not resolve.
    for (const char *spec : {"ssl:server:1666", "ssl4:10.0.0.1:1666", "ssl6:[::1]:1666", "ssl46:server:1666",
                             "ssl64:server:1666", "ssl:10.1.2.3:1666"}) {
        SCOPED_TRACE(spec);
        ErrorSet errors;
        auto endpoint = CreateEndPoint(spec, errors, Sockets(), sslDir);
        EXPECT_THAT(errors, HasNoErrors());
        EXPECT_NE(dynamic_cast<NetSslEndpoint *>(endpoint.get()), nullptr);
    }
    ErrorSet errors;
    auto plain = CreateEndPoint("tcp:server:1666", errors);
    EXPECT_EQ(dynamic_cast<NetSslEndpoint *>(plain.get()), nullptr);
}

TEST_F(SslTransportTest, ListenCheckIsRefused) {
    ErrorSet errors;
    auto endpoint = CreateEndPoint("ssl:127.0.0.1:1666", errors, Sockets(), sslDir);
    ASSERT_TRUE(endpoint);
    endpoint->ListenCheck(errors);
    // ListenCheck is not supported on an ssl endpoint and names the port spec in its message.
    EXPECT_EQ(FormatErrors(errors), "Invalid operation for SSL on ssl:127.0.0.1:1666.");
}

TEST_F(SslTransportTest, AcceptingSideChecksTheClientsFirstBytes) {
    // The plain client must trip plain-reply mode. A silent client, or one that sends only two
    // bytes, ends without a verdict or an error once the wait ends. The TLS hello's first three
    // bytes match what CheckPeerProtocol accepts.
    struct Case {
        const char *name;
        std::string firstBytes;
        bool plain;
        int clientTimeout, maxwait;  // the bound of the wait for the first bytes
    } cases[] = {
        {"plain client", "hello\n", true, 1, 0},
        {"silent client", "", false, 1, 0},
        {"silent client, smaller net.maxwait", "", false, 30, 1},
        {"two bytes only", "he", false, 1, 0},
        {"tls hello", std::string("\x16\x03\x01\x00\x05", 5), false, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings.Set(SslClientTimeout, c.clientTimeout);
        settings.Set(NetMaxwait, c.maxwait);
        ErrorSet errors;
        auto endpoint = ListenTls(errors);
        ASSERT_THAT(errors, HasNoErrors());
        int client = RawConnect(ListeningPort(*endpoint));
        ASSERT_GE(client, 0);
        size_t sent = 0;
        // Sent before Accept, so the bytes are already queued when the accepting side peeks.
        if (!c.firstBytes.empty())
            Sockets().Send(client, c.firstBytes.data(), c.firstBytes.size(), &sent, nullptr);
        auto transport = endpoint->Accept(errors);
        ASSERT_TRUE(transport);
        auto start = Clock::now();
        transport->CheckPeerProtocol(errors);
        // With clientTimeout 30 and maxwait 1, only the smaller bound keeps this under 2500 ms.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
        auto &ssl = static_cast<NetSslTransport &>(*transport);
        EXPECT_EQ(ssl.InPlainReplyMode(), c.plain);
        if (c.plain) {
            EXPECT_EQ(
                FormatErrors(errors),
                "Failed client connect, server using SSL.\nClient must add SSL protocol prefix to VZPORT.");
            // The plain client still gets the reply in plain text, then the connection ends.
            const std::string reply = "plain reply";
            ErrorSet sendErrors;
            // In plain-reply mode one send goes out as plain TCP and the transport then closes
            // itself, so the fd is -1 and the client reads exactly the reply followed by end of
            // stream.
            transport->Send(reply.data(), reply.size(), sendErrors);
            EXPECT_THAT(sendErrors, HasNoErrors());
            EXPECT_EQ(transport->GetFd(), -1);
            EXPECT_EQ(ReadUntilClosed(client, 3000), reply);
        } else {
            EXPECT_THAT(errors, HasNoErrors());
        }
        Sockets().Close(client, nullptr);
    }
}

TEST_F(SslTransportTest, FailedHandshakeIsFinalForLaterSends) {
    // A plain TCP server that answers the hello with text.
    ErrorSet errors;
    // A plain TCP server: its text reply cannot be parsed as a TLS handshake.
    auto server = CreateEndPoint("tcp:127.0.0.1:0", errors);
    server->Listen(errors);
    ASSERT_THAT(errors, HasNoErrors());
    int port = ListeningPort(*server);
    auto client = CreateEndPoint(("ssl:127.0.0.1:" + std::to_string(port)).c_str(), errors);
    auto transport = client->Connect(errors);
    ASSERT_TRUE(transport);
    auto accepted = server->Accept(errors);
    ASSERT_TRUE(accepted);
    accepted->Send("not tls\n", 8, errors);
    ASSERT_THAT(errors, HasNoErrors());

    ErrorSet handshake;
    transport->DoHandshake(handshake);
    ASSERT_TRUE(handshake.Failed());
    // A later send reports the same failure and sends nothing.
    ErrorSet sendErrors;
    transport->Send("data", 4, sendErrors);
    // The stored handshake failure is reported again unchanged, and nothing is sent.
    EXPECT_EQ(FormatErrors(sendErrors), FormatErrors(handshake));
    char buffer[64];
    ErrorSet recvErrors;
    int ready = 0;
    // Only the failed hello (and at most an alert) ever reached the server: nothing after it.
    int total = 0;
    // Drains what reached the server. After each read it waits up to 200 ms for more, and stops
    // when nothing else comes.
    for (;;) {
        int n = accepted->Receive(buffer, sizeof buffer, recvErrors);
        if (n <= 0) break;
        total += n;
        Sockets().Wait(accepted->GetFd(), true, false, 200, &ready, nullptr);
        if (!ready) break;
    }
    EXPECT_GT(total, 0);
    // One hello is well under 1000 bytes; a second handshake attempt would push the total up.
    EXPECT_LT(total, 1000);  // one hello, never a second
}

// Our client and our accepting side in one process, the server's handshake on a thread.
struct LocalConnection {
    std::unique_ptr<NetEndPointBase> endpoint;
    std::unique_ptr<NetTransportBase> client, server;
    ErrorSet clientErrors, serverErrors;
    explicit LocalConnection(const std::string &sslDir) {
        endpoint = CreateEndPoint("ssl:127.0.0.1:0", serverErrors, Sockets(), sslDir);
        endpoint->Listen(serverErrors);
        if (serverErrors.Failed()) return;
        auto connecting = CreateEndPoint(
            ("ssl:127.0.0.1:" + std::to_string(ListeningPort(*endpoint))).c_str(), clientErrors);
        client = connecting->Connect(clientErrors);
        server = endpoint->Accept(serverErrors);
        if (!client || !server) return;
        std::thread accepting([this] { server->DoHandshake(serverErrors); });
        client->DoHandshake(clientErrors);
        // Joined before the constructor returns, so serverErrors is not touched from two threads
        // afterwards.
        accepting.join();
    }
};

TEST_F(SslTransportTest, CloseWaitsForTheSilentPeerOnlyBriefly) {
    // The close wait is bounded by this setting; the server side stays open until pair is
    // destroyed.
    settings.Set(NetMaxwait, 1);
    LocalConnection pair(sslDir);
    ASSERT_TRUE(pair.client && pair.server)
        << FormatErrors(pair.clientErrors) << FormatErrors(pair.serverErrors);
    ASSERT_THAT(pair.clientErrors, HasNoErrors());
    // The server sends, the client reads last: Close waits for the server to close first,
    // but the server never does.
    pair.server->Send("reply", 5, pair.serverErrors);
    char buffer[16];
    EXPECT_EQ(pair.client->Receive(buffer, sizeof buffer, pair.clientErrors), 5);
    auto start = Clock::now();
    pair.client->Close();
    auto elapsed = Clock::now() - start;
    // Close sends its notification and waits for the peer's close, which never comes; the bound
    // must end that wait well before 1800 ms.
    EXPECT_LT(elapsed, std::chrono::milliseconds(1800));
    EXPECT_EQ(pair.client->GetFd(), -1);
}

TEST_F(SslTransportTest, PeerCloseNotifyAndSecondConnectionReuseTheContext) {
    ssl_test::TraceCapture trace;
    settings.Set(DebugSsl, 2);
    // Two rounds, so a second connection in the same process runs after the first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        LocalConnection pair(sslDir);
        ASSERT_TRUE(pair.client && pair.server);
        ASSERT_THAT(pair.clientErrors, HasNoErrors());
        // This Close sends the close notification.
        pair.server->Close();  // sends the close notification
        char buffer[16];
        ErrorSet errors;
        // The client reads the notification as a clean end of stream: 0 bytes, no error, and its
        // socket is closed.
        EXPECT_EQ(pair.client->Receive(buffer, sizeof buffer, errors), 0);  // end of stream, no error
        EXPECT_THAT(errors, HasNoErrors());
        EXPECT_EQ(pair.client->GetFd(), -1);
    }
    // The client context is set up at most once over both rounds and reused after that.
    EXPECT_LE(trace.CountOf("NetSslTransport::SslClientInit - Initializing CTX structure."), 1u);
}

TEST_F(SslTransportTest, TraceLinesFollowTheSslLevel) {
    // Level -1 gives no lines. Level 1 gives the handshake and closing lines but none of the
    // detail. Level 4 adds the cipher list, the server certificate, byte counts and lastRead,
    // which Close prints only from level 4.
    struct Case {
        const char *name;
        int level;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"off", -1, {}, {"NetSslTransport"}},
        {"level 1",
         1,
         {"<-  NetSslTransport::SslHandshake protocol=TLSv1.3\n", "<-  NetSslTransport 127.0.0.1:"},
         {"List of Cipher Suites supported:", "recv 5 bytes", "lastRead="}},
        {"level 4",
         4,
         {"List of Cipher Suites supported:\n", "  Priority 1: TLS_",
          "Server certificate:", "\t subject: /CN=oskin-test\n", "\t issuer: /CN=oskin-test\n",
          "<-  NetSslTransport send 4 bytes\n\n", "<-  NetSslTransport::SendOrReceive recv 5 bytes\n",
          "<-  NetSslTransport lastRead=1\n"},
         {"State status:"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings.Set(DebugSsl, c.level);
        ssl_test::TraceCapture trace;  // this thread's lines: the connecting side's
        {
            // Kept in a block so both transports are destroyed, and all their lines written,
            // before the trace is checked.
            LocalConnection pair(sslDir);
            ASSERT_TRUE(pair.client && pair.server);
            ASSERT_THAT(pair.clientErrors, HasNoErrors());
            // The server side reads the ping, answers "world" and closes, while this thread sends
            // and reads.
            std::thread echo([&pair] {
                char buffer[16];
                pair.server->Receive(buffer, sizeof buffer, pair.serverErrors);
                pair.server->Send("world", 5, pair.serverErrors);
                pair.server->Close();
            });
            ErrorSet errors;
            pair.client->Send("ping", 4, errors);
            char buffer[16];
            EXPECT_EQ(pair.client->Receive(buffer, sizeof buffer, errors), 5);
            echo.join();
            pair.client->Close();
        }
        for (const auto &line : c.present) EXPECT_TRUE(trace.Holds(line)) << line << "\n" << trace.All();
        for (const auto &line : c.absent) EXPECT_FALSE(trace.Holds(line)) << line;
    }
}

TEST_F(SslTransportTest, FailedHandshakeTraces) {
    settings.Set(DebugSsl, 1);
    ErrorSet errors;
    auto server = CreateEndPoint("tcp:127.0.0.1:0", errors);
    server->Listen(errors);
    auto client = CreateEndPoint(("ssl:127.0.0.1:" + std::to_string(ListeningPort(*server))).c_str(), errors);
    auto transport = client->Connect(errors);
    auto accepted = server->Accept(errors);
    ASSERT_TRUE(transport && accepted);
    // The accepted socket closes before any answer, so the client's handshake fails.
    accepted->Close();  // gone before the hello is answered
    ssl_test::TraceCapture trace;
    ErrorSet handshake;
    transport->DoHandshake(handshake);
    EXPECT_TRUE(handshake.Failed());
    EXPECT_TRUE(trace.Holds("<-  NetSslTransport::DoHandshake In fail error code.\n")) << trace.All();
    EXPECT_TRUE(trace.Holds("<-  NetSslTransport::DoHandshake failed on client side.\n")) << trace.All();
}

// Fails the n-th socket call of the connecting side (and lets every other call through).
class FailNth : public platform::SocketWrapper {
public:
    explicit FailNth(int n) : SocketWrapper(platform::SystemSockets()), n_(n) {}
    bool Resolve(const char *h, const char *p, platform::AddressFamily f, int fl,
                 std::vector<platform::SocketAddress> *o, platform::SysError *e) override {
        // Hit runs first, so every call is counted, and the injected failure short-circuits the
        // real call.
        return Hit(e) && target().Resolve(h, p, f, fl, o, e);
    }
    bool Open(platform::AddressFamily f, int *s, platform::SysError *e) override {
        return Hit(e) && target().Open(f, s, e);
    }
    bool SetOption(int s, platform::SocketOption o, int v, platform::SysError *e) override {
        return Hit(e) && target().SetOption(s, o, v, e);
    }
    bool Connect(int s, const platform::SocketAddress &a, int t, platform::SysError *e) override {
        return Hit(e) && target().Connect(s, a, t, e);
    }
    bool Send(int s, const void *d, size_t n, size_t *sent, platform::SysError *e) override {
        *sent = 0;
        return Hit(e) && target().Send(s, d, n, sent, e);
    }
    bool Receive(int s, void *b, size_t n, bool peek, size_t *got, platform::SysError *e) override {
        *got = 0;
        return Hit(e) && target().Receive(s, b, n, peek, got, e);
    }
    bool Wait(int s, bool r, bool w, int t, int *ready, platform::SysError *e) override {
        return Hit(e) && target().Wait(s, r, w, t, ready, e);
    }
    // False once a run ends before reaching n calls; the loop below then stops.
    bool Injected() const { return calls_ >= n_; }

private:
    bool Hit(platform::SysError *e) {
        // calls_ grows on every call, so exactly one call per FailNth instance fails.
        if (++calls_ != n_) return true;
        if (e) *e = platform::SysError{ECONNRESET};
        return false;
    }
    int n_;
    int calls_ = 0;
};

int OpenDescriptors() {
    std::vector<std::string> names;
    // Counts the entries under /proc/self/fd to catch descriptors left open by a round.
    platform::SystemFileSystem().ListDirectory("/proc/self/fd", &names, nullptr);
    return static_cast<int>(names.size());
}

// Stops the accepting side's wait once the connecting side has given up.
class UntilFlag : public BreakCallback {
public:
    explicit UntilFlag(std::atomic<bool> &flag) : flag_(flag) {}
    bool IsAlive() override { return !flag_; }
    int PollInterval(int) override { return 20; }

private:
    std::atomic<bool> &flag_;
};

TEST_F(SslTransportTest, EveryFailedSocketCallOfTheClientEndsCleanly) {
    // Bounds the server's handshake wait when the client fails partway through its handshake.
    settings.Set(SslClientTimeout, 3);
    ErrorSet listenErrors;
    auto endpoint = ListenTls(listenErrors);
    ASSERT_THAT(listenErrors, HasNoErrors());
    const std::string spec = "ssl:127.0.0.1:" + std::to_string(ListeningPort(*endpoint));
    std::atomic<bool> clientDone{false};
    UntilFlag untilDone(clientDone);
    endpoint->SetBreak(&untilDone);
    const int before = OpenDescriptors();
    int n = 1;
    // Round n fails the client's n-th socket call, from 1 up, until a run makes fewer than n
    // calls.
    for (; n < 400; ++n) {
        SCOPED_TRACE("failing call " + std::to_string(n));
        // Reset before each server thread starts, so the previous round's true does not end this
        // round's Accept.
        clientDone = false;
        std::thread server([&] {
            ErrorSet errors;
            auto transport = endpoint->Accept(errors);
            if (!transport) return;
            transport->DoHandshake(errors);
            char buffer[4];
            size_t got = 0;
            while (got < 4 && !errors.Failed()) {
                int r = transport->Receive(buffer + got, 4 - got, errors);
                if (r <= 0) break;
                got += static_cast<size_t>(r);
            }
            if (got == 4) transport->Send("pong", 4, errors);
            transport->Close();
        });
        FailNth failing(n);
        ErrorSet errors;
        std::string echoed;
        {
            // Scoped so the client endpoint and transport are destroyed before clientDone is set
            // and descriptors are counted.
            auto client = CreateEndPoint(spec.c_str(), errors, failing);
            auto transport = client->Connect(errors);
            if (transport) {
                transport->DoHandshake(errors);
                transport->Send("ping", 4, errors);
                char buffer[4];
                while (echoed.size() < 4 && !errors.Failed()) {
                    // Asks for no more than the bytes still missing from the 4-byte "pong".
                    int r = transport->Receive(buffer, 4 - echoed.size(), errors);
                    if (r <= 0) break;
                    echoed.append(buffer, static_cast<size_t>(r));
                }
                transport->Close();
            }
        }
        clientDone = true;
        server.join();
        // Either some failure is reported, or the whole exchange went through.
        EXPECT_TRUE(errors.Failed() || echoed == "pong")
            << "no failure reported, yet \"" << echoed << "\" arrived";
        // Each round must leave exactly as many descriptors open as before the loop.
        EXPECT_EQ(before, OpenDescriptors());
        if (!failing.Injected()) break;  // the run made fewer than n calls: every call was failed once
    }
    // Reaching 400 would mean the client never finished with fewer than n calls.
    EXPECT_LT(n, 400);
    RecordProperty("failedCalls", n);
}

}  // namespace
}  // namespace clientlib
