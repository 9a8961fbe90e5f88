// Converters between UTF-8 and the double-byte Windows code pages 936 (simplified
// Chinese), 949 (Korean) and 950 (traditional Chinese): one class per direction, each
// made with the description of its code page (table and lead bytes).
#pragma once

#include <memory>

#include "clientlib/support/charset/cjk_converter_base.h"
#include "clientlib/support/charset/cjk_tables.h"

namespace clientlib {

// What sets one double-byte code page apart.
struct DoubleByteCodePage {
    CharsetId charset;
    const CjkTable *toUnicode;    // codes above 0x7F (one byte, or lead * 256 + trail)
    const CjkTable *fromUnicode;  // characters above U+007F
    uint8_t leadFirst, leadLast;  // lead bytes: leadFirst..leadLast except `notLead` ones
    uint8_t notLeadFirst, notLeadLast;
};

// The description for CharsetCp936, CharsetCp949 or CharsetCp950; nullptr otherwise.
const DoubleByteCodePage *DoubleByteCodePageFor(CharsetId charset);

class DoubleByteToUtf8 : public CjkDecoder {
public:
    explicit DoubleByteToUtf8(const DoubleByteCodePage &page);

    std::unique_ptr<CharsetConverter> Clone() const override;
    std::unique_ptr<CharsetConverter> Reverse() const override;
    // A lead byte takes the next byte; every code above 0x7F without a character (a
    // single byte that is not a lead, or a pair) is untranslatable.
    void Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) override;
    // A lead byte with a byte of the trail range (0x40-0x7E, 0x80-0xFE) counts as one bad
    // character; a lead byte followed by anything else is bad on its own.
    size_t UntranslatableLength(const char *at, const char *end) const override;

    bool IsLeadByte(unsigned char byte) const { return isLead_[byte]; }

private:
    const DoubleByteCodePage &page_;
    bool isLead_[256];
};

class Utf8ToDoubleByte : public CjkEncoder {
public:
    explicit Utf8ToDoubleByte(const DoubleByteCodePage &page);

    std::unique_ptr<CharsetConverter> Clone() const override;
    std::unique_ptr<CharsetConverter> Reverse() const override;
    // Ill-formed UTF-8, characters beyond U+FFFF and characters without a code are
    // untranslatable.
    void Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) override;

private:
    const DoubleByteCodePage &page_;
};

}  // namespace clientlib
