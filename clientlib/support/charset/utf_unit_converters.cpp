/*
 * Converts between UTF-8 and 2- or 4-byte code units; for each width, UnitForm supplies reading
 * and writing in either byte order, the checks on what a unit may hold, and the encoding.
 * UnitsToUtf8::Convert drives DecodeUnits, a loop built once per byte order, and dispatches again
 * when a swapped BOM flips order_. Utf8ToUnits::Convert drops an input UTF-8 BOM, optionally
 * writes FEFF, and then encodes character by character. Both stop at the first character that is
 * invalid or does not fit, leave src at its start and record the reason in error_; ResetState
 * returns them to the configured order and the start of a text.
 */
#include "clientlib/support/charset/utf_unit_converters.h"

#include <cstring>

#include "clientlib/support/charset/utf8_codec.h"
#include "clientlib/support/charset/utf8_reading.h"

namespace clientlib {

// Stores 1 in a 16-bit value and reads its first byte in memory: 1 there means little-endian and
// gives 1, otherwise 0.
int MachineByteOrder() {
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1 ? 1 : 0;
}

namespace {

// What a form's code units may hold, and how they are read and written.
template <int kUnitBytes>
struct UnitForm;

template <>
struct UnitForm<2> {
    // FEFF read in the other byte order.
    static constexpr uint32_t kSwappedBom = 0xFFFE;
    // The encoder looks at the next character before it checks the room it needs (one
    // unit or a surrogate pair).
    static constexpr bool kRoomBeforeReading = false;

    // Order 1 reads little-endian (low byte first), order 0 big-endian; 00 41 read in order 0 is
    // 0x0041.
    static uint32_t Read(const unsigned char *p, int order) {
        return order ? static_cast<uint32_t>(p[0] | p[1] << 8) : static_cast<uint32_t>(p[0] << 8 | p[1]);
    }

    static void Write(unsigned char *p, uint32_t u, int order) {
        if (order) {
            p[0] = static_cast<unsigned char>(u);
            p[1] = static_cast<unsigned char>(u >> 8);
        } else {
            p[0] = static_cast<unsigned char>(u >> 8);
            p[1] = static_cast<unsigned char>(u);
        }
    }

    // The character whose first unit `u` stands at s: its value and the bytes it takes,
    // or the error that stops the decoder there.
    template <int kOrder>
    static int32_t Complete(const unsigned char *s, const unsigned char *se, uint32_t u, uint32_t &v,
                            size_t &used) {
        // A unit outside the surrogates is the character itself, except FDD0..FDEF, which are
        // refused. A high surrogate D800..DBFF needs a low one DC00..DFFF next: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, using 4 bytes. A lone low surrogate, or a high
        // one followed by anything else, is CvtUntranslatable. A high one with fewer than four
        // bytes left is CvtPartial, as its partner may come in the next piece.
        v = u;
        used = 2;
        if (u >= 0xD800 && u <= 0xDFFF) {
            if (u >= 0xDC00) return CvtUntranslatable;
            if (se - s < 4) return CvtPartial;
            uint32_t low = Read(s + 2, kOrder);
            if (low < 0xDC00 || low > 0xDFFF) return CvtUntranslatable;
            v = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            used = 4;
        } else if (u >= 0xFDD0 && u <= 0xFDEF) {
            return CvtUntranslatable;
        }
        return CvtOk;
    }

    static size_t EncodedLength(uint32_t v) { return v < 0x10000 ? 2 : 4; }

    // From 0x10000 a pair is written: 0xD7C0 is 0xD800 - (0x10000 >> 10), so 0x1F600 gives 0xD7C0
    // + 0x7D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    static void Encode(unsigned char *d, uint32_t v, int order) {
        if (v < 0x10000) {
            Write(d, v, order);
        } else {
            Write(d, 0xD7C0 + (v >> 10), order);
            Write(d + 2, 0xDC00 + (v & 0x3FF), order);
        }
    }
};

template <>
struct UnitForm<4> {
    static constexpr uint32_t kSwappedBom = 0xFFFE0000;
    // The encoder stops on a full output before it reads the next character, so an
    // invalid character met with no room left reports CvtPartial.
    static constexpr bool kRoomBeforeReading = true;

    // Order 1 takes p[0] as the lowest byte, order 0 as the highest; FF FE 00 00 read in order 0
    // is 0xFFFE0000, the kSwappedBom.
    static uint32_t Read(const unsigned char *p, int order) {
        return order ? static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24
                     : static_cast<uint32_t>(p[3]) | static_cast<uint32_t>(p[2]) << 8 |
                           static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[0]) << 24;
    }

    static void Write(unsigned char *p, uint32_t u, int order) {
        // Byte i of the value, counted from the least significant, goes to p[i] in little-endian
        // order and to p[3 - i] in big-endian order.
        for (int i = 0; i < 4; ++i) p[order ? i : 3 - i] = static_cast<unsigned char>(u >> (8 * i));
    }

