// One UTF-8 character at a time, for the converter families that read or write UTF-8.
// DecodeUtf8 accepts exactly the well-formed sequences of the Unicode Standard: trailing
// bytes must be 0x80-0xBF, overlong forms (leads C0, C1, E0 80-9F, F0 80-8F), encoded
// surrogates (ED A0-BF) and values above U+10FFFF (F4 90.., F5-FF) are ill-formed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clientlib {

enum class Utf8Status {
    Ok,          // *value holds the character, *length its bytes (1-4)
    Invalid,     // ill-formed; *length is the maximal ill-formed part (1-3 bytes): the lead
                 // and the trailing bytes that were still acceptable
    Incomplete,  // the input ends inside a sequence that is well-formed so far
};

namespace utf8_detail {
// For each lead byte: the trailing bytes it needs (0 for ASCII; 0xFF: not a lead) and the
// allowed range of the first trailing byte.
struct LeadInfo {
    uint8_t trail;
    uint8_t lo;
    uint8_t hi;
};
extern const LeadInfo kLeadInfo[256];
}  // namespace utf8_detail

// Decodes the character at p; requires p < end.
inline Utf8Status DecodeUtf8(const unsigned char *p, const unsigned char *end, uint32_t *value, size_t *length) {
    unsigned c = p[0];
    if (c < 0x80) {
        *value = c;
        *length = 1;
        return Utf8Status::Ok;
    }
    const utf8_detail::LeadInfo &info = utf8_detail::kLeadInfo[c];
    if (info.trail == 0xFF) {
        *length = 1;
        return Utf8Status::Invalid;
    }
    size_t need = info.trail;
    size_t avail = static_cast<size_t>(end - p) - 1;
    // First trailing byte: restricted range.
    if (avail == 0) {
        *length = 1;
        return Utf8Status::Incomplete;
    }
    unsigned b = p[1];
    if (b < info.lo || b > info.hi) {
        *length = 1;
        return Utf8Status::Invalid;
    }
    uint32_t v = (c & (0x7F >> (need + 1))) << 6 | (b & 0x3F);
    for (size_t i = 2; i <= need; ++i) {
        if (i > avail) {
            *length = i;
            return Utf8Status::Incomplete;
        }
        b = p[i];
        if ((b & 0xC0) != 0x80) {
            *length = i;
            return Utf8Status::Invalid;
        }
        v = v << 6 | (b & 0x3F);
    }
    *value = v;
    *length = need + 1;
    return Utf8Status::Ok;
}

// Bytes that EncodeUtf8 writes for a value up to 0x10FFFF.
inline size_t Utf8Length(uint32_t v) { return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 4; }

// Writes the UTF-8 form of v (at most 0x10FFFF) and returns its length.
inline size_t EncodeUtf8(uint32_t v, char *out) {
    unsigned char *o = reinterpret_cast<unsigned char *>(out);
    if (v < 0x80) {
        o[0] = static_cast<unsigned char>(v);
        return 1;
    }
    if (v < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | v >> 6);
        o[1] = static_cast<unsigned char>(0x80 | (v & 0x3F));
        return 2;
    }
    if (v < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | v >> 12);
        o[1] = static_cast<unsigned char>(0x80 | (v >> 6 & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (v & 0x3F));
        return 3;
    }
    o[0] = static_cast<unsigned char>(0xF0 | v >> 18);
    o[1] = static_cast<unsigned char>(0x80 | (v >> 12 & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | (v >> 6 & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (v & 0x3F));
    return 4;
}

}  // namespace clientlib
