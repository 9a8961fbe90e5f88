/*
 * Decodes and encodes the double-byte code pages 936, 949 and 950 from a per-page description. The
 * decoder builds a 256-entry lead table once and reads either one byte or a lead byte plus the
 * next byte. It looks up the resulting code in the page's toUnicode table. The encoder looks
 * characters up in fromUnicode and writes the code with PutCode. Both give their per-character
 * lambda to DecodeLoop or EncodeLoop.
 */
#include "clientlib/support/charset/double_byte_converter.h"

namespace clientlib {

namespace {

// Lead bytes: cp936 0x81-0xFE; cp949 0x81-0xFD except 0xC9; cp950 0xA1-0xC6 and
// 0xC9-0xF9 (0xC7 and 0xC8 are not leads).
const DoubleByteCodePage kCp936 = {CharsetCp936, &kCp936ToUnicode, &kUnicodeToCp936, 0x81, 0xFE, 1, 0};
// kCp936 uses notLeadFirst 1 and notLeadLast 0, an empty range, so every byte 0x81-0xFE is a lead.
// Code page 949 sets both bounds to 0xC9 to drop one byte.
const DoubleByteCodePage kCp949 = {CharsetCp949, &kCp949ToUnicode, &kUnicodeToCp949, 0x81, 0xFD, 0xC9, 0xC9};
// Bytes 0xC7-0xC8 fall inside 0xA1-0xF9 but are excluded.
const DoubleByteCodePage kCp950 = {CharsetCp950, &kCp950ToUnicode, &kUnicodeToCp950, 0xA1, 0xF9, 0xC7, 0xC8};

// Trail range 0x40-0xFE without 0x7F; only UntranslatableLength uses it.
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
    : CjkDecoder(page.charset, CharsetUtf8), page_(page) {
    // For example, for code page 949 the byte 0xC9 lies in 0x81-0xFD but also in the excluded
    // 0xC9-0xC9, so it is not a lead.
    for (unsigned b = 0; b < 256; ++b)
        isLead_[b] = b >= page.leadFirst && b <= page.leadLast && !(b >= page.notLeadFirst && b <= page.notLeadLast);
}

std::unique_ptr<CharsetConverter> DoubleByteToUtf8::Clone() const { return std::make_unique<DoubleByteToUtf8>(page_); }
std::unique_ptr<CharsetConverter> DoubleByteToUtf8::Reverse() const {
    return std::make_unique<Utf8ToDoubleByte>(page_);
}

void DoubleByteToUtf8::Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) {
    const CjkTable table = *page_.toUnicode;  // a local copy stays in registers
    auto read = [&](const unsigned char *s, const unsigned char *end, uint32_t *v, size_t *n) -> int32_t {
        unsigned c = *s;
        uint32_t code = c;
        *n = 1;
        if (isLead_[c]) {
            // A lead byte that ends the input is partial, so the caller carries it into the next
            // block.
            if (end - s < 2) return CvtPartial;
            // Lead 0xB0 and next byte 0xA1 give code 0xB0A1; the second byte is not range-checked,
            // so a pair without a table entry fails at the lookup.
            code = c << 8 | s[1];
            *n = 2;
        }
        *v = table.Find(code);
        // A lookup result of 0 means no character.
        return *v ? CvtOk : CvtUntranslatable;
    };
    DecodeLoop<0x80>(src, srcEnd, dst, dstEnd, read);
}

size_t DoubleByteToUtf8::UntranslatableLength(const char *at, const char *end) const {
    if (at >= end) return 0;
    unsigned char c = static_cast<unsigned char>(*at);
    // A lead byte at the very end, or a byte that is not a lead, is one bad byte.
    if (!isLead_[c] || end - at < 2) return 1;
    return IsTrail(static_cast<unsigned char>(at[1])) ? 2 : 1;
}

Utf8ToDoubleByte::Utf8ToDoubleByte(const DoubleByteCodePage &page)
    : CjkEncoder(CharsetUtf8, page.charset), page_(page) {}

std::unique_ptr<CharsetConverter> Utf8ToDoubleByte::Clone() const { return std::make_unique<Utf8ToDoubleByte>(page_); }
std::unique_ptr<CharsetConverter> Utf8ToDoubleByte::Reverse() const {
    return std::make_unique<DoubleByteToUtf8>(page_);
}

void Utf8ToDoubleByte::Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) {
    const CjkTable table = *page_.fromUnicode;
    auto write = [&](uint32_t v, unsigned char *&d, unsigned char *dend) -> int32_t {
        uint32_t code = table.Find(v);
        // Find returns 0 for a character with no code.
        return code ? PutCode(code, d, dend) : CvtUntranslatable;
    };
    EncodeLoop<0x80>(src, srcEnd, dst, dstEnd, write);
}

}  // namespace clientlib
