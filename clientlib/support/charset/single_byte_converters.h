// Converters between UTF-8 and the 8-bit code pages of single_byte_table.h. Bytes below
// 0x80 are ASCII; a byte below the table's start (0x80-0x9F of ISO 8859) or without a
// character is untranslatable, and so is a character the code page lacks. UTF-8 input is
// checked strictly (utf8_codec.h); characters beyond the Basic Multilingual Plane are
// untranslatable.
#pragma once

#include "clientlib/support/charset/charset_converter.h"
#include "clientlib/support/charset/single_byte_table.h"

namespace clientlib {

class SingleByteToUtf8 : public CharsetConverter {
public:
    explicit SingleByteToUtf8(const SingleByteTable &table)
        : CharsetConverter(static_cast<CharsetId>(table.charset), CharsetUtf8), table_(table) {}
    std::unique_ptr<CharsetConverter> Clone() const override;
    std::unique_ptr<CharsetConverter> Reverse() const override;
    void Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) override;

private:
    const SingleByteTable &table_;
};

class Utf8ToSingleByte : public CharsetConverter {
public:
    explicit Utf8ToSingleByte(const SingleByteTable &table)
        : CharsetConverter(CharsetUtf8, static_cast<CharsetId>(table.charset)), table_(table) {}
    std::unique_ptr<CharsetConverter> Clone() const override;
    std::unique_ptr<CharsetConverter> Reverse() const override;
    void Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) override;

private:
    const SingleByteTable &table_;
};

}  // namespace clientlib
