/*
 * Runs CheckServerKey against a real TLS server, an openssl s_server child on a loopback port. The
 * trust file is rewritten before each check, and the test compares the raised messages and the
 * file's text afterwards. The fixture connects, shakes hands and reads the fingerprint first, and
 * only then writes the trust file, because the file text uses placeholders for the address and the
 * key that are known only after the handshake. A separate test covers a null transport and a plain
 * TCP connection, neither of which has a key.
 */
#include "clientlib/client/server_key_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "clientlib/client/ticket_file.h"
#include "clientlib/net/net_end_point_factory.h"
#include "clientlib/net/ssl_test_peer.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/error_set.h"
#include "testing/error_set_matchers.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using testing_support::FirstErrorIs;
using testing_support::FormatErrors;
using testing_support::HasNoErrors;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

// A fingerprint in colon-separated hex form, used as the key that some other server, or an earlier
// key of this one, would have.
const char kOtherKey[] = "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01";

// One openssl s_server on loopback that accepts several connections in turn.
class ServerKeyCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mkdir(sslDir_.c_str(), 0700), 0);
        ASSERT_TRUE(ssl_test::MakeKeyAndCertificate(sslDir_));
        settings_.Set(SslClientTimeout, 10);
        // Port 0 lets the server choose a free port; -naccept 20 leaves room for every connection
        // one test makes, at most seven here.
        ASSERT_TRUE(server_.Start({"openssl", "s_server", "-accept", "127.0.0.1:0", "-key",
                                   sslDir_ + "/privatekey.txt", "-cert", sslDir_ + "/certificate.txt",
                                   "-naccept", "20"}));
        // The chosen port is read from the ACCEPT line, so the wait lasts until that line has
        // ended.
        ASSERT_TRUE(server_.WaitForOutput("ACCEPT 127.0.0.1:", 10000) && server_.WaitForOutput("\n", 1000))
            << server_.Output();
        port_ = ssl_test::AcceptedPort(server_.Output());
        ASSERT_GT(port_, 0);
        address_ = "127.0.0.1:" + std::to_string(port_);
    }
    void TearDown() override { server_.Finish(1000); }

    // Connects, shakes hands and checks the key against the trust file with content (none:
    // no trust file). The server's fingerprint lands in fingerprint_.
    ErrorSet Check(const char *content) {
        ErrorSet errors;
        auto endpoint = CreateEndPoint(("ssl:" + address_).c_str(), errors);
        // A failed endpoint or connection is reported, and its errors are returned without running
        // the check.
        auto transport = endpoint ? endpoint->Connect(errors) : nullptr;
        if (!transport) {
            ADD_FAILURE() << FormatErrors(errors);
            return errors;
        }
        transport->DoHandshake(errors);
        EXPECT_THAT(errors, HasNoErrors());
        TextBuffer fingerprint;
        transport->GetPeerFingerprint(fingerprint);
        fingerprint_ = fingerprint.ToString();
        // The trust file is removed first, so a case without content really has no file, whatever
        // an earlier case wrote.
        unlink(trustPath_.c_str());
        if (content) {
            testing_support::WriteWholeFile(trustPath_, Fill(content));
            // Mode 0600 keeps the file owner-only; a file that group or others can write is not
            // used, as the unsafe-file test shows.
            chmod(trustPath_.c_str(), 0600);
        }
        CheckServerKey(transport.get(), errors, trust_);
        transport->Close();
        return errors;
    }
    // $A is the address with its port, $K the server's key.
    std::string Fill(std::string text) const {
        // Each replacement searches again from the start of the text; the address holds no '$', so
        // the first loop ends.
        for (size_t at; (at = text.find("$A")) != std::string::npos;) text.replace(at, 2, address_);
        for (size_t at; (at = text.find("$K")) != std::string::npos;) text.replace(at, 2, fingerprint_);
        return text;
    }

    ssl_test::Watchdog watchdog_{120};
    ssl_test::SettingsGuard settings_;
    TempDir temp_;
    // Built after temp_, which it uses; members are initialized in declaration order.
    std::string sslDir_ = temp_.file("ssl");
    std::string trustPath_ = temp_.file("trust");
    // Declared after trustPath_ because it is built from that path's text.
    TextBuffer trust_{TextSpan(trustPath_.c_str())};
    ssl_test::ChildPeer server_;
    int port_ = 0;
    std::string address_;
    std::string fingerprint_;
};

