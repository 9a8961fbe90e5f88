/*
 * Converts between UTF-32 and UTF-8 in both directions, built the same way as the UTF-16 pair.
 * Each converter holds a resolved configured_ order, a current order_ that a byte-swapped BOM can
 * flip, and an atStart_ flag that ResetState restores. Decoding reads fixed four-byte units
 * through DecodeUtf32, built for one order, and refuses values that are not Unicode scalar values
 * or that lie in U+FDD0-U+FDEF. Encoding drops a leading UTF-8 BOM, writes one UTF-32 BOM when
 * bom_ is set, then writes one four-byte unit per character.
 */
#include "clientlib/support/charset/utf32_converters.h"

#include "clientlib/support/charset/utf16_converters.h"
#include "clientlib/support/charset/utf8_codec.h"
#include "clientlib/support/charset/utf8_reading.h"

namespace clientlib {

namespace {

// Order 1 is little-endian, so bytes FF FE 00 00 read as 0x0000FEFF; order 0 reads them as
// 0xFFFE0000.
inline uint32_t Read32(const unsigned char *p, int order) {
    return order ? static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                       static_cast<uint32_t>(p[3]) << 24
                 : static_cast<uint32_t>(p[3]) | static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                       static_cast<uint32_t>(p[0]) << 24;
}

inline void Write32(unsigned char *p, uint32_t u, int order) {
    // Byte i of the value, least significant first, goes to p[i] for order 1 and to p[3 - i] for
    // order 0. For example, '?' in order 1 is 3F 00 00 00.
    for (int i = 0; i < 4; ++i) p[order ? i : 3 - i] = static_cast<unsigned char>(u >> (8 * i));
}

int Resolve(int byteOrder) { return byteOrder < 0 ? MachineByteOrder() : (byteOrder ? 1 : 0); }

}  // namespace

Utf32ToUtf8::Utf32ToUtf8(CharsetId charset, int byteOrder, bool bom)
    : CharsetConverter(charset, CharsetUtf8), configured_(Resolve(byteOrder)), bom_(bom) {
    order_ = configured_;
}

std::unique_ptr<CharsetConverter> Utf32ToUtf8::Clone() const {
    return std::make_unique<Utf32ToUtf8>(from_, configured_, bom_);
}
std::unique_ptr<CharsetConverter> Utf32ToUtf8::Reverse() const {
    return std::make_unique<Utf8ToUtf32>(from_, configured_, bom_);
}

void Utf32ToUtf8::ResetState() {
    atStart_ = true;
    order_ = configured_;
}

size_t Utf32ToUtf8::UntranslatableLength(const char *at, const char *end) const {
    // One four-byte unit, or the one to three bytes left at the end of the input.
    return end - at >= 4 ? 4 : static_cast<size_t>(end - at);
}

namespace {

// The decoding loop for one byte order; returns the error that stopped it.
template <int kOrder>
int32_t DecodeUtf32(const unsigned char *&s, const unsigned char *se, char *&d, char *de, bool &atStart,
                    int32_t &order, int32_t &line, int32_t &column) {
    while (se - s >= 4) {
        uint32_t v = Read32(s, kOrder);
        if (v < 0x80 && d < de && !atStart) {
            *d++ = static_cast<char>(v);
            s += 4;
            if (v == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
            continue;
        }
        // 0xFFFE0000 is FEFF read in the wrong order. Unlike the UTF-16 loop, both BOM forms
        // return -1, and Convert re-enters with whatever order_ now holds, which for FEFF is the
        // same order.
        if (atStart && (v == 0xFEFF || v == 0xFFFE0000)) {
            if (v == 0xFFFE0000) order ^= 1;
            s += 4;
            atStart = false;
            return -1;  // go on in the new byte order
        }
        // This check comes after the BOM test because 0xFFFE0000 is above 0x10FFFF and would
        // otherwise be refused. s stays on the rejected unit.
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) || (v >= 0xFDD0 && v <= 0xFDEF)) return CvtUntranslatable;
        size_t n = Utf8Length(v);
        if (static_cast<size_t>(de - d) < n) return CvtPartial;
        d += EncodeUtf8(v, d);
        s += 4;
        if (v == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
        atStart = false;
    }
    return CvtOk;
}

}  // namespace

void Utf32ToUtf8::Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
    const unsigned char *se = reinterpret_cast<const unsigned char *>(srcEnd);
    char *d = dst;
    int32_t result;
    do {
        // Loops again after each -1 returned for a BOM.
        result = order_ ? DecodeUtf32<1>(s, se, d, dstEnd, atStart_, order_, line_, column_)
                        : DecodeUtf32<0>(s, se, d, dstEnd, atStart_, order_, line_, column_);
    } while (result < 0);
    if (result != CvtOk) error_ = result;
    // One to three leftover bytes, with no other error and room to write, make the result
    // CvtPartial.
    if (error_ == CvtOk && s < se && se - s < 4 && d < dstEnd) error_ = CvtPartial;
    src = reinterpret_cast<const char *>(s);
    dst = d;
}

