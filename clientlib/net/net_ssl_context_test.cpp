/*
 * Tests the TLS version clamping and its mapping to OpenSSL protocol constants, the settings path
 * into the bounds, the options and trace lines of a new context, the once-only creation of the
 * process contexts when threads race, and the draining of the OpenSSL error queue. The context
 * tests check two things: the state they read back from the SSL_CTX, and the trace lines that
 * CreateSslContext writes at debug level 2.
 */
#include "clientlib/net/net_ssl_context.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <thread>
#include <vector>

#include "clientlib/net/ssl_test_peer.h"
#include "testing/error_set_matchers.h"

namespace clientlib {
namespace {

using testing_support::HasNoErrors;

// Each case goes through ClampTlsBounds and then the protocol mapping. For example, 9..13 clamps
// to 10..12; the minimum 10 maps to TLS1_VERSION and the maximum 12 maps to TLS1_3_VERSION. The
// inverted 12..10 case is kept as it is, so it gives TLS1_2_VERSION as the minimum and
// TLS1_VERSION as the maximum.
TEST(SslContextTest, BoundsAreClampedAndMaxTwelveAllowsTls13) {
    struct Case {
        const char *name;
        int min, max;
        int wantMin, wantMax;
        int protoMin, protoMax;
    } cases[] = {
        {"defaults", 10, 12, 10, 12, TLS1_VERSION, TLS1_3_VERSION},
        {"below and above the range", 9, 13, 10, 12, TLS1_VERSION, TLS1_3_VERSION},
        {"far outside", -5, 1000, 10, 12, TLS1_VERSION, TLS1_3_VERSION},
        {"only 1.1", 11, 11, 11, 11, TLS1_1_VERSION, TLS1_1_VERSION},
        {"only 1.2 and up", 12, 12, 12, 12, TLS1_2_VERSION, TLS1_3_VERSION},
        {"inverted range kept", 12, 10, 12, 10, TLS1_2_VERSION, TLS1_VERSION},
    };
    for (const auto &c : cases) {
        // SCOPED_TRACE adds the case name to any failure inside the loop, so a table row can be
        // told apart from the others.
        SCOPED_TRACE(c.name);
        TlsVersionBounds bounds = ClampTlsBounds(c.min, c.max);
        EXPECT_EQ(bounds.min, c.wantMin);
        EXPECT_EQ(bounds.max, c.wantMax);
        EXPECT_EQ(TlsMinProtocol(bounds), c.protoMin);
        EXPECT_EQ(TlsMaxProtocol(bounds), c.protoMax);
    }
}

// TlsBoundsFromSettings reads both settings through the same clamp, so 11..11, being inside the
// range, comes back unchanged.
TEST(SslContextTest, SettingsFeedTheBounds) {
    ssl_test::SettingsGuard settings;
    settings.Set(SslTlsVersionMin, 11);
    settings.Set(SslTlsVersionMax, 11);
    TlsVersionBounds bounds = TlsBoundsFromSettings();
    EXPECT_EQ(bounds.min, 11);
    EXPECT_EQ(bounds.max, 11);
}

// For 11..11, only rows outside the bounds are traced: 10 is below the minimum and 12 is above the
// maximum, so NO_TLSv1.0 and NO_TLSv1.2 appear and NO_TLSv1.1 does not.
TEST(SslContextTest, ContextCarriesBoundsModesAndVerification) {
    struct Case {
        const char *name;
        bool server;
        TlsVersionBounds bounds;
        std::vector<const char *> offLines;   // option lines the bounds must write
        std::vector<const char *> keptLines;  // option lines that must not appear
    } cases[] = {
        {"client 11..11",
         false,
         {11, 11},
         {"SSL_CTX_set_options(NO_TLSv1.0)", "SSL_CTX_set_options(NO_TLSv1.2)"},
         {"SSL_CTX_set_options(NO_TLSv1.1)"}},
        {"server defaults", true, {10, 12}, {}, {"NO_TLSv1.0", "NO_TLSv1.1", "NO_TLSv1.2"}},
        {"client 12..12",
         false,
         {12, 12},
         {"SSL_CTX_set_options(NO_TLSv1.0)", "SSL_CTX_set_options(NO_TLSv1.1)"},
         {"NO_TLSv1.2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ssl_test::SettingsGuard settings;
        // Level 2 is needed because the successful-step lines from TraceStep only appear at that
        // level or above.
        settings.Set(DebugSsl, 2);
        ssl_test::TraceCapture trace;
        ErrorSet errors;
        SslContextPtr context = CreateSslContext(c.server, c.bounds, errors);
        ASSERT_TRUE(context);
        EXPECT_THAT(errors, HasNoErrors());
        EXPECT_EQ(SSL_CTX_get_min_proto_version(context.get()), TlsMinProtocol(c.bounds));
        // TlsMaxProtocol maps a maximum of 12 to TLS 1.3, so the client 12..12 case expects
        // TLS1_3_VERSION here.
        EXPECT_EQ(SSL_CTX_get_max_proto_version(context.get()), TlsMaxProtocol(c.bounds));
        EXPECT_EQ(SSL_CTX_get_verify_mode(context.get()), SSL_VERIFY_NONE);
        EXPECT_NE(SSL_CTX_get_mode(context.get()) & SSL_MODE_ENABLE_PARTIAL_WRITE, 0u);
        EXPECT_NE(SSL_CTX_get_mode(context.get()) & SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER, 0u);
        // The key is checked once after the handshake: the client refuses to renegotiate.
        EXPECT_EQ((SSL_CTX_get_options(context.get()) & SSL_OP_NO_RENEGOTIATION) != 0, !c.server);
        // Never below the library's default security level.
        EXPECT_GE(SSL_CTX_get_security_level(context.get()), 1);
        // The side text must match the prefix that CreateSslContext builds, or none of the
        // expected lines would match.
        const std::string side = c.server ? "Server" : "Client";
        EXPECT_TRUE(trace.Holds("NetSslTransport::Ssl" + side + "Init - Initializing CTX structure."));
        EXPECT_TRUE(trace.Holds("NetSslTransport::Ssl" + side +
                                "Init tlsmin=" + std::to_string(c.bounds.min) +
                                ", tlsmax=" + std::to_string(c.bounds.max) + "\n"))
            << trace.All();
        // The expected text is the whole line TraceStep writes on success: the prefix, the step,
        // then ": Successfully called" and a newline.
        for (const char *line : c.offLines) {
            EXPECT_TRUE(
                trace.Holds("NetSslTransport::Ssl" + side + "Init " + line + ": Successfully called\n"))
                << line;
        }
        // These lines are matched as substrings, so a bare "NO_TLSv1.2" rules out any line that
        // names that option.
        for (const char *line : c.keptLines) EXPECT_FALSE(trace.Holds(line)) << line;
    }
}

// At level 1 TraceStep writes only failures and the tlsmin/tlsmax line needs level 2, so a context
// created without error leaves the trace empty.
TEST(SslContextTest, NothingTracedBelowLevelTwo) {
    ssl_test::SettingsGuard settings;
    settings.Set(DebugSsl, 1);
    ssl_test::TraceCapture trace;
    ErrorSet errors;
    SslContextPtr context = CreateSslContext(false, {11, 11}, errors);
    ASSERT_TRUE(context);
    EXPECT_EQ(trace.All(), "");
}

// Eight threads alternate between the two slots: even indices ask for the client context and odd
// ones for the server context. std::call_once lets each slot be made only once, so every thread
// must get back the same pointer as the later calls.
TEST(SslContextTest, ProcessContextsAreMadeOnceEvenUnderRace) {
    ssl_test::SettingsGuard settings;
    settings.Set(DebugSsl, 2);
    ssl_test::TraceCapture trace;  // this thread's lines only
    std::vector<SSL_CTX *> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&seen, i] {
            ErrorSet errors;
            // Each thread writes only its own element of seen, so the vector needs no lock.
            seen[i] = (i % 2) ? SslServerContext(errors) : SslClientContext(errors);
        });
    }
    for (auto &t : threads) t.join();
    ErrorSet errors;
    SSL_CTX *client = SslClientContext(errors);
    SSL_CTX *server = SslServerContext(errors);
    EXPECT_THAT(errors, HasNoErrors());
    ASSERT_NE(client, nullptr);
    ASSERT_NE(server, nullptr);
    EXPECT_NE(client, server);
    // Each element is checked against the context that matches its parity, which proves no thread
    // got a second context.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(seen[i], (i % 2) ? server : client) << i;
    // Made by the threads above, never again here.
    EXPECT_FALSE(trace.Holds("Initializing CTX structure."));
}

// The first call finds an empty queue and gets "no error". The raised reason then shows up in the
// text, and a zero from ERR_peek_error afterwards proves that OpenSslErrorText drained the queue.
TEST(SslContextTest, ErrorTextEmptiesTheQueue) {
    ERR_clear_error();
    EXPECT_EQ(OpenSslErrorText(), "no error");
    ERR_raise(ERR_LIB_SSL, SSL_R_UNEXPECTED_EOF_WHILE_READING);
    std::string text = OpenSslErrorText();
    EXPECT_NE(text.find("unexpected eof while reading"), std::string::npos) << text;
    EXPECT_EQ(ERR_peek_error(), 0u);
}

}  // namespace
}  // namespace clientlib
