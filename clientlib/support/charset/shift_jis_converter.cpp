#include "clientlib/support/charset/shift_jis_converter.h"

#include <cstdio>

#include "clientlib/support/charset/cjk_codec_util.h"

namespace clientlib {

namespace {

// Bytes of 0x80 and above that stand for a character on their own.
inline bool IsSingle(unsigned c) { return (c >= 0xA0 && c <= 0xDF) || c >= 0xFD; }

inline bool IsTrail(unsigned t) { return t >= 0x40 && t <= 0xFC && t != 0x7F; }

// The character of a code (one byte, or lead * 256 + trail, at least 0x21); 0 for none.
inline uint32_t Decode(const CjkTable &table, uint32_t code) {
    uint32_t v = table.Find(code);
    if (v) return v;
    unsigned lead = code >> 8, trail = code & 0xFF;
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
    cjk::Position pos(line_, column_);
    const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
    const unsigned char *end = reinterpret_cast<const unsigned char *>(srcEnd);
    char *d = dst;
    while (s < end) {
        unsigned c = *s;
        if (c < 0x80) {
            if (d >= dstEnd) {
                error_ = CvtPartial;
                break;
            }
            *d++ = static_cast<char>(c);
            pos.Count(c);
            ++s;
            continue;
        }
        uint32_t code = c;
        size_t n = 1;
        if (!IsSingle(c)) {
            if (end - s < 2) {
                error_ = CvtPartial;
                break;
            }
            code = c << 8 | s[1];
            n = 2;
        }
        uint32_t v = Decode(table, code);
        if (!v) {
            error_ = CvtUntranslatable;
            break;
        }
        if (!cjk::PutUtf8(v, d, dstEnd)) {
            error_ = CvtPartial;
            break;
        }
        pos.Count(v);
        s += n;
    }
    if (reinterpret_cast<const char *>(s) != src) atStart_ = false;
    pos.Store(line_, column_);
    src = reinterpret_cast<const char *>(s);
    dst = d;
}

size_t ShiftJisToUtf8::UntranslatableLength(const char *at, const char *end) const {
    if (at >= end) return 0;
    unsigned c = static_cast<unsigned char>(*at);
    if (c < 0x80 || IsSingle(c) || end - at < 2) return 1;
    return IsTrail(static_cast<unsigned char>(at[1])) ? 2 : 1;
}

void ShiftJisToUtf8::DumpMapping(uint32_t code, uint32_t mapped) const {
    std::printf("%04x -> U+%04x\n", code, mapped);
}

void ShiftJisToUtf8::DumpRoundTrip(uint32_t code, uint32_t mapped, int64_t back) const {
    if (back < 0)
        std::printf("%04x -> U+%04x -> unknown\n", code, mapped);
    else
        std::printf("%04x -> U+%04x -> %04x\n", code, mapped, static_cast<uint32_t>(back));
}

std::unique_ptr<CharsetConverter> Utf8ToShiftJis::Clone() const { return std::make_unique<Utf8ToShiftJis>(); }
std::unique_ptr<CharsetConverter> Utf8ToShiftJis::Reverse() const { return std::make_unique<ShiftJisToUtf8>(); }

void Utf8ToShiftJis::Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) {
    const CjkTable table = kUnicodeToShiftJis;
    cjk::Position pos(line_, column_);
    bool atStart = atStart_;
    const char *s = src;
    char *d = dst;
    while (s < srcEnd) {
        unsigned c = static_cast<unsigned char>(*s);
        if (c < 0x80) {
            if (d >= dstEnd) {
                error_ = CvtPartial;
                break;
            }
            *d++ = static_cast<char>(c);
            pos.Count(c);
            ++s;
            atStart = false;
            continue;
        }
        uint32_t v;
        size_t n;
        cjk::ReadStatus status = cjk::ReadBmp(s, srcEnd, &v, &n);
        if (status != cjk::ReadStatus::Char) {
            error_ = status == cjk::ReadStatus::Truncated ? CvtPartial : CvtUntranslatable;
            break;
        }
        if (v == 0xFEFF && atStart) {
            s += n;
            atStart = false;
            continue;
        }
        uint32_t code = Encode(table, v);
        if (!code) {
            error_ = CvtUntranslatable;
            break;
        }
        if (code > 0xFF) {
            if (dstEnd - d < 2) {
                error_ = CvtPartial;
                break;
            }
            d[0] = static_cast<char>(code >> 8);
            d[1] = static_cast<char>(code);
            d += 2;
        } else {
            if (d >= dstEnd) {
                error_ = CvtPartial;
                break;
            }
            *d++ = static_cast<char>(code);
        }
        pos.Count(v);
        s += n;
        atStart = false;
    }
    pos.Store(line_, column_);
    atStart_ = atStart;
    src = s;
    dst = d;
}

size_t Utf8ToShiftJis::UntranslatableLength(const char *at, const char *end) const {
    return cjk::BadUtf8Length(at, end);
}

void Utf8ToShiftJis::DumpMapping(uint32_t code, uint32_t mapped) const {
    std::printf("U+%04x -> %04x\n", code, mapped);
}

void Utf8ToShiftJis::DumpRoundTrip(uint32_t code, uint32_t mapped, int64_t back) const {
    if (back < 0)
        std::printf("U+%04x -> %04x -> unknown\n", code, mapped);
    else
        std::printf("U+%04x -> %04x -> U+%04x\n", code, mapped, static_cast<uint32_t>(back));
}

}  // namespace clientlib
