/*
 * Scans bytes as UTF-8, taking eight bytes at a time while all of them are ASCII and otherwise one
 * sequence at a time through DecodeUtf8, and stops at the first sequence whose status is not Ok.
 * Line feeds are counted on both paths, so the count covers exactly [begin, *stop).
 */
#include "clientlib/support/charset/utf8_validator.h"

#include <cstring>

#include "clientlib/support/charset/utf8_codec.h"

namespace clientlib {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHigh = 0x8080808080808080ull;

// Number of bytes of w equal to 0x0A (exact: the low-7-bit addition cannot carry across
// bytes).
inline int CountLineFeeds(uint64_t w) {
    // Bytes equal to 0x0A become zero; m keeps only the high bit of each zero byte, since adding
    // 0x7F to a nonzero low part sets it and the OR with t sets it for a set high bit.
    uint64_t t = w ^ (kOnes * 0x0A);
    uint64_t m = ~(((t & ~kHigh) + ~kHigh) | t) & kHigh;
    return __builtin_popcountll(m);
}

}  // namespace

Utf8Validator::Result Utf8Validator::Check(const char *begin, const char *end, const char **stop,
                                           int64_t *lineFeeds) const {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(begin);
    const unsigned char *e = reinterpret_cast<const unsigned char *>(end);
    int64_t lf = 0;
    Result result = WellFormed;
    while (p < e) {
        while (e - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            // A set high bit in any byte ends the word path; the word is then rescanned byte by
            // byte.
            if (w & kHigh) break;
            lf += CountLineFeeds(w);
            p += 8;
        }
        if (p >= e) break;
        unsigned c = *p;
        if (c < 0x80) {
            lf += c == '\n';
            ++p;
            continue;
        }
        uint32_t v;
        size_t n;
        Utf8Status st = DecodeUtf8(p, e, &v, &n);
        if (st != Utf8Status::Ok) {
            result = st == Utf8Status::Invalid ? IllFormed : Incomplete;
            break;
        }
        p += n;
    }
    *stop = reinterpret_cast<const char *>(p);
    *lineFeeds = lf;
    return result;
}

}  // namespace clientlib
