// Converters between UTF-8 and UTF-32 in either byte order, with or without a byte order
// mark; the BOM rules are those of the UTF-16 family. Surrogate values, values above
// U+10FFFF and the noncharacters U+FDD0-U+FDEF are untranslatable when decoding.
#pragma once

#include "clientlib/support/charset/charset_converter.h"

namespace clientlib {

class Utf32ToUtf8 : public CharsetConverter {
public:
    Utf32ToUtf8(CharsetId charset, int byteOrder, bool bom);
    std::unique_ptr<CharsetConverter> Clone() const override;
    std::unique_ptr<CharsetConverter> Reverse() const override;
    void Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) override;
    void ResetState() override;
    // One 32-bit unit.
    size_t UntranslatableLength(const char *at, const char *end) const override;

    int ByteOrder() const { return order_; }

private:
    int configured_;
    bool bom_;
};

class Utf8ToUtf32 : public CharsetConverter {
public:
    Utf8ToUtf32(CharsetId charset, int byteOrder, bool bom);
    std::unique_ptr<CharsetConverter> Clone() const override;
    std::unique_ptr<CharsetConverter> Reverse() const override;
    void Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) override;
    void ResetState() override;
    // "?" as one 32-bit unit in the current byte order.
    size_t WriteQuestionMark(char *dst, char *dstEnd) override;

private:
    int configured_;
    bool bom_;
};

}  // namespace clientlib
