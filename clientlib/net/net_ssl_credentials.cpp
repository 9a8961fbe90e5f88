/*
 * Loads an RSA private key and its certificate from files in a directory that must be owned by the
 * current user and closed to the group and others. Files are opened without following symlinks,
 * checked through the open descriptor, read into memory, wiped after use and parsed as PEM with no
 * password. ReadCredentials drives the whole sequence: Drop, ValidateSslDir, ReadSecureFile for
 * the key and then the certificate, the key parse and RSA check, the certificate parse, and
 * SetCertificate. SetCertificate checks the certificate's dates and derives the SHA-1 fingerprint
 * of its DER public key through GetFingerprintFromCert. certificate_, privateKey_ and fingerprint_
 * are cleared together by Drop and are set only when every step succeeds.
 */
#include "clientlib/net/net_ssl_credentials.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

#include "clientlib/net/net_ssl_context.h"
#include "clientlib/platform/environment.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/system_errors.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {

namespace {

// BioPtr frees a memory BIO on every return path, including the early returns in GetExpiration.
struct BioFree {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Upper bound on the encoded public key length, checked before any memory is allocated for the
// encoding.
constexpr int kMaxPublicKeyLength = 20480;

// Credentials files are never encrypted: a read that would need a password fails instead
// of prompting on the console of a service.
int RefusePassword(char *, int, int, void *) { return -1; }

// ERR_peek_error reads the failure without removing it, so RaiseOpenSslError can still drain it
// into the error entry later.
void TraceOutcome(bool ok, const char *step) {
    if (ok) {
        if (SslDebugLevel() >= 2) TraceOutput("%s Successfully called.\n", step);
    } else if (SslDebugLevel() >= 1) {
        unsigned long code = ERR_peek_error();
        char text[256] = "no error";
        if (code) ERR_error_string_n(code, text, sizeof text);
        TraceOutput("%s Failed: %s\n", step, text);
    }
}

// Directory and files alike: this user's, and nothing for the group or others.
bool IsPrivate(const platform::FileStatus &status) {
    // 077 masks the group and other permission bits. For example, 0700 passes, while 0740 fails
    // because the group read bit 040 survives the mask.
    return status.owner == platform::CurrentUserId() && (status.permissions & 077) == 0;
}

}  // namespace

NetSslCredentials::NetSslCredentials(std::string sslDir, platform::FileSystem &fileSystem)
    : sslDir_(std::move(sslDir)), fileSystem_(fileSystem) {}

NetSslCredentials::~NetSslCredentials() { Drop(); }

// Each pointer is nulled after it is freed, so calling Drop again, from ReadCredentials or the
// destructor, frees nothing twice.
void NetSslCredentials::Drop() {
    X509_free(certificate_);
    certificate_ = nullptr;
    EVP_PKEY_free(privateKey_);
    privateKey_ = nullptr;
    fingerprint_.Clear();
}

// Each of the 20 digest bytes becomes two hex digits and a colon; for example, 0xA7 gives "A7:".
// The 20 groups fill 60 chars, and only 59 are kept, which drops the trailing colon.
void NetSslCredentials::FormatFingerprint(const unsigned char *digest, TextBuffer &out) {
    static const char kHex[] = "0123456789ABCDEF";
    char text[60];
    for (int i = 0; i < 20; ++i) {
        text[i * 3] = kHex[digest[i] >> 4];
        text[i * 3 + 1] = kHex[digest[i] & 0xF];
        text[i * 3 + 2] = ':';
    }
    out.Set(TextSpan(text, 59));
}

// The old certificate and fingerprint are cleared first, so any failure below leaves certificate_
// null and fingerprint_ empty.
void NetSslCredentials::SetCertificate(X509 *certificate, ErrorSet &errors) {
    X509_free(certificate_);
    certificate_ = nullptr;
    fingerprint_.Clear();
    if (!certificate) {
        errors.Raise(MsgRpc::SslNoCredentials);
        return;
    }
    // Taking a reference of its own lets the caller free its own reference afterwards, as
    // ReadCredentials does.
    X509_up_ref(certificate);
    certificate_ = certificate;
    // Valid only strictly between the two dates; a date that cannot be compared counts as
    // invalid (the comparison gives 0 then).
    if (X509_cmp_current_time(X509_get0_notBefore(certificate_)) >= 0 ||
        X509_cmp_current_time(X509_get0_notAfter(certificate_)) <= 0) {
        errors.Raise(MsgRpc::SslCertDateInvalid);
        X509_free(certificate_);
        certificate_ = nullptr;
        return;
    }
    // If no fingerprint could be made the certificate is dropped, so a non-null certificate_
    // always has a fingerprint.
    GetFingerprintFromCert(errors);
    if (fingerprint_.Length() == 0) {
        X509_free(certificate_);
        certificate_ = nullptr;
    }
}

// The digest covers only the DER public key, not the whole certificate, so a certificate reissued
// for the same key keeps its fingerprint.
void NetSslCredentials::GetFingerprintFromCert(ErrorSet &errors) {
    fingerprint_.Clear();
    if (!certificate_) {
        errors.Raise(MsgRpc::SslNoCredentials);
        return;
    }
    // Every failure raises two entries: the network error with the queued OpenSSL text, then
    // SslNoPublicKey.
    auto fail = [&errors](const char *step) {
        errors.Raise(MsgSystem::NetworkError)
            .AddArg(step)
            .AddArg("failed")
            .AddArg(OpenSslErrorText().c_str());
        errors.Raise(MsgRpc::SslNoPublicKey);
    };
    ERR_clear_error();
    X509_PUBKEY *publicKey = X509_get_X509_PUBKEY(certificate_);
    // With a null output pointer, i2d_X509_PUBKEY only returns the encoded length.
    int n = publicKey ? i2d_X509_PUBKEY(publicKey, nullptr) : 0;
    if (n <= 0 || n > kMaxPublicKeyLength) {
        fail("GetFingerprintFromCert cert zero or too big");
        return;
    }
    std::string der(static_cast<size_t>(n), '\0');
    // i2d_X509_PUBKEY moves end past what it wrote. The returned length and the final position
    // must both equal n, or the encoding did not fit the buffer exactly.
    unsigned char *end = reinterpret_cast<unsigned char *>(&der[0]);
    if (i2d_X509_PUBKEY(publicKey, &end) != n || end != reinterpret_cast<unsigned char *>(&der[0]) + n) {
        fail("GetFingerprintFromCert OVERRUN");
        return;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // EVP_Digest is a one-shot SHA-1, and FormatFingerprint reads exactly 20 bytes, so any other
    // digest length is refused.
    if (EVP_Digest(der.data(), der.size(), digest, &digestLength, EVP_sha1(), nullptr) != 1 ||
        digestLength != 20) {
        fail("GetFingerprintFromCert EVP_Digest");
        return;
    }
    if (SslDebugLevel() >= 2) {
        TraceOutput("pubkey len is: %d\n", n);
        TraceOutput("digest len is: %u\n", digestLength);
    }
    FormatFingerprint(digest, fingerprint_);
    if (SslDebugLevel() >= 2) TraceOutput("GetFingerprintFromCert Fingerprint is: %s\n", fingerprint_.Data());
}

// Writes the notAfter date in OpenSSL's printed time form through a memory BIO. out stays empty if
// there is no certificate or the print fails.
void NetSslCredentials::GetExpiration(TextBuffer &out) const {
    out.Clear();
    if (!certificate_) return;
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) {
        if (SslDebugLevel() >= 1) {
            TraceOutput("%s Failed: %s\n", "NetSslCredentials::GetExpiration BIO_new",
                        OpenSslErrorText().c_str());
        }
        return;
    }
    BUF_MEM *memory = nullptr;
    if (ASN1_TIME_print(bio.get(), X509_get0_notAfter(certificate_)) != 1 ||
        BIO_get_mem_ptr(bio.get(), &memory) != 1 || !memory) {
        if (SslDebugLevel() >= 1)
            TraceOutput("%s Failed.\n", "NetSslCredentials::GetExpiration BIO_get_mem_ptr");
        // The queue is cleared because this failure raises no error entry, and a later error text
        // would otherwise pick it up.
        ERR_clear_error();
        return;
    }
    out.Set(TextSpan(memory->data, memory->length));
}

// An empty path, a failed status call or a non-directory gives SslDirInvalid. The wrong owner or
// any group or other permission bit gives SslDirNotSecure.
bool NetSslCredentials::ValidateSslDir(ErrorSet &errors) {
    platform::FileStatus status;
    if (sslDir_.empty() || !fileSystem_.Status(sslDir_, &status, nullptr) ||
        status.type != platform::FileType::Directory) {
        errors.Raise(MsgRpc::SslDirInvalid);
        return false;
    }
    if (!IsPrivate(status)) {
        errors.Raise(MsgRpc::SslDirNotSecure);
        return false;
    }
    return true;
}

bool NetSslCredentials::ReadSecureFile(const char *name, std::string &contents, ErrorSet &errors) {
    const std::string path = sslDir_ + "/" + name;
    platform::SysError error;
    int fd = -1;
    // OpenNoFollow makes the open fail on a symlink. LinkStatus then tells a symlink, which is
    // reported as not secure, apart from other failures, which are reported as missing files.
    if (!fileSystem_.Open(path, platform::OpenRead | platform::OpenNoFollow, 0, &fd, &error)) {
        platform::FileStatus link;
        if (!platform::IsNotFound(error) && fileSystem_.LinkStatus(path, &link, nullptr) &&
            link.type == platform::FileType::Symlink) {
            errors.Raise(MsgRpc::SslDirNotSecure);
            return false;
        }
        RaiseSystemError(errors, "fopen", path.c_str(), error);
        errors.Raise(MsgRpc::SslKeyFilesMissing);
        return false;
    }
    struct Closer {
        platform::FileSystem &fs;
        int fd;
        ~Closer() { fs.Close(fd, nullptr); }
    } closer{fileSystem_, fd};

    platform::FileStatus status;
    // The status comes from the open descriptor, so the type, owner and permission checks apply to
    // the very file that gets read, not to whatever the path names later.
    if (!fileSystem_.DescriptorStatus(fd, &status, &error)) {
        RaiseSystemError(errors, "fstat", path.c_str(), error);
        errors.Raise(MsgRpc::SslKeyFilesMissing);
        return false;
    }
    if (status.type != platform::FileType::Regular || !IsPrivate(status)) {
        errors.Raise(MsgRpc::SslDirNotSecure);
        return false;
    }
    if (status.size > kMaxFileSize) {
        errors.Raise(MsgSystem::NetworkError).AddArg("read").AddArg(path.c_str()).AddArg("file too large");
        errors.Raise(MsgRpc::SslKeyFilesMissing);
        return false;
    }
    contents.clear();
    char buffer[4096];
    for (;;) {
        size_t got = 0;
        if (!fileSystem_.Read(fd, buffer, sizeof buffer, &got, &error)) {
            // The stack buffer may hold key bytes, so it is wiped on the failure path as well as
            // after a normal end.
            OPENSSL_cleanse(buffer, sizeof buffer);
            RaiseSystemError(errors, "read", path.c_str(), error);
            errors.Raise(MsgRpc::SslKeyFilesMissing);
            return false;
        }
        if (got == 0) break;
        contents.append(buffer, got);
        // Reading stops once the contents pass kMaxFileSize, in case the file grew after the size
        // check.
        if (static_cast<int64_t>(contents.size()) > kMaxFileSize) break;  // grew while read
    }
    OPENSSL_cleanse(buffer, sizeof buffer);
    return true;
}

void NetSslCredentials::ReadCredentials(ErrorSet &errors) {
    // Dropping first means a failed reload leaves no credentials, not the previous ones.
    Drop();
    bool ok = ValidateSslDir(errors);
    TraceOutcome(ok, "NetSslCredentials::ReadCredentials ValidateSslDir");
    if (!ok) return;

    std::string keyText, certificateText;
    // The && stops early, so the certificate file is not read when the key file fails.
    ok = ReadSecureFile(kKeyFileName, keyText, errors) &&
         ReadSecureFile(kCertificateFileName, certificateText, errors);
    TraceOutcome(ok, "NetSslCredentials::ReadCredentials ValidateCredentialFiles");
    if (!ok) {
        OPENSSL_cleanse(&keyText[0], keyText.size());
        return;
    }

    ERR_clear_error();
    BioPtr keyBio(BIO_new_mem_buf(keyText.data(), static_cast<int>(keyText.size())));
    EVP_PKEY *key =
        keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, RefusePassword, nullptr) : nullptr;
    // The BIO reads from keyText, so it is released before that text is wiped.
    keyBio.reset();
    OPENSSL_cleanse(&keyText[0], keyText.size());
    TraceOutcome(key != nullptr, "NetSslCredentials::ReadCredentials PEM_read_bio_PrivateKey");
    if (!key) {
        RaiseOpenSslError(errors, "NetSslCredentials::ReadCredentials PEM_read_bio_PrivateKey");
        // A key that does not parse is reported with the same SslKeyNotRsa message as a key of the
        // wrong type.
        errors.Raise(MsgRpc::SslKeyNotRsa);
        return;
    }
    // Only RSA keys are accepted; any other key type is freed here.
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        TraceOutcome(false, "NetSslCredentials::ReadCredentials EVP_PKEY_get_base_id");
        EVP_PKEY_free(key);
        errors.Raise(MsgRpc::SslKeyNotRsa);
        return;
    }

    BioPtr certificateBio(BIO_new_mem_buf(certificateText.data(), static_cast<int>(certificateText.size())));
    X509 *certificate =
        certificateBio ? PEM_read_bio_X509(certificateBio.get(), nullptr, RefusePassword, nullptr) : nullptr;
    TraceOutcome(certificate != nullptr, "NetSslCredentials::ReadCredentials PEM_read_bio_X509");
    if (!certificate) {
        EVP_PKEY_free(key);
        RaiseOpenSslError(errors, "NetSslCredentials::ReadCredentials PEM_read_bio_X509");
        errors.Raise(MsgRpc::SslNoCredentials);
        return;
    }
    SetCertificate(certificate, errors);
    X509_free(certificate);  // SetCertificate holds its own reference
    TraceOutcome(certificate_ != nullptr, "NetSslCredentials::ReadCredentials SetCertificate");
    if (!certificate_) {
        EVP_PKEY_free(key);
        return;
    }
    // The key is stored only after SetCertificate has accepted the certificate, so privateKey_ and
    // certificate_ are either both set or both null.
    privateKey_ = key;
}

}  // namespace clientlib
