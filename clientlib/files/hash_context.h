// Message digests of file contents through OpenSSL's EVP interface: MD5 for the content
// checksums the protocol exchanges, SHA-1 for the blob form of content identities and
// SHA-256. A HashContext is fed in pieces and gives its value as hexadecimal text.
#pragma once

#include <cstddef>
#include <string>

namespace clientlib {

enum class HashKind { Md5, Sha1, Sha256 };

class HashContext {
public:
    explicit HashContext(HashKind kind);
    ~HashContext();
    HashContext(const HashContext &) = delete;
    HashContext &operator=(const HashContext &) = delete;

    // False when OpenSSL could not set up the digest; every later call is then ignored and
    // HexValue gives an empty text.
    bool Ok() const { return ok_; }

    void Update(const void *bytes, size_t count);

    // Finishes the digest and returns it in hexadecimal, upper- or lower-case. The context
    // starts again afterwards.
    std::string HexValue(bool upperCase);

private:
    void *ctx_;  // EVP_MD_CTX
    const void *md_;  // EVP_MD
    bool ok_ = false;
};

}  // namespace clientlib
