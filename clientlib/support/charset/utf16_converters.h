// Converters between UTF-8 and UTF-16 in either byte order, with or without a byte order
// mark. The decoder honours a BOM at the start of a text (FEFF is dropped; a byte-swapped
// one flips the current byte order and is dropped); the encoder writes one at the start
// when its BOM flag is set. Lone surrogates and the noncharacters U+FDD0-U+FDEF are
// untranslatable when decoding.
#pragma once

#include "clientlib/support/charset/charset_converter.h"

namespace clientlib {

// Byte orders: 1 little-endian, 0 big-endian; -1 at construction means the machine's own.
int MachineByteOrder();

class Utf16ToUtf8 : public CharsetConverter {
public:
    Utf16ToUtf8(CharsetId charset, int byteOrder, bool bom);
    std::unique_ptr<CharsetConverter> Clone() const override;
    std::unique_ptr<CharsetConverter> Reverse() const override;
    void Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) override;
    void ResetState() override;
    // One 16-bit unit.
    size_t UntranslatableLength(const char *at, const char *end) const override;

    int ByteOrder() const { return order_; }

private:
    int configured_;
    bool bom_;
};

class Utf8ToUtf16 : public CharsetConverter {
public:
    Utf8ToUtf16(CharsetId charset, int byteOrder, bool bom);
    std::unique_ptr<CharsetConverter> Clone() const override;
    std::unique_ptr<CharsetConverter> Reverse() const override;
    void Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) override;
    void ResetState() override;
    // "?" as one 16-bit unit in the current byte order.
    size_t WriteQuestionMark(char *dst, char *dstEnd) override;

private:
    int configured_;
    bool bom_;
};

}  // namespace clientlib
