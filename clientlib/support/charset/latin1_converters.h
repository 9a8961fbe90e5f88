// Converters between UTF-8 and ISO 8859-1, whose 256 bytes are the first 256 Unicode
// characters: every byte decodes; U+0100 and above are untranslatable when encoding.
#pragma once

#include "clientlib/support/charset/charset_converter.h"

namespace clientlib {

class Latin1ToUtf8 : public CharsetConverter {
public:
    Latin1ToUtf8() : CharsetConverter(CharsetIso8859_1, CharsetUtf8) {}
    std::unique_ptr<CharsetConverter> Clone() const override;
    std::unique_ptr<CharsetConverter> Reverse() const override;
    void Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) override;
};

// ASCII is copied; C2 xx and C3 xx (xx a continuation byte) give the byte U+0080-U+00FF;
// a leading byte order mark is dropped at the start; every other sequence, well-formed or
// not, is untranslatable.
class Utf8ToLatin1 : public CharsetConverter {
public:
    Utf8ToLatin1() : CharsetConverter(CharsetUtf8, CharsetIso8859_1) {}
    std::unique_ptr<CharsetConverter> Clone() const override;
    std::unique_ptr<CharsetConverter> Reverse() const override;
    void Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) override;
};

}  // namespace clientlib
