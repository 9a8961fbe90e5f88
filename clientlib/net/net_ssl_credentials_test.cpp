/*
 * Tests for NetSslCredentials. They check the fingerprint's text form and that the fingerprint
 * matches the one the openssl tool computes for several key types. They check that a certificate
 * outside its validity dates is dropped, and that ReadCredentials refuses each unsafe, missing or
 * unreadable input while keeping nothing. Key pairs and certificates come from the ssl_test
 * helpers, which run openssl into a temporary directory. FaultyFileSystem wraps the real file
 * system to fake a foreign owner or a failed read. Each case builds its own directory and
 * credentials, so no state passes from one case to the next.
 */
#include "clientlib/net/net_ssl_credentials.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <functional>

#include "clientlib/net/ssl_test_peer.h"
#include "clientlib/support/catalogue/messages.h"
#include "testing/error_set_matchers.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using testing_support::FirstErrorIs;
using testing_support::HasNoErrors;
using testing_support::HoldsError;
using testing_support::TempDir;

// Returns nullptr if the file cannot be opened or holds no PEM certificate; otherwise the caller
// owns the returned reference and must X509_free it.
X509 *ReadPemCertificate(const std::string &path) {
    FILE *file = fopen(path.c_str(), "r");
    if (!file) return nullptr;
    X509 *cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    fclose(file);
    return cert;
}

// A credentials directory made the way an administrator would: mode 0700 with an RSA key
// and a certificate made by openssl, both 0600.
struct CredentialsDir {
    // temp must stay declared before dir: members are built in declaration order, and dir is taken
    // from temp.
    TempDir temp;
    std::string dir = temp.file("ssl");
    bool made = false;
    // made is false if mkdir or key generation failed; every test asserts it before using the
    // directory.
    explicit CredentialsDir(const std::string &keyType = "rsa:2048") {
        made = mkdir(dir.c_str(), 0700) == 0 && ssl_test::MakeKeyAndCertificate(dir, 2, keyType);
    }
    std::string key() const { return dir + "/privatekey.txt"; }
    std::string cert() const { return dir + "/certificate.txt"; }
};

// Worked example: digest[i] is i*13 except the first three bytes, so byte 3 is 39 (27) and byte 19
// is 247 (F7). 0x0A checks the leading zero and 0xFF checks upper case. 20 pairs of 2 characters
// plus 19 colons give 59.
TEST(SslCredentialsTest, FingerprintFormat) {
    unsigned char digest[20];
    for (int i = 0; i < 20; ++i) digest[i] = static_cast<unsigned char>(i * 13);
    digest[0] = 0x0A, digest[1] = 0x1B, digest[2] = 0xFF;
    TextBuffer out;
    NetSslCredentials::FormatFingerprint(digest, out);
    EXPECT_EQ(out.ToString(), "0A:1B:FF:27:34:41:4E:5B:68:75:82:8F:9C:A9:B6:C3:D0:DD:EA:F7");
    EXPECT_EQ(out.Length(), 59u);
}