    template <int kOrder>
    static int32_t Complete(const unsigned char *, const unsigned char *, uint32_t u, uint32_t &v,
                            size_t &used) {
        // One unit is always one character, so the following bytes are not looked at; values past
        // U+10FFFF, surrogates and FDD0..FDEF are refused.
        if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF) || (u >= 0xFDD0 && u <= 0xFDEF))
            return CvtUntranslatable;
        v = u;
        used = 4;
        return CvtOk;
    }

    static size_t EncodedLength(uint32_t) { return 4; }

    static void Encode(unsigned char *d, uint32_t v, int order) { Write(d, v, order); }
};

// A negative value selects the machine's order; any other nonzero value means little-endian.
int Resolve(int byteOrder) { return byteOrder < 0 ? MachineByteOrder() : (byteOrder ? 1 : 0); }

// The decoding loop for one byte order; returns the error that stopped it, or -1 after a
// byte-swapped BOM (go on in the other order).
template <int kUnitBytes, int kOrder>
int32_t DecodeUnits(const unsigned char *&s, const unsigned char *se, char *&d, char *de, bool &atStart,
                    int32_t &order, int32_t &line, int32_t &column) {
    using Form = UnitForm<kUnitBytes>;
    // Runs while a whole unit remains; the 1 to kUnitBytes - 1 trailing bytes stay in src for
    // Convert to judge.
    while (se - s >= kUnitBytes) {
        uint32_t u = Form::Read(s, kOrder);
        // ASCII fast path, taken only past the start of a text and with output room. Otherwise an
        // ASCII unit goes through Complete and the room check below, which reports CvtPartial when
        // the output is full.
        if (u < 0x80 && d < de && !atStart) {
            *d++ = static_cast<char>(u);
            s += kUnitBytes;
            if (u == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
            continue;
        }
        // Only the first unit of a text may be a BOM. FEFF is dropped; its swapped form is dropped
        // too but flips order, and -1 makes Convert re-enter with the other template order,
        // because kOrder is fixed in this instantiation.
        if (atStart && (u == 0xFEFF || u == Form::kSwappedBom)) {
            s += kUnitBytes;
            atStart = false;
            if (u == Form::kSwappedBom) {
                order ^= 1;
                return -1;
            }
            continue;
        }
        uint32_t v;
        size_t used;
        // On an error, s is not advanced, so the caller sees where the failing character begins.
        int32_t stop = Form::template Complete<kOrder>(s, se, u, v, used);
        if (stop != CvtOk) return stop;
        size_t n = Utf8Length(v);
        // The whole UTF-8 sequence must fit, such as 3 bytes for U+20AC; otherwise none of it is
        // written and the unit is read again on the next call.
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

// configured_ keeps the resolved order given at construction; order_, which a swapped BOM may
// flip, starts from it.
template <int kUnitBytes>
UnitsToUtf8<kUnitBytes>::UnitsToUtf8(CharsetId charset, int byteOrder, bool bom)
    : CharsetConverter(charset, CharsetUtf8), configured_(Resolve(byteOrder)), bom_(bom) {
    order_ = configured_;
}

template <int kUnitBytes>
std::unique_ptr<CharsetConverter> UnitsToUtf8<kUnitBytes>::Clone() const {
    // A clone is built from configured_, so it starts in the constructed byte order even when this
    // converter's order_ has been flipped.
    return std::make_unique<UnitsToUtf8<kUnitBytes>>(from_, configured_, bom_);
}
template <int kUnitBytes>
std::unique_ptr<CharsetConverter> UnitsToUtf8<kUnitBytes>::Reverse() const {
    return std::make_unique<Utf8ToUnits<kUnitBytes>>(from_, configured_, bom_);
}

template <int kUnitBytes>
void UnitsToUtf8<kUnitBytes>::ResetState() {
    atStart_ = true;
    order_ = configured_;
}

template <int kUnitBytes>
size_t UnitsToUtf8<kUnitBytes>::UntranslatableLength(const char *at, const char *end) const {
    // The width of the offending code unit, or the remaining bytes when fewer than a unit remain.
    return end - at >= kUnitBytes ? kUnitBytes : static_cast<size_t>(end - at);
}

template <int kUnitBytes>
void UnitsToUtf8<kUnitBytes>::Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
    const unsigned char *se = reinterpret_cast<const unsigned char *>(srcEnd);
    char *d = dst;
    int32_t result;
    // At most one re-dispatch happens: the path that returns -1 clears atStart_, so the second
    // pass cannot meet a BOM again.
    do {
        result = order_ ? DecodeUnits<kUnitBytes, 1>(s, se, d, dstEnd, atStart_, order_, line_, column_)
                        : DecodeUnits<kUnitBytes, 0>(s, se, d, dstEnd, atStart_, order_, line_, column_);
    } while (result < 0);
    // An error already in error_ is replaced only by a new one.
    if (result != CvtOk) error_ = result;
    // Trailing bytes shorter than a unit are reported as CvtPartial only when no error is set and
    // the output still has room; s stays before them, so the next call reads them again with more
    // input.
    if (error_ == CvtOk && s < se && se - s < kUnitBytes && d < dstEnd) error_ = CvtPartial;
    src = reinterpret_cast<const char *>(s);
    dst = d;
}

template <int kUnitBytes>
Utf8ToUnits<kUnitBytes>::Utf8ToUnits(CharsetId charset, int byteOrder, bool bom)
    : CharsetConverter(CharsetUtf8, charset), configured_(Resolve(byteOrder)), bom_(bom) {
    order_ = configured_;
}

template <int kUnitBytes>
std::unique_ptr<CharsetConverter> Utf8ToUnits<kUnitBytes>::Clone() const {
    return std::make_unique<Utf8ToUnits<kUnitBytes>>(to_, configured_, bom_);
}
template <int kUnitBytes>
std::unique_ptr<CharsetConverter> Utf8ToUnits<kUnitBytes>::Reverse() const {
    return std::make_unique<UnitsToUtf8<kUnitBytes>>(to_, configured_, bom_);
}

template <int kUnitBytes>
void Utf8ToUnits<kUnitBytes>::ResetState() {
    atStart_ = true;
    order_ = configured_;
}

template <int kUnitBytes>
size_t Utf8ToUnits<kUnitBytes>::WriteQuestionMark(char *dst, char *dstEnd) {
    // Writes nothing and returns 0 unless a whole unit fits.
    if (dstEnd - dst < kUnitBytes) return 0;
    UnitForm<kUnitBytes>::Write(reinterpret_cast<unsigned char *>(dst), '?', order_);
    return kUnitBytes;
}

template <int kUnitBytes>
void Utf8ToUnits<kUnitBytes>::Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) {
    using Form = UnitForm<kUnitBytes>;
    // The UTF-8 BOM is dropped from the input whatever bom_ says; a partial BOM prefix takes
    // nothing and reports CvtPartial.
    if (atStart_ && src < srcEnd) {
        const char *start = src;
        if (utf8_reading::SkipBom(src, srcEnd) == utf8_reading::BomCheck::Partial) {
            error_ = CvtPartial;
            return;
        }
        if (bom_) {
            // With bom_ set, FEFF is written in order_ only when the output has more than one unit
            // of room; otherwise the BOM skip is undone and atStart_ stays set for the next call.
            if (dstEnd - dst <= kUnitBytes) {
                src = start;
                error_ = CvtPartial;
                return;
            }
            Form::Write(reinterpret_cast<unsigned char *>(dst), 0xFEFF, order_);
            dst += kUnitBytes;
        }
        atStart_ = false;
    }
    const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
    const unsigned char *se = reinterpret_cast<const unsigned char *>(srcEnd);
    unsigned char *d = reinterpret_cast<unsigned char *>(dst);
    unsigned char *de = reinterpret_cast<unsigned char *>(dstEnd);
    const int order = order_;
    while (s < se) {
        // For UTF-32 a full output stops the loop before the next character is decoded, so an
        // invalid character met there gives CvtPartial; for UTF-16 the decode comes first and
        // reports it as CvtUntranslatable.
        if (Form::kRoomBeforeReading && de - d < kUnitBytes) {
            error_ = CvtPartial;
            break;
        }
        unsigned c = *s;
        if (c < 0x80) {
            if (de - d < kUnitBytes) {
                error_ = CvtPartial;
                break;
            }
            Form::Write(d, c, order);
            d += kUnitBytes;
            ++s;
            CountChar(c);
            continue;
        }
        uint32_t v;
        size_t n;
        Utf8Status st = DecodeUtf8(s, se, &v, &n);
        if (st != Utf8Status::Ok) {
            // s stays at the start of the bad or cut sequence.
            error_ = st == Utf8Status::Incomplete ? CvtPartial : CvtUntranslatable;
            break;
        }
        size_t need = Form::EncodedLength(v);
        // A UTF-16 character from U+10000 on needs 4 bytes; with only 2 left, the loop stops with
        // CvtPartial and s unchanged.
        if (static_cast<size_t>(de - d) < need) {
            error_ = CvtPartial;
            break;
        }
        Form::Encode(d, v, order);
        d += need;
        s += n;
        CountChar(v);
    }
    src = reinterpret_cast<const char *>(s);
    dst = reinterpret_cast<char *>(d);
}

// Both widths are built here, matching the extern declarations in the header.
template class UnitsToUtf8<2>;
template class UnitsToUtf8<4>;
template class Utf8ToUnits<2>;
template class Utf8ToUnits<4>;

}  // namespace clientlib