Utf8ToUtf32::Utf8ToUtf32(CharsetId charset, int byteOrder, bool bom)
    : CharsetConverter(CharsetUtf8, charset), configured_(Resolve(byteOrder)), bom_(bom) {
    order_ = configured_;
}

std::unique_ptr<CharsetConverter> Utf8ToUtf32::Clone() const {
    return std::make_unique<Utf8ToUtf32>(to_, configured_, bom_);
}
std::unique_ptr<CharsetConverter> Utf8ToUtf32::Reverse() const {
    return std::make_unique<Utf32ToUtf8>(to_, configured_, bom_);
}

void Utf8ToUtf32::ResetState() {
    atStart_ = true;
    order_ = configured_;
}

size_t Utf8ToUtf32::WriteQuestionMark(char *dst, char *dstEnd) {
    if (dstEnd - dst < 4) return 0;
    Write32(reinterpret_cast<unsigned char *>(dst), '?', order_);
    return 4;
}

void Utf8ToUtf32::Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) {
    if (atStart_ && src < srcEnd) {
        const char *start = src;
        if (utf8_reading::SkipBom(src, srcEnd) == utf8_reading::BomCheck::Partial) {
            error_ = CvtPartial;
            return;
        }
        if (bom_) {
            // More than four bytes of room are required. Otherwise src goes back to start and
            // atStart_ stays true, so the next call repeats the BOM step.
            if (dstEnd - dst <= 4) {
                src = start;
                error_ = CvtPartial;
                return;
            }
            Write32(reinterpret_cast<unsigned char *>(dst), 0xFEFF, order_);
            dst += 4;
        }
        atStart_ = false;
    }
    const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
    const unsigned char *se = reinterpret_cast<const unsigned char *>(srcEnd);
    unsigned char *d = reinterpret_cast<unsigned char *>(dst);
    unsigned char *de = reinterpret_cast<unsigned char *>(dstEnd);
    const int order = order_;
    while (s < se) {
        // Room is checked before decoding, so a full output gives CvtPartial even when the next
        // input is ill-formed.
        if (de - d < 4) {
            error_ = CvtPartial;
            break;
        }
        uint32_t v = *s;
        size_t n = 1;
        if (v >= 0x80) {
            // On failure s stays on the lead byte. Incomplete maps to CvtPartial and Invalid to
            // CvtUntranslatable.
            Utf8Status st = DecodeUtf8(s, se, &v, &n);
            if (st != Utf8Status::Ok) {
                error_ = st == Utf8Status::Incomplete ? CvtPartial : CvtUntranslatable;
                break;
            }
        }
        // Each scalar value is one unit, so no surrogate split is needed.
        Write32(d, v, order);
        d += 4;
        s += n;
        CountChar(v);
    }
    src = reinterpret_cast<const char *>(s);
    dst = reinterpret_cast<char *>(d);
}

}  // namespace clientlib
