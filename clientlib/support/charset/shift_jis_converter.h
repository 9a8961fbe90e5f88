// Converters between UTF-8 and Shift-JIS as Windows code page 932 defines it, including
// the single bytes 0xA0 and 0xFD-0xFF (U+F8F0-U+F8F3), the best-fit entries of its
// reverse table, and the user-defined area (leads 0xF0-0xF9) mapped to U+E000-U+E757.
#pragma once

#include <memory>

#include "clientlib/support/charset/cjk_converter_base.h"
#include "clientlib/support/charset/cjk_tables.h"

namespace clientlib {

class ShiftJisToUtf8 : public CjkDecoder {
public:
    ShiftJisToUtf8() : CjkDecoder(CharsetShiftJis, CharsetUtf8) {}

    std::unique_ptr<CharsetConverter> Clone() const override;
    std::unique_ptr<CharsetConverter> Reverse() const override;
    // A byte of 0x80 or above outside 0xA0-0xDF and 0xFD-0xFF is a lead byte and takes the
    // next one. Codes in neither the table nor the user-defined area are untranslatable.
    void Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) override;
    // A lead byte with a byte of the trail range (0x40-0x7E, 0x80-0xFC) counts as one bad
    // character; a lead byte followed by anything else is bad on its own.
    size_t UntranslatableLength(const char *at, const char *end) const override;
};

class Utf8ToShiftJis : public CjkEncoder {
public:
    Utf8ToShiftJis() : CjkEncoder(CharsetUtf8, CharsetShiftJis) {}

    std::unique_ptr<CharsetConverter> Clone() const override;
    std::unique_ptr<CharsetConverter> Reverse() const override;
    // Ill-formed UTF-8 and characters beyond U+FFFF are untranslatable.
    void Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) override;
};

}  // namespace clientlib