// Seven cases run one after another on one fixture and one server; the two replacement cases show
// that promotion keeps other addresses' lines and drops the ++++++ line.
TEST_F(ServerKeyCheckTest, ComparesTheServersKeyWithTheTrustFile) {
    const std::string other = kOtherKey;
    struct Case {
        const char *name;
        bool hasFile;
        std::string before;
        const MessageId *raised;
        std::string after;
    } cases[] = {
        {"no trust file", false, "", &MsgRpc::HostKeyUnknown, ""},
        {"no entry for this server", true, "other:1666=**++**:$K\n", &MsgRpc::HostKeyUnknown,
         "other:1666=**++**:$K\n"},
        {"the trusted key", true, "$A=**++**:$K\n", nullptr, "$A=**++**:$K\n"},
        {"another key is trusted", true, "$A=**++**:" + other + "\n", &MsgRpc::HostKeyChanged,
         "$A=**++**:" + other + "\n"},
        {"the announced replacement becomes the trusted key", true,
         "a:1=**++**:" + other + "\n$A=**++**:" + other + "\n$A=++++++:$K\n", nullptr,
         "a:1=**++**:" + other + "\n$A=**++**:$K\n"},
        {"a replacement with no trusted key", true, "$A=++++++:$K\n", nullptr, "$A=**++**:$K\n"},
        {"a different replacement does not help", true, "$A=++++++:" + other + "\n", &MsgRpc::HostKeyUnknown,
         "$A=++++++:" + other + "\n"},
    };
    // Each Check rewrites the trust file, so no case depends on what the case before it left
    // behind.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ErrorSet errors = Check(c.hasFile ? c.before.c_str() : nullptr);
        if (c.raised) {
            EXPECT_THAT(errors, FirstErrorIs(*c.raised));
            EXPECT_EQ(errors.Severity(), 3);
            EXPECT_EQ(errors.Generic(), 38);
        } else {
            EXPECT_THAT(errors, HasNoErrors());
        }
        // The file after the check is unchanged except in the two replacement cases, where the
        // ++++++ line is gone and the address's trusted entry carries the server's key.
        EXPECT_EQ(ReadWholeFile(trustPath_), Fill(c.after));
    }
}

TEST_F(ServerKeyCheckTest, TheMessagesReadExactly) {
    ErrorSet unknown = Check(nullptr);
    EXPECT_EQ(unknown.IdAt(0)->Identity(), 3 * 1024 + 48);
    EXPECT_EQ(FormatErrors(unknown),
              "The authenticity of '" + address_ +
                  "' can't be established,\nthis may be your first attempt to connect to "
                  "this VZPORT.\nThe fingerprint for the key sent to your client is\n" +
                  fingerprint_);
    // The caller's command as a further argument adds the last sentence; without it, the message
    // ends at the fingerprint.
    unknown.AddArg("vz trust");  // the caller's command
    EXPECT_EQ(FormatErrors(unknown),
              "The authenticity of '" + address_ +
                  "' can't be established,\nthis may be your first attempt to connect to "
                  "this VZPORT.\nThe fingerprint for the key sent to your client is\n" +
                  fingerprint_ + "\nTo allow connection use the 'vz trust' command.");

    // A different key trusted for this address gives the changed-key message instead.
    ErrorSet changed = Check((std::string("$A=**++**:") + kOtherKey + "\n").c_str());
    EXPECT_EQ(changed.IdAt(0)->Identity(), 3 * 1024 + 49);
    changed.AddArg("vz trust");
    EXPECT_EQ(FormatErrors(changed),
              "******* WARNING VZPORT IDENTIFICATION HAS CHANGED! *******\nIt is possible that someone is "
              "intercepting your connection\nto the Morvanti VZPORT '" +
                  address_ +
                  "'\nIf this is not a scheduled key change, then you should contact\nyour Morvanti "
                  "administrator.\nThe fingerprint for the mismatched key sent to your client is\n" +
                  fingerprint_ + "\nTo allow connection use the 'vz trust' command.");
}

