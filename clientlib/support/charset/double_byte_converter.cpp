#include "clientlib/support/charset/double_byte_converter.h"

#include <cstdio>

#include "clientlib/support/charset/cjk_codec_util.h"

namespace clientlib {

namespace {

// Lead bytes: cp936 0x81-0xFE; cp949 0x81-0xFD except 0xC9; cp950 0xA1-0xC6 and
// 0xC9-0xF9 (0xC7 and 0xC8 are not leads).
const DoubleByteCodePage kCp936 = {CharsetCp936, &kCp936ToUnicode, &kUnicodeToCp936, 0x81, 0xFE, 1, 0};
const DoubleByteCodePage kCp949 = {CharsetCp949, &kCp949ToUnicode, &kUnicodeToCp949, 0x81, 0xFD, 0xC9, 0xC9};
const DoubleByteCodePage kCp950 = {CharsetCp950, &kCp950ToUnicode, &kUnicodeToCp950, 0xA1, 0xF9, 0xC7, 0xC8};

inline bool IsTrail(unsigned t) { return t >= 0x40 && t <= 0xFE && t != 0x7F; }

}  // namespace

const DoubleByteCodePage *DoubleByteCodePageFor(CharsetId charset) {
    switch (charset) {
    case CharsetCp936:
        return &kCp936;
    case CharsetCp949:
        return &kCp949;
    case CharsetCp950:
        return &kCp950;
    default:
        return nullptr;
    }
}

DoubleByteToUtf8::DoubleByteToUtf8(const DoubleByteCodePage &page)
    : CharsetConverter(page.charset, CharsetUtf8), page_(page) {
    for (unsigned b = 0; b < 256; ++b)
        isLead_[b] = b >= page.leadFirst && b <= page.leadLast && !(b >= page.notLeadFirst && b <= page.notLeadLast);
}

std::unique_ptr<CharsetConverter> DoubleByteToUtf8::Clone() const { return std::make_unique<DoubleByteToUtf8>(page_); }
std::unique_ptr<CharsetConverter> DoubleByteToUtf8::Reverse() const {
    return std::make_unique<Utf8ToDoubleByte>(page_);
}

void DoubleByteToUtf8::Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) {
    cjk::Position pos(line_, column_);
    const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
    const unsigned char *end = reinterpret_cast<const unsigned char *>(srcEnd);
    const CjkTable table = *page_.toUnicode;  // a local copy stays in registers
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
        if (isLead_[c]) {
            if (end - s < 2) {
                error_ = CvtPartial;
                break;
            }
            code = c << 8 | s[1];
            n = 2;
        }
        uint32_t v = table.Find(code);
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

size_t DoubleByteToUtf8::UntranslatableLength(const char *at, const char *end) const {
    if (at >= end) return 0;
    unsigned char c = static_cast<unsigned char>(*at);
    if (!isLead_[c] || end - at < 2) return 1;
    return IsTrail(static_cast<unsigned char>(at[1])) ? 2 : 1;
}

void DoubleByteToUtf8::DumpMapping(uint32_t code, uint32_t mapped) const {
    std::printf("%04x -> U+%04x\n", code, mapped);
}

void DoubleByteToUtf8::DumpRoundTrip(uint32_t code, uint32_t mapped, int64_t back) const {
    if (back < 0)
        std::printf("%04x -> U+%04x -> unknown\n", code, mapped);
    else
        std::printf("%04x -> U+%04x -> %04x\n", code, mapped, static_cast<uint32_t>(back));
}

Utf8ToDoubleByte::Utf8ToDoubleByte(const DoubleByteCodePage &page)
    : CharsetConverter(CharsetUtf8, page.charset), page_(page) {}

std::unique_ptr<CharsetConverter> Utf8ToDoubleByte::Clone() const { return std::make_unique<Utf8ToDoubleByte>(page_); }
std::unique_ptr<CharsetConverter> Utf8ToDoubleByte::Reverse() const {
    return std::make_unique<DoubleByteToUtf8>(page_);
}

void Utf8ToDoubleByte::Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) {
    cjk::Position pos(line_, column_);
    bool atStart = atStart_;
    const char *s = src;
    char *d = dst;
    const CjkTable table = *page_.fromUnicode;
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
        uint32_t code = table.Find(v);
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

size_t Utf8ToDoubleByte::UntranslatableLength(const char *at, const char *end) const {
    return cjk::BadUtf8Length(at, end);
}

void Utf8ToDoubleByte::DumpMapping(uint32_t code, uint32_t mapped) const {
    std::printf("U+%04x -> %04x\n", code, mapped);
}

void Utf8ToDoubleByte::DumpRoundTrip(uint32_t code, uint32_t mapped, int64_t back) const {
    if (back < 0)
        std::printf("U+%04x -> %04x -> unknown\n", code, mapped);
    else
        std::printf("U+%04x -> %04x -> U+%04x\n", code, mapped, static_cast<uint32_t>(back));
}

}  // namespace clientlib
