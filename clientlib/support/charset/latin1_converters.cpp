/*
 * Converts between ISO 8859-1 and UTF-8 one character at a time. It stops at the first character
 * it cannot handle and leaves src and dst just past the last complete character. Each Convert sets
 * error_ to CvtPartial when the output has no room or the input ends inside a sequence. It sets
 * CvtUntranslatable for UTF-8 outside U+0000-U+00FF. Every character written goes to CountChar and
 * clears atStart_. Utf8ToLatin1 drops a leading byte order mark only while atStart_ is set, so a
 * later mark is untranslatable like any other character above U+00FF.
 */
#include "clientlib/support/charset/latin1_converters.h"

#include "clientlib/support/charset/utf8_codec.h"
#include "clientlib/support/charset/utf8_reading.h"

namespace clientlib {

std::unique_ptr<CharsetConverter> Latin1ToUtf8::Clone() const { return std::make_unique<Latin1ToUtf8>(); }
std::unique_ptr<CharsetConverter> Latin1ToUtf8::Reverse() const { return std::make_unique<Utf8ToLatin1>(); }

void Latin1ToUtf8::Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
    const unsigned char *se = reinterpret_cast<const unsigned char *>(srcEnd);
    unsigned char *d = reinterpret_cast<unsigned char *>(dst);
    unsigned char *de = reinterpret_cast<unsigned char *>(dstEnd);
    while (s < se) {
        unsigned c = *s;
        if (c < 0x80) {
            if (d >= de) {
                error_ = CvtPartial;
                break;
            }
            *d++ = static_cast<unsigned char>(c);
        } else {
            // A byte of 0x80 and above needs two output bytes, and both are checked for room
            // before writing, so a character is never split across calls.
            if (de - d < 2) {
                error_ = CvtPartial;
                break;
            }
            // Example: 0xE9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
            d[0] = static_cast<unsigned char>(0xC0 | c >> 6);
            d[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            d += 2;
        }
        ++s;
        CountChar(c);
        atStart_ = false;
    }
    src = reinterpret_cast<const char *>(s);
    dst = reinterpret_cast<char *>(d);
}

std::unique_ptr<CharsetConverter> Utf8ToLatin1::Clone() const { return std::make_unique<Utf8ToLatin1>(); }
std::unique_ptr<CharsetConverter> Utf8ToLatin1::Reverse() const { return std::make_unique<Latin1ToUtf8>(); }

void Utf8ToLatin1::Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) {
    // A Partial result means the input so far is only a prefix of the mark, so nothing is consumed
    // and the caller must supply more bytes before anything is written.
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
        // The output check comes first, so a full buffer reports CvtPartial even when the next
        // input character would be untranslatable.
        if (d >= dstEnd) {
            error_ = CvtPartial;
            break;
        }
        unsigned c = *s;
        if (c < 0x80) {
            *d++ = static_cast<char>(c);
            ++s;
        } else if (c == 0xC2 || c == 0xC3) {
            if (se - s < 2) {
                error_ = CvtPartial;
                break;
            }
            unsigned b = s[1];
            if ((b & 0xC0) != 0x80) {
                error_ = CvtUntranslatable;
                break;
            }
            // Example: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
            c = (c & 0x03) << 6 | (b & 0x3F);
            *d++ = static_cast<char>(c);
            s += 2;
        } else {
            // Any other lead: untranslatable, but a sequence cut by the end of the input is
            // still incomplete rather than wrong.
            uint32_t v;
            size_t n;
            error_ = DecodeUtf8(s, se, &v, &n) == Utf8Status::Incomplete ? CvtPartial : CvtUntranslatable;
            break;
        }
        CountChar(c);
        atStart_ = false;
    }
    src = reinterpret_cast<const char *>(s);
    dst = d;
}

}  // namespace clientlib
