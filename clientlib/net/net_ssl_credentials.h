// NetSslCredentials: a certificate and the fingerprint of its public key, and on the
// accepting side the server's key pair read from the credentials directory.
//
// The fingerprint identifies a server to its clients (who compare it with their trust
// file): the SHA-1 of the DER SubjectPublicKeyInfo as 20 upper-case hex pairs joined by
// ':' (59 characters).
//
// The credentials directory is the value of the VZSSLDIR setting, handed in by whoever
// creates the endpoint. It must be a directory owned by this user and closed to the group
// and others; privatekey.txt (an RSA key, PEM, not encrypted) and certificate.txt (PEM)
// inside it must be regular files, not symbolic links, with the same owner and protection.
// Each file is checked on the descriptor it is read from, so it cannot be swapped between
// check and read. PEM reads never ask for a password.
//
// The certificate is always held with a reference of its own, so it stays valid whatever
// the caller does with the object it passed in.
#pragma once

#include <openssl/types.h>

#include <string>

#include "clientlib/platform/file_system.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/text_buffer.h"

namespace clientlib {

class NetSslCredentials {
public:
    // Subject defaults of a server certificate (generating one is not part of the library).
    static constexpr const char *kSubjectCountry = "US";
    static constexpr const char *kSubjectState = "CA";
    static constexpr const char *kSubjectLocality = "Santa Clara";
    static constexpr const char *kSubjectOrganisation = "Morvanti Autogen Cert";
    static constexpr int kValidityUnits = 730;
    static constexpr int kValidityUnitSeconds = 86400;

    static constexpr const char *kKeyFileName = "privatekey.txt";
    static constexpr const char *kCertificateFileName = "certificate.txt";
    // Larger files are refused unread: a PEM key or certificate is a few kilobytes.
    static constexpr int64_t kMaxFileSize = 1 << 20;

    explicit NetSslCredentials(std::string sslDir = std::string(),
                               platform::FileSystem &fileSystem = platform::SystemFileSystem());
    ~NetSslCredentials();
    NetSslCredentials(const NetSslCredentials &) = delete;
    NetSslCredentials &operator=(const NetSslCredentials &) = delete;

    // Reads privatekey.txt and certificate.txt from the credentials directory; on success the
    // key pair and the fingerprint are set. On failure nothing is kept.
    void ReadCredentials(ErrorSet &errors);
    // Keeps the certificate (with a reference of its own) after checking that it is valid
    // now, and computes its fingerprint. None, bad dates or a failed fingerprint drop it.
    void SetCertificate(X509 *certificate, ErrorSet &errors);
    // Computes the fingerprint of the certificate held.
    void GetFingerprintFromCert(ErrorSet &errors);
    // The certificate's end of validity as OpenSSL prints it; empty without a certificate.
    void GetExpiration(TextBuffer &out) const;

    const TextBuffer &Fingerprint() const { return fingerprint_; }
    X509 *Certificate() const { return certificate_; }
    EVP_PKEY *PrivateKey() const { return privateKey_; }
    const std::string &SslDir() const { return sslDir_; }

    // The 59-character form of a 20-byte digest.
    static void FormatFingerprint(const unsigned char *digest, TextBuffer &out);

private:
    void Drop();
    bool ValidateSslDir(ErrorSet &errors);
    // Opens one file without following a link, checks it on its descriptor, reads it whole.
    bool ReadSecureFile(const char *name, std::string &contents, ErrorSet &errors);

    std::string sslDir_;
    platform::FileSystem &fileSystem_;
    X509 *certificate_ = nullptr;  // owned reference
    EVP_PKEY *privateKey_ = nullptr;
    TextBuffer fingerprint_;
};

}  // namespace clientlib
