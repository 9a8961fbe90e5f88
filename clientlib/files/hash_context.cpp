/*
 * Drives one OpenSSL EVP digest context: the constructor allocates it and selects MD5, SHA-1 or
 * SHA-256, Update feeds bytes, and HexValue finishes, formats and restarts it for another stream.
 * Any OpenSSL failure clears ok_, after which Update does nothing and HexValue returns an empty
 * string.
 */
#include "clientlib/files/hash_context.h"

#include <openssl/evp.h>

namespace clientlib {

namespace {

const EVP_MD *MdOf(HashKind kind) {
    switch (kind) {
    case HashKind::Md5: return EVP_md5();
    case HashKind::Sha1: return EVP_sha1();
    case HashKind::Sha256: return EVP_sha256();
    }
    // Reached only for a HashKind value outside the three cases; the null digest leaves the
    // context not ok.
    return nullptr;
}

}  // namespace

HashContext::HashContext(HashKind kind) : ctx_(EVP_MD_CTX_new()), md_(MdOf(kind)) {
    ok_ = ctx_ && md_ &&
          EVP_DigestInit_ex(static_cast<EVP_MD_CTX *>(ctx_), static_cast<const EVP_MD *>(md_),
                            nullptr) == 1;
}

HashContext::~HashContext() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(ctx_)); }

void HashContext::Update(const void *bytes, size_t count) {
    if (ok_ && count && EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(ctx_), bytes, count) != 1)
        ok_ = false;
}

std::string HashContext::HexValue(bool upperCase) {
    if (!ok_) return std::string();
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    auto *ctx = static_cast<EVP_MD_CTX *>(ctx_);
    if (EVP_DigestFinal_ex(ctx, value, &len) != 1) {
        ok_ = false;
        return std::string();
    }
    const char *digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * len);
    for (unsigned int i = 0; i < len; ++i) {
        // The high nibble comes first, so byte 0xA7 gives "a7" (or "A7").
        hex += digits[value[i] >> 4];
        hex += digits[value[i] & 15];
    }
    // Reinitializing with the same digest lets the object hash a new stream; if that fails, later
    // calls are ignored.
    ok_ = EVP_DigestInit_ex(ctx, static_cast<const EVP_MD *>(md_), nullptr) == 1;
    return hex;
}

}  // namespace clientlib
