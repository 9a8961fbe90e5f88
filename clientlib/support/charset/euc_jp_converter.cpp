/*
 * Converts between EUC-JP and UTF-8 through one key per character. Two-byte codes keep their own
 * bytes as the key, 0x8E codes use the second byte, and 0x8F codes use the two bytes after 0x8F
 * minus 0x8080. That puts 0x8F keys in 0x2121-0x7E7E, apart from the other two. Decode and Encode
 * try the tables first and then work out the user-defined rows 0xF5-0xFE of both planes
 * arithmetically. The encoder's write lambda picks the byte form from the key's range.
 * EucJpKeyText turns keys back into the byte form shown by the dump methods.
 */
#include "clientlib/support/charset/euc_jp_converter.h"

#include <cstdio>

#include "clientlib/support/charset/cjk_tables.h"

namespace clientlib {

namespace {

inline bool IsGraphic(unsigned b) { return b >= 0xA1 && b <= 0xFE; }

// User-defined rows 0xF5-0xFE: 94 codes a row, U+E000 on in the two-byte plane and
// U+E3AC on after 0x8F.
constexpr uint32_t kUserRows = 10 * 94;

// The character of a key (0x8F plane: `plane8f` set, key = bytes - 0x8080); 0 for none.
inline uint32_t Decode(const CjkTable &table, uint32_t key, bool plane8f) {
    // A table entry wins over the user-defined formula.
    uint32_t v = table.Find(key);
    if (v) return v;
    // A 0x8F key is turned back into its bytes so one row test serves both planes.
    uint32_t form = plane8f ? key + 0x8080 : key;
    unsigned first = form >> 8, second = form & 0xFF;
    // For example F5 A1 gives U+E000, F6 A3 gives U+E000 + 94 + 2 = U+E060, and 8F F5 A1 gives
    // U+E000 + 940 = U+E3AC.
    if (first >= 0xF5 && first <= 0xFE && IsGraphic(second))
        return 0xE000 + (first - 0xF5) * 94 + (second - 0xA1) + (plane8f ? kUserRows : 0);
    return 0;
}

// The key of a character; 0 for none.
inline uint32_t Encode(const CjkTable &table, uint32_t value) {
    uint32_t key = table.Find(value);
    if (key) return key;
    // The reverse of the user-defined formula in Decode: two planes of 940 characters each from
    // U+E000.
    if (value >= 0xE000 && value < 0xE000 + 2 * kUserRows) {
        uint32_t f = value - 0xE000;
        bool plane8f = f >= kUserRows;
        if (plane8f) f -= kUserRows;
        // Row f / 94 and column f % 94: U+E060 gives f = 96 and code 0xF5A1 + 256 + 2 = 0xF6A3,
        // while U+E3AC gives f = 0 in the 0x8F plane and key 0xF5A1 - 0x8080 = 0x7521.
        uint32_t code = 0xF5A1 + 256 * (f / 94) + f % 94;
        key = plane8f ? code - 0x8080 : code;
        // Rows 0xF9-0xFC of the two-byte plane hold the NEC-selected IBM extensions: their
        // user-defined characters have no code (writing one would read back as a kanji).
        return kEucJpToUnicode.Find(key) ? 0 : key;
    }
    return 0;
}

}  // namespace

std::string EucJpKeyText(uint32_t key) {
    char text[16];
    // Keys below 0x80 are single bytes and keys above 0x7E7E are two-byte codes. Keys 0x80-0xFF
    // belong to the 0x8E plane, and the rest are 0x8F keys, where XOR 0x8080 restores the bytes:
    // 0x7521 prints as "8ff5a1".
    if (key < 0x80 || key > 0x7E7E)
        std::snprintf(text, sizeof text, "%6x", key);
    else if (key <= 0xFF)
        std::snprintf(text, sizeof text, "  8e%2x", key);
    else
        std::snprintf(text, sizeof text, "8f%4x", key ^ 0x8080);
    return text;
}

std::unique_ptr<CharsetConverter> EucJpToUtf8::Clone() const { return std::make_unique<EucJpToUtf8>(); }
std::unique_ptr<CharsetConverter> EucJpToUtf8::Reverse() const { return std::make_unique<Utf8ToEucJp>(); }

void EucJpToUtf8::Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) {
    const CjkTable table = kEucJpToUnicode;  // a local copy stays in registers
    auto read = [&](const unsigned char *s, const unsigned char *end, uint32_t *v, size_t *n) -> int32_t {
        unsigned c = *s;
        // Every sequence this lambda reads is at least two bytes long, so one byte left at the end
        // is partial.
        if (end - s < 2) return CvtPartial;
        uint32_t key;
        *n = 2;
        bool plane8f = false;
        if (c == 0x8E) {
            key = s[1];
            // The key is the byte after 0x8E, accepted only from 0xA0 to 0xFF.
            if (key < 0xA0) return CvtUntranslatable;
        } else if (c == 0x8F) {
            // The second byte is checked before the third is needed, so 0x8F followed by a bad
            // byte fails at once instead of waiting for more input.
            if (!IsGraphic(s[1])) return CvtUntranslatable;
            if (end - s < 3) return CvtPartial;
            if (!IsGraphic(s[2])) return CvtUntranslatable;
            // For example 8F B0 A1 gives key 0xB0A1 - 0x8080 = 0x3021.
            key = (static_cast<uint32_t>(s[1]) << 8 | s[2]) - 0x8080;
            *n = 3;
            plane8f = true;
        } else {
            key = c << 8 | s[1];
        }
        *v = Decode(table, key, plane8f);
        return *v ? CvtOk : CvtUntranslatable;
    };
    DecodeLoop<0x7F>(src, srcEnd, dst, dstEnd, read);
}

