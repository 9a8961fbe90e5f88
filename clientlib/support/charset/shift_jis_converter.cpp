/*
 * Converts between Shift-JIS bytes and UTF-8 through the CJK tables. DecodeLoop and EncodeLoop
 * drive the per-character lambdas that each Convert defines. Decode consults the table first and
 * falls back to the user-defined-area formula. Encode refuses an area code that the decode table
 * already maps, so a character encoded here decodes back to itself.
 */
#include "clientlib/support/charset/shift_jis_converter.h"

namespace clientlib {

namespace {

// Bytes of 0x80 and above that stand for a character on their own.
inline bool IsSingle(unsigned c) { return (c >= 0xA0 && c <= 0xDF) || c >= 0xFD; }

// Trail bytes are 0x40-0xFC except 0x7F.
inline bool IsTrail(unsigned t) { return t >= 0x40 && t <= 0xFC && t != 0x7F; }

// The character of a code (one byte, or lead * 256 + trail, at least 0x21); 0 for none.
inline uint32_t Decode(const CjkTable &table, uint32_t code) {
    uint32_t v = table.Find(code);
    if (v) return v;
    unsigned lead = code >> 8, trail = code & 0xFF;
    // Each lead gives 188 characters and trail 0x7F is skipped, so F0 40 is U+E000, F0 80 is
    // U+E03F, F1 40 is U+E0BC and F9 FC is U+E757.
    if (lead >= 0xF0 && lead <= 0xF9 && IsTrail(trail))
        return 0xE000 + (lead - 0xF0) * 188 + (trail - 0x40) - (trail > 0x7F ? 1 : 0);
    return 0;
}

// The code of a character; 0 for none.
inline uint32_t Encode(const CjkTable &table, uint32_t value) {
    uint32_t code = table.Find(value);
    if (code) return code;
    if (value >= 0xE000 && value <= 0xE757) {
        uint32_t f = value - 0xE000;
        // The inverse of Decode: a remainder of 63 or more steps past 0x7F, so U+E03F gives trail
        // 0x80 under lead 0xF0.
        uint32_t trail = f % 188 + 0x40 + (f % 188 > 62 ? 1 : 0);
        code = (0xF0 + f / 188) << 8 | trail;
        return kShiftJisToUnicode.Find(code) ? 0 : code;
    }
    return 0;
}

}  // namespace

std::unique_ptr<CharsetConverter> ShiftJisToUtf8::Clone() const { return std::make_unique<ShiftJisToUtf8>(); }
std::unique_ptr<CharsetConverter> ShiftJisToUtf8::Reverse() const { return std::make_unique<Utf8ToShiftJis>(); }

void ShiftJisToUtf8::Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) {
    const CjkTable table = kShiftJisToUnicode;  // a local copy stays in registers
    auto read = [&](const unsigned char *s, const unsigned char *end, uint32_t *v, size_t *n) -> int32_t {
        unsigned c = *s;
        uint32_t code = c;
        *n = 1;
        if (!IsSingle(c)) {
            // A lead byte that is the last input byte is incomplete rather than wrong, so the
            // caller can retry with more input.
            if (end - s < 2) return CvtPartial;
            code = c << 8 | s[1];
            *n = 2;
        }
        *v = Decode(table, code);
        return *v ? CvtOk : CvtUntranslatable;
    };
    DecodeLoop<0x80>(src, srcEnd, dst, dstEnd, read);
}

size_t ShiftJisToUtf8::UntranslatableLength(const char *at, const char *end) const {
    if (at >= end) return 0;
    unsigned c = static_cast<unsigned char>(*at);
    // Example: 81 7F counts as one bad byte, since 0x7F is not a trail byte, while 81 40 counts as
    // two.
    if (c < 0x80 || IsSingle(c) || end - at < 2) return 1;
    return IsTrail(static_cast<unsigned char>(at[1])) ? 2 : 1;
}

std::unique_ptr<CharsetConverter> Utf8ToShiftJis::Clone() const { return std::make_unique<Utf8ToShiftJis>(); }
std::unique_ptr<CharsetConverter> Utf8ToShiftJis::Reverse() const { return std::make_unique<ShiftJisToUtf8>(); }

void Utf8ToShiftJis::Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) {
    const CjkTable table = kUnicodeToShiftJis;
    auto write = [&](uint32_t v, unsigned char *&d, unsigned char *dend) -> int32_t {
        uint32_t code = Encode(table, v);
        // A zero from Encode means no code; otherwise PutCode writes the code.
        return code ? PutCode(code, d, dend) : CvtUntranslatable;
    };
    EncodeLoop<0x80>(src, srcEnd, dst, dstEnd, write);
}

}  // namespace clientlib