// The fingerprint covers the public key info whatever its algorithm, so EC keys match openssl too;
// only ReadCredentials requires RSA.
TEST(SslCredentialsTest, FingerprintEqualsOpensslDigestOfThePublicKey) {
    struct Case {
        const char *name;
        const char *keyType;
    } cases[] = {
        {"rsa 2048", "rsa:2048"},
        {"rsa 1024", "rsa:1024"},
        {"ec p-256", "ec -pkeyopt ec_paramgen_curve:prime256v1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CredentialsDir creds(c.keyType);
        ASSERT_TRUE(creds.made);
        X509 *cert = ReadPemCertificate(creds.cert());
        ASSERT_NE(cert, nullptr);
        NetSslCredentials credentials;
        ErrorSet errors;
        credentials.SetCertificate(cert, errors);
        // Freeing the test's own reference must leave Certificate() usable; the GetExpiration call
        // below reads it afterwards.
        X509_free(cert);  // the credentials hold a reference of their own
        EXPECT_THAT(errors, HasNoErrors());
        EXPECT_EQ(credentials.Fingerprint().ToString(), ssl_test::OpensslFingerprint(creds.cert()));
        ASSERT_NE(credentials.Certificate(), nullptr);
        TextBuffer expiration;
        credentials.GetExpiration(expiration);  // reads the certificate after the caller freed its own
        EXPECT_NE(expiration.Length(), 0u);
    }
}

// from and to are offsets from now in seconds. The last case checks that a certificate whose end
// passed one second ago is already refused. A refused certificate leaves no certificate, no
// fingerprint and no expiration text.
TEST(SslCredentialsTest, CertificateMustBeValidNow) {
    struct Case {
        const char *name;
        long from, to;  // seconds from now
        bool valid;
    } cases[] = {
        {"valid", -3600, 3600, true},
        {"expired", -7200, -3600, false},
        {"not yet valid", 3600, 7200, false},
        {"ended a second ago", -7200, -1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        X509 *cert = ssl_test::MakeCertificate(c.from, c.to);
        ASSERT_NE(cert, nullptr);
        NetSslCredentials credentials;
        ErrorSet errors;
        credentials.SetCertificate(cert, errors);
        X509_free(cert);
        if (c.valid) {
            EXPECT_THAT(errors, HasNoErrors());
            EXPECT_EQ(credentials.Fingerprint().Length(), 59u);
            EXPECT_NE(credentials.Certificate(), nullptr);
        } else {
            EXPECT_THAT(errors, FirstErrorIs(MsgRpc::SslCertDateInvalid));
            EXPECT_EQ(testing_support::FormatErrors(errors), "Certificate date range invalid.");
            EXPECT_EQ(credentials.Fingerprint().Length(), 0u);
            EXPECT_EQ(credentials.Certificate(), nullptr);
            TextBuffer expiration;
            credentials.GetExpiration(expiration);
            EXPECT_EQ(expiration.Length(), 0u);
        }
    }
}

// A null certificate and a fingerprint request with nothing held both raise SslNoCredentials; the
// null case is also fatal.
TEST(SslCredentialsTest, NoCertificateIsAnError) {
    NetSslCredentials credentials;
    ErrorSet set, fingerprint;
    credentials.SetCertificate(nullptr, set);
    credentials.GetFingerprintFromCert(fingerprint);
    EXPECT_THAT(set, FirstErrorIs(MsgRpc::SslNoCredentials));
    EXPECT_THAT(fingerprint, FirstErrorIs(MsgRpc::SslNoCredentials));
    EXPECT_EQ(set.Severity(), SeverityFatal);
}

TEST(SslCredentialsTest, ReadsKeyAndCertificateFromThePrivateDirectory) {
    CredentialsDir creds;
    ASSERT_TRUE(creds.made);
    ssl_test::SettingsGuard settings;
    // At DebugSsl 2, ReadCredentials and GetFingerprintFromCert write the trace lines that are
    // checked below.
    settings.Set(DebugSsl, 2);
    ssl_test::TraceCapture trace;
    NetSslCredentials credentials(creds.dir);
    ErrorSet errors;
    credentials.ReadCredentials(errors);
    EXPECT_THAT(errors, HasNoErrors());
    EXPECT_NE(credentials.PrivateKey(), nullptr);
    EXPECT_EQ(credentials.Fingerprint().ToString(), ssl_test::OpensslFingerprint(creds.cert()));
    EXPECT_TRUE(trace.Holds("NetSslCredentials::ReadCredentials ValidateSslDir Successfully called.\n"));
    EXPECT_TRUE(
        trace.Holds("GetFingerprintFromCert Fingerprint is: " + credentials.Fingerprint().ToString()));

    std::string enddate;
    // The openssl tool prints "notAfter=" plus the same date text, so GetExpiration must match
    // OpenSSL's own printing exactly.
    ASSERT_EQ(ssl_test::RunShell("openssl x509 -enddate -noout -in '" + creds.cert() + "'", &enddate), 0);
    TextBuffer expiration;
    credentials.GetExpiration(expiration);
    EXPECT_EQ("notAfter=" + expiration.ToString() + "\n", enddate);
}

// Fails one platform call in a chosen way; everything else reaches the real file system.
class FaultyFileSystem : public platform::FileSystemWrapper {
public:
    // All flags start false, so every call reaches the system file system unchanged until a case
    // sets one.
    FaultyFileSystem() : FileSystemWrapper(platform::SystemFileSystem()) {}
    bool Status(const std::string &p, platform::FileStatus *s, platform::SysError *e) override {
        bool ok = target().Status(p, s, e);
        // Adding 1 to the owner makes the directory look like another user's, while its real mode
        // bits stay as they are.
        if (ok && foreignDirectory) s->owner += 1;
        return ok;
    }
    bool DescriptorStatus(int fd, platform::FileStatus *s, platform::SysError *e) override {
        bool ok = target().DescriptorStatus(fd, s, e);
        // Files are checked on their open descriptors, so this fakes a foreign owner for the key
        // and certificate only, not for the directory.
        if (ok && foreignFile) s->owner += 1;
        return ok;
    }
    bool Read(int fd, void *b, size_t n, size_t *got, platform::SysError *e) override {
        // Every read fails with EIO, which makes the read step report SslKeyFilesMissing.
        if (failRead) {
            if (e) e->code = EIO;
            return false;
        }
        return target().Read(fd, b, n, got, e);
    }
    bool foreignDirectory = false, foreignFile = false, failRead = false;
};

// Each case starts from a well-formed directory and changes one thing through arrange. It then
// expects the named error with at least Failed severity, and no key, certificate or fingerprint
// left behind.
TEST(SslCredentialsTest, RefusesUnsafeOrMissingCredentials) {
    struct Case {
        const char *name;
        std::function<void(CredentialsDir &, std::string &dir, FaultyFileSystem &)> arrange;
        MessageId expected;
    } cases[] = {
        {"no directory set", [](CredentialsDir &, std::string &dir, FaultyFileSystem &) { dir.clear(); },
         MsgRpc::SslDirInvalid},
        {"directory missing",
         [](CredentialsDir &c, std::string &dir, FaultyFileSystem &) { dir = c.dir + "/none"; },
         MsgRpc::SslDirInvalid},
        {"directory is a file",
         [](CredentialsDir &c, std::string &dir, FaultyFileSystem &) { dir = c.key(); },
         MsgRpc::SslDirInvalid},
        {"directory open to others",
         [](CredentialsDir &c, std::string &, FaultyFileSystem &) { chmod(c.dir.c_str(), 0755); },
         MsgRpc::SslDirNotSecure},
        {"directory of another user",
         [](CredentialsDir &, std::string &, FaultyFileSystem &fs) { fs.foreignDirectory = true; },
         MsgRpc::SslDirNotSecure},
        {"key readable by the group",
         [](CredentialsDir &c, std::string &, FaultyFileSystem &) { chmod(c.key().c_str(), 0640); },
         MsgRpc::SslDirNotSecure},
        {"file of another user",
         [](CredentialsDir &, std::string &, FaultyFileSystem &fs) { fs.foreignFile = true; },
         MsgRpc::SslDirNotSecure},
        {"key is a symbolic link",
         [](CredentialsDir &c, std::string &, FaultyFileSystem &) {
             // The real key keeps mode 0600 and the right owner under a new name, so only the link
             // at privatekey.txt can cause the refusal.
             rename(c.key().c_str(), (c.dir + "/real.txt").c_str());
             symlink("real.txt", c.key().c_str());
         },
         MsgRpc::SslDirNotSecure},
        {"certificate missing",
         [](CredentialsDir &c, std::string &, FaultyFileSystem &) { unlink(c.cert().c_str()); },
         MsgRpc::SslKeyFilesMissing},
        {"key missing", [](CredentialsDir &c, std::string &, FaultyFileSystem &) { unlink(c.key().c_str()); },
         MsgRpc::SslKeyFilesMissing},
        {"read fails", [](CredentialsDir &, std::string &, FaultyFileSystem &fs) { fs.failRead = true; },
         MsgRpc::SslKeyFilesMissing},
        {"key not rsa",
         [](CredentialsDir &c, std::string &, FaultyFileSystem &) {
             // This regenerates both files with an EC key, so the directory and the protection
             // checks still pass and only the key type is wrong.
             ssl_test::MakeKeyAndCertificate(c.dir, 2, "ec -pkeyopt ec_paramgen_curve:prime256v1");
         },
         MsgRpc::SslKeyNotRsa},
        {"key encrypted (never prompts)",
         [](CredentialsDir &c, std::string &, FaultyFileSystem &) {
             // chmod 600 keeps the re-encrypted file from failing the protection check first.
             // Because PEM reads never ask for a password, the encrypted key cannot be decoded and
             // is reported as SslKeyNotRsa.
             ssl_test::RunShell("cd '" + c.dir +
                                    "' && openssl pkey -in privatekey.txt -aes256 -passout pass:secret "
                                    "-out enc.txt && mv enc.txt privatekey.txt && chmod 600 privatekey.txt",
                                nullptr);
         },
         MsgRpc::SslKeyNotRsa},
        {"key garbage",
         [](CredentialsDir &c, std::string &, FaultyFileSystem &) {
             // Text that is not PEM at all gets the same error as a key of the wrong type.
             testing_support::WriteWholeFile(c.key(), "not a key");
         },
         MsgRpc::SslKeyNotRsa},
        {"certificate garbage",
         [](CredentialsDir &c, std::string &, FaultyFileSystem &) {
             // The PEM framing is valid but the body is not a certificate; this is reported as
             // SslNoCredentials, not as a missing file.
             testing_support::WriteWholeFile(
                 c.cert(), "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
         },
         MsgRpc::SslNoCredentials},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CredentialsDir creds;
        ASSERT_TRUE(creds.made);
        // A copy, so arrange can clear or redirect the path while creds still removes the real
        // directory.
        std::string dir = creds.dir;
        FaultyFileSystem fs;
        c.arrange(creds, dir, fs);
        // The credentials are given fs, so the faults it was told to fake reach ReadCredentials.
        NetSslCredentials credentials(dir, fs);
        ErrorSet errors;
        credentials.ReadCredentials(errors);
        EXPECT_THAT(errors, HoldsError(c.expected));
        EXPECT_EQ(errors.Severity() >= SeverityFailed, true);
        EXPECT_EQ(credentials.PrivateKey(), nullptr);
        EXPECT_EQ(credentials.Certificate(), nullptr);
        EXPECT_EQ(credentials.Fingerprint().Length(), 0u);
    }
}

// The message is two lines: the catalogue text naming both files, then the failing call, the full
// path and the system's reason.
TEST(SslCredentialsTest, MissingFileNamesTheFileAndTheReason) {
    CredentialsDir creds;
    ASSERT_TRUE(creds.made);
    unlink(creds.cert().c_str());
    NetSslCredentials credentials(creds.dir);
    ErrorSet errors;
    credentials.ReadCredentials(errors);
    EXPECT_EQ(testing_support::FormatErrors(errors),
              "Either privatekey.txt or certificate.txt files do not exist.\n"
              "fopen: " +
                  creds.cert() + ": No such file or directory");
}

}  // namespace
}  // namespace clientlib
