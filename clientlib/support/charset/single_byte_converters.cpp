/*
 * Converts between UTF-8 and an 8-bit code page described by a SingleByteTable. The table gives a
 * byte-to-character array from table.start, pairs sorted by character, and the page lookup used
 * for encoding. Both converters keep a reference to the table, and Clone and Reverse pass that
 * same reference on, so the table must outlive every converter made from it. Convert stops at the
 * first problem, sets error_ and leaves src and dst after the last complete character.
 */
#include "clientlib/support/charset/single_byte_converters.h"

#include "clientlib/support/charset/utf8_codec.h"
#include "clientlib/support/charset/utf8_reading.h"

namespace clientlib {

const SingleByteTable *SingleByteTableFor(int charset) {
    // Linear search over the built-in tables; nullptr when none has this charset.
    for (int i = 0; i < kSingleByteTableCount; ++i)
        if (kSingleByteTables[i].charset == charset) return &kSingleByteTables[i];
    return nullptr;
}

int SingleByteLookup(const SingleByteTable &table, uint32_t unicode) {
    // Binary search over pairs, which must be in ascending Unicode order; gives the byte, or -1
    // when the character is absent.
    int lo = 0, hi = table.count;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        uint32_t u = table.pairs[mid].unicode;
        if (u == unicode) return table.pairs[mid].byte;
        if (u < unicode)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

std::unique_ptr<CharsetConverter> SingleByteToUtf8::Clone() const { return std::make_unique<SingleByteToUtf8>(table_); }
std::unique_ptr<CharsetConverter> SingleByteToUtf8::Reverse() const {
    return std::make_unique<Utf8ToSingleByte>(table_);
}

void SingleByteToUtf8::Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
    const unsigned char *se = reinterpret_cast<const unsigned char *>(srcEnd);
    char *d = dst;
    while (s < se) {
        unsigned c = *s;
        uint32_t v = c;
        if (c >= 0x80) {
            // A byte below table_.start is untranslatable; otherwise the array entry replaces v,
            // with 0xFFFD marking a byte without a character.
            if (c < table_.start || (v = table_.bytes[c - table_.start]) == 0xFFFD) {
                error_ = CvtUntranslatable;
                break;
            }
        }
        size_t n = Utf8Length(v);
        // The room check follows the lookup, so an untranslatable byte is reported even when the
        // output is full.
        if (static_cast<size_t>(dstEnd - d) < n) {
            error_ = CvtPartial;
            break;
        }
        d += EncodeUtf8(v, d);
        ++s;
        CountChar(v);
        atStart_ = false;
    }
    src = reinterpret_cast<const char *>(s);
    dst = d;
}

std::unique_ptr<CharsetConverter> Utf8ToSingleByte::Clone() const { return std::make_unique<Utf8ToSingleByte>(table_); }
std::unique_ptr<CharsetConverter> Utf8ToSingleByte::Reverse() const {
    return std::make_unique<SingleByteToUtf8>(table_);
}

void Utf8ToSingleByte::Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) {
    if (atStart_ && src < srcEnd) {
        utf8_reading::BomCheck bom = utf8_reading::SkipBom(src, srcEnd);
        if (bom == utf8_reading::BomCheck::Partial) {
            error_ = CvtPartial;
            return;
        }
        if (bom == utf8_reading::BomCheck::Dropped) atStart_ = false;
    }
    const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
    const unsigned char *se = reinterpret_cast<const unsigned char *>(srcEnd);
    char *d = dst;
    while (s < se) {
        if (d >= dstEnd) {
            error_ = CvtPartial;
            break;
        }
        unsigned c = *s;
        if (c < 0x80) {
            *d++ = static_cast<char>(c);
            ++s;
            CountChar(c);
            continue;
        }
        uint32_t v;
        size_t n;
        // A two-byte sequence, lead C2-DF plus a continuation byte, is decoded inline; anything
        // else, including a cut-off sequence, goes through the strict DecodeUtf8.
        if (c >= 0xC2 && c <= 0xDF && se - s >= 2 && (s[1] & 0xC0) == 0x80) {
            v = (c & 0x1F) << 6 | (s[1] & 0x3F);
            n = 2;
        } else {
            Utf8Status st = DecodeUtf8(s, se, &v, &n);
            if (st != Utf8Status::Ok) {
                error_ = st == Utf8Status::Incomplete ? CvtPartial : CvtUntranslatable;
                break;
            }
        }
        // Characters beyond U+FFFF get 0 without a lookup; 0 means the code page has no byte for
        // the character.
        unsigned b = v <= 0xFFFF ? SingleBytePageLookup(table_, v) : 0;
        if (b == 0) {
            error_ = CvtUntranslatable;
            break;
        }
        *d++ = static_cast<char>(b);
        s += n;
        CountChar(v);
    }
    // ASCII takes the continue path without touching atStart_, so it is cleared here once anything
    // was consumed; with nothing consumed, the next call checks again for a byte order mark.
    if (reinterpret_cast<const char *>(s) != src) atStart_ = false;
    src = reinterpret_cast<const char *>(s);
    dst = d;
}

}  // namespace clientlib
