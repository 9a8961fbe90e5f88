/*
 * Converts between UTF-16 and UTF-8 in both directions, holding a resolved byte order
 * (configured_), a current order (order_) and an at-start flag. Decoding runs DecodeUtf16 built
 * for one order. When a byte-swapped BOM flips order_, that loop returns -1 and Convert re-enters
 * it in the other order. Encoding first drops a leading UTF-8 BOM and, if bom_ is set, writes one
 * UTF-16 BOM; then it writes one unit per character below 0x10000 and a surrogate pair above.
 * ResetState puts atStart_ and order_ back to their configured values, so a new text may carry a
 * BOM again.
 */
#include "clientlib/support/charset/utf16_converters.h"

#include <cstring>

#include "clientlib/support/charset/utf8_codec.h"
#include "clientlib/support/charset/utf8_reading.h"

namespace clientlib {

// Returns 1 when the low byte of a 16-bit value is stored first (little-endian) and 0 otherwise,
// the same 1/0 convention that Read16 and Write16 take as their order argument.
int MachineByteOrder() {
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1 ? 1 : 0;
}

namespace {

// Order 1 reads little-endian, so bytes 3D D8 give 0xD83D; order 0 reads the same bytes as 0x3DD8.
inline uint32_t Read16(const unsigned char *p, int order) {
    return order ? static_cast<uint32_t>(p[0] | p[1] << 8) : static_cast<uint32_t>(p[0] << 8 | p[1]);
}

inline void Write16(unsigned char *p, uint32_t u, int order) {
    if (order) {
        p[0] = static_cast<unsigned char>(u);
        p[1] = static_cast<unsigned char>(u >> 8);
    } else {
        p[0] = static_cast<unsigned char>(u >> 8);
        p[1] = static_cast<unsigned char>(u);
    }
}

// A negative byteOrder means the machine's own order; any other value becomes 1 or 0.
int Resolve(int byteOrder) { return byteOrder < 0 ? MachineByteOrder() : (byteOrder ? 1 : 0); }

}  // namespace

Utf16ToUtf8::Utf16ToUtf8(CharsetId charset, int byteOrder, bool bom)
    : CharsetConverter(charset, CharsetUtf8), configured_(Resolve(byteOrder)), bom_(bom) {
    // order_ may change during decoding; configured_ keeps the value that ResetState and Clone go
    // back to.
    order_ = configured_;
}

std::unique_ptr<CharsetConverter> Utf16ToUtf8::Clone() const {
    // Passes the resolved configured_, so a clone of a converter built with a negative byteOrder
    // keeps the same order instead of resolving it again.
    return std::make_unique<Utf16ToUtf8>(from_, configured_, bom_);
}
std::unique_ptr<CharsetConverter> Utf16ToUtf8::Reverse() const {
    return std::make_unique<Utf8ToUtf16>(from_, configured_, bom_);
}

void Utf16ToUtf8::ResetState() {
    atStart_ = true;
    order_ = configured_;
}

// One 16-bit unit, or the single byte left when the input ends inside a unit.
size_t Utf16ToUtf8::UntranslatableLength(const char *at, const char *end) const {
    return end - at >= 2 ? 2 : static_cast<size_t>(end - at);
}

namespace {

// The decoding loop for one byte order; returns the error that stopped it, or -1 after a
// byte-swapped BOM (go on in the other order).
template <int kOrder>
int32_t DecodeUtf16(const unsigned char *&s, const unsigned char *se, char *&d, char *de, bool &atStart,
                    int32_t &order, int32_t &line, int32_t &column) {
    while (se - s >= 2) {
        uint32_t u = Read16(s, kOrder);
        // ASCII fast path. It is skipped at the start so that the first unit can be checked for a
        // BOM, and skipped when the output is full so that the general path reports CvtPartial.
        if (u < 0x80 && d < de && !atStart) {
            *d++ = static_cast<char>(u);
            s += 2;
            if (u == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
            continue;
        }
        // Only the first unit can be a BOM. FEFF in the current order is dropped. FFFE is FEFF
        // seen in the wrong order, so the order flips and -1 sends Convert into the other
        // instantiation. A later FEFF is an ordinary character.
        if (atStart && (u == 0xFEFF || u == 0xFFFE)) {
            s += 2;
            atStart = false;
            if (u == 0xFFFE) {
                order ^= 1;
                return -1;
            }
            continue;
        }
        uint32_t v = u;
        size_t used = 2;
        if (u >= 0xD800 && u <= 0xDFFF) {
            // A low surrogate without a high one. s is not advanced, so the cursor stays on the
            // bad unit.
            if (u >= 0xDC00) return CvtUntranslatable;
            // The low half is not in this piece yet, so nothing of the pair is consumed.
            if (se - s < 4) return CvtPartial;
            uint32_t low = Read16(s + 2, kOrder);
            if (low < 0xDC00 || low > 0xDFFF) return CvtUntranslatable;
            // Example: D83D then DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            v = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            used = 4;
        } else if (u >= 0xFDD0 && u <= 0xFDEF) {
            return CvtUntranslatable;
        }
        size_t n = Utf8Length(v);
        // The whole character must fit, so the output is never cut inside a UTF-8 sequence.
        if (static_cast<size_t>(de - d) < n) return CvtPartial;
        d += EncodeUtf8(v, d);
        s += used;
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

void Utf16ToUtf8::Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
    const unsigned char *se = reinterpret_cast<const unsigned char *>(srcEnd);
    char *d = dst;
    int32_t result;
    do {
        // Repeats while DecodeUtf16 returns -1, that is, after a byte order flip, and picks the
        // instantiation that matches the new order_.
        result = order_ ? DecodeUtf16<1>(s, se, d, dstEnd, atStart_, order_, line_, column_)
                        : DecodeUtf16<0>(s, se, d, dstEnd, atStart_, order_, line_, column_);
    } while (result < 0);
    // error_ is only set here, never cleared.
    if (result != CvtOk) error_ = result;
    // With no other error, a single leftover byte (an odd length) is reported as CvtPartial when
    // there was still room to write.
    if (error_ == CvtOk && s < se && se - s < 2 && d < dstEnd) error_ = CvtPartial;
    src = reinterpret_cast<const char *>(s);
    dst = d;
}

Utf8ToUtf16::Utf8ToUtf16(CharsetId charset, int byteOrder, bool bom)
    : CharsetConverter(CharsetUtf8, charset), configured_(Resolve(byteOrder)), bom_(bom) {
    order_ = configured_;
}

std::unique_ptr<CharsetConverter> Utf8ToUtf16::Clone() const {
    return std::make_unique<Utf8ToUtf16>(to_, configured_, bom_);
}
std::unique_ptr<CharsetConverter> Utf8ToUtf16::Reverse() const {
    return std::make_unique<Utf16ToUtf8>(to_, configured_, bom_);
}

void Utf8ToUtf16::ResetState() {
    atStart_ = true;
    order_ = configured_;
}

size_t Utf8ToUtf16::WriteQuestionMark(char *dst, char *dstEnd) {
    if (dstEnd - dst < 2) return 0;
    Write16(reinterpret_cast<unsigned char *>(dst), '?', order_);
    return 2;
}

void Utf8ToUtf16::Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) {
    // The BOM handling runs once per text, on the first call that has input.
    if (atStart_ && src < srcEnd) {
        const char *start = src;
        // SkipBom may move src past a UTF-8 BOM. When it reports Partial, nothing is consumed and
        // CvtPartial asks for more input.
        if (utf8_reading::SkipBom(src, srcEnd) == utf8_reading::BomCheck::Partial) {
            error_ = CvtPartial;
            return;
        }
        if (bom_) {
            // Needs more than the two BOM bytes. Otherwise src goes back to start and atStart_
            // stays true, so the next call reads the UTF-8 BOM again.
            if (dstEnd - dst <= 2) {
                src = start;
                error_ = CvtPartial;
                return;
            }
            Write16(reinterpret_cast<unsigned char *>(dst), 0xFEFF, order_);
            dst += 2;
        }
        atStart_ = false;
    }
    const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
    const unsigned char *se = reinterpret_cast<const unsigned char *>(srcEnd);
    unsigned char *d = reinterpret_cast<unsigned char *>(dst);
    unsigned char *de = reinterpret_cast<unsigned char *>(dstEnd);
    // The order is fixed for the whole call; encoding never changes order_.
    const int order = order_;
    while (s < se) {
        unsigned c = *s;
        if (c < 0x80) {
            if (de - d < 2) {
                error_ = CvtPartial;
                break;
            }
            Write16(d, c, order);
            d += 2;
            ++s;
            CountChar(c);
            continue;
        }
        uint32_t v;
        size_t n;
        Utf8Status st = DecodeUtf8(s, se, &v, &n);
        // On failure s is not advanced, so src ends on the first byte of the bad or cut sequence.
        // Incomplete becomes CvtPartial and Invalid becomes CvtUntranslatable.
        if (st != Utf8Status::Ok) {
            error_ = st == Utf8Status::Incomplete ? CvtPartial : CvtUntranslatable;
            break;
        }
        if (v < 0x10000) {
            if (de - d < 2) {
                error_ = CvtPartial;
                break;
            }
            Write16(d, v, order);
            d += 2;
        } else {
            if (de - d < 4) {
                error_ = CvtPartial;
                break;
            }
            // 0xD7C0 + (v >> 10) equals 0xD800 + ((v - 0x10000) >> 10). For U+1F600 this gives
            // 0xD7C0 + 0x7D = 0xD83D and 0xDC00 + 0x200 = 0xDE00, written little-endian as 3D D8
            // 00 DE.
            Write16(d, 0xD7C0 + (v >> 10), order);
            Write16(d + 2, 0xDC00 + (v & 0x3FF), order);
            d += 4;
        }
        s += n;
        CountChar(v);
    }
    src = reinterpret_cast<const char *>(s);
    dst = reinterpret_cast<char *>(d);
}

}  // namespace clientlib