TEST_F(ServerKeyCheckTest, WritesTheTraceLineAtRpcLevelOne) {
    // The trust file trusts the server's key, so the check passes at both levels; only level 1 may
    // write the trace line.
    for (int level : {0, 1}) {
        SCOPED_TRACE(level);
        settings_.Set(DebugRpc, level);
        ssl_test::TraceCapture trace;
        Check("$A=**++**:$K\n");
        std::string line = "Checking host " + address_ + " pubkey " + fingerprint_ + "\n";
        EXPECT_EQ(trace.Holds(line), level == 1) << trace.All();
    }
}

TEST_F(ServerKeyCheckTest, AnUnsafeTrustFileIsNotUsedAndSaysSo) {
    ErrorSet errors;
    {
        auto endpoint = CreateEndPoint(("ssl:" + address_).c_str(), errors);
        auto transport = endpoint->Connect(errors);
        ASSERT_TRUE(transport);
        transport->DoHandshake(errors);
        TextBuffer fingerprint;
        transport->GetPeerFingerprint(fingerprint);
        testing_support::WriteWholeFile(trustPath_, address_ + "=**++**:" + fingerprint.ToString() + "\n");
        // Writable by group and others: the file is not used even though it trusts this exact key,
        // so the check falls through to the unknown-key message, with the reason for refusing the
        // file first.
        chmod(trustPath_.c_str(), 0666);
        CheckServerKey(transport.get(), errors, trust_);
        transport->Close();
    }
    EXPECT_THAT(errors, FirstErrorIs(MsgClient::TicketFileNotSecure));
    // Exactly two errors: the refusal, then the key message.
    ASSERT_EQ(errors.Count(), 2);
    EXPECT_TRUE(errors.IdAt(1)->SameIdentity(MsgRpc::HostKeyUnknown));
}

TEST(ServerKeyCheckPlainTest, NothingToCheckWithoutAKey) {
    TempDir temp;
    std::string trustPath = temp.file("trust");
    TextBuffer trust{TextSpan(trustPath.c_str())};
    ErrorSet errors;
    // A null transport returns before anything else is read.
    CheckServerKey(nullptr, errors, trust);
    EXPECT_TRUE(errors.IsEmpty());

    // A plain TCP transport has no key: the check passes without reading the trust file.
    int port = ssl_test::FreeLoopbackPort();
    ssl_test::ChildPeer server;
    // -nocert lets s_server start without a certificate; the client connects with tcp: and never
    // shakes hands with it.
    ASSERT_TRUE(server.Start(
        {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-naccept", "1", "-nocert"}));
    ASSERT_TRUE(server.WaitForOutput("ACCEPT", 10000));
    auto endpoint = CreateEndPoint(("tcp:127.0.0.1:" + std::to_string(port)).c_str(), errors);
    ASSERT_TRUE(endpoint);
    auto transport = endpoint->Connect(errors);
    ASSERT_TRUE(transport) << FormatErrors(errors);
    CheckServerKey(transport.get(), errors, trust);
    EXPECT_TRUE(errors.IsEmpty()) << FormatErrors(errors);
    transport->Close();
    server.Finish(2000);
}

}  // namespace
}  // namespace clientlib