size_t EucJpToUtf8::UntranslatableLength(const char *at, const char *end) const {
    if (at >= end) return 0;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(at);
    ptrdiff_t left = end - at;
    unsigned c = s[0];
    // A byte up to 0x7E, or a last byte, counts as one.
    if (c <= 0x7E || left < 2) return 1;
    if (c == 0x8E) return s[1] >= 0xA0 ? 2 : 1;
    // An 0x8F sequence counts as three bytes only when both following bytes are present and
    // graphic.
    if (c == 0x8F) return left >= 3 && IsGraphic(s[1]) && IsGraphic(s[2]) ? 3 : 1;
    return IsGraphic(s[1]) ? 2 : 1;
}

void EucJpToUtf8::DumpMapping(uint32_t code, uint32_t mapped) const {
    std::printf("%s -> U+%04x\n", EucJpKeyText(code).c_str(), mapped);
}

void EucJpToUtf8::DumpRoundTrip(uint32_t code, uint32_t mapped, int64_t back) const {
    if (back < 0)
        std::printf("%s -> U+%04x -> unknown\n", EucJpKeyText(code).c_str(), mapped);
    else
        std::printf("%s -> U+%04x -> %s\n", EucJpKeyText(code).c_str(), mapped,
                    EucJpKeyText(static_cast<uint32_t>(back)).c_str());
}

std::unique_ptr<CharsetConverter> Utf8ToEucJp::Clone() const { return std::make_unique<Utf8ToEucJp>(); }
std::unique_ptr<CharsetConverter> Utf8ToEucJp::Reverse() const { return std::make_unique<EucJpToUtf8>(); }

void Utf8ToEucJp::Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) {
    const CjkTable table = kUnicodeToEucJp;
    // Bytes below 0x7F are their own code (0x21-0x7E through the table, which maps them to
    // themselves); 0x7F has no code.
    auto write = [&](uint32_t v, unsigned char *&d, unsigned char *dend) -> int32_t {
        uint32_t key = Encode(table, v);
        if (!key) return CvtUntranslatable;
        // Keys 0xA0-0xFF go after 0x8E (0xA0 and 0xFD-0xFF too, so that they come back).
        size_t need = key < 0xA0 ? 1 : key <= 0xFF ? 2 : key < 0xA100 ? 3 : 2;
        // Nothing is written when the whole sequence does not fit.
        if (dend - d < static_cast<ptrdiff_t>(need)) return CvtPartial;
        if (key < 0xA0) {
            d[0] = static_cast<unsigned char>(key);
        } else if (key <= 0xFF) {
            d[0] = 0x8E;
            d[1] = static_cast<unsigned char>(key);
        } else if (key < 0xA100) {
            d[0] = 0x8F;
            // Adding 0x8080 restores the bytes: key 0x3021 is written as 8F B0 A1.
            d[1] = static_cast<unsigned char>((key + 0x8080) >> 8);
            d[2] = static_cast<unsigned char>(key + 0x80);
        } else {
            d[0] = static_cast<unsigned char>(key >> 8);
            d[1] = static_cast<unsigned char>(key);
        }
        d += need;
        return CvtOk;
    };
    EncodeLoop<0x7F>(src, srcEnd, dst, dstEnd, write);
}

void Utf8ToEucJp::DumpMapping(uint32_t code, uint32_t mapped) const {
    std::printf("U+%04x -> %s\n", code, EucJpKeyText(mapped).c_str());
}

void Utf8ToEucJp::DumpRoundTrip(uint32_t code, uint32_t mapped, int64_t back) const {
    if (back < 0)
        std::printf("U+%04x -> %s -> unknown\n", code, EucJpKeyText(mapped).c_str());
    else
        std::printf("U+%04x -> %s -> U+%04x\n", code, EucJpKeyText(mapped).c_str(), static_cast<uint32_t>(back));
}

}  // namespace clientlib
