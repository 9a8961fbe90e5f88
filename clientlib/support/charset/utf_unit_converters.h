// Converters between UTF-8 and a Unicode form of fixed-size code units (UTF-16 with 2-byte
// units, UTF-32 with 4-byte units) in either byte order, with or without a byte order mark.
// Both forms share the byte order and BOM handling and the shape of their loops; what a
// unit may hold (surrogate pairs, the range of values) is the form's own. The names the
// rest of the library uses are in utf16_converters.h and utf32_converters.h.
//
// The decoder honours a BOM at the start of a text (FEFF is dropped; a byte-swapped one
// flips the current byte order and is dropped); the encoder writes one at the start when
// its BOM flag is set.
#pragma once

#include "clientlib/support/charset/charset_converter.h"

namespace clientlib {

// Byte orders: 1 little-endian, 0 big-endian; -1 at construction means the machine's own.
int MachineByteOrder();

// kUnitBytes is 2 (UTF-16) or 4 (UTF-32).
template <int kUnitBytes>
class UnitsToUtf8 : public CharsetConverter {
public:
    UnitsToUtf8(CharsetId charset, int byteOrder, bool bom);
    std::unique_ptr<CharsetConverter> Clone() const override;
    std::unique_ptr<CharsetConverter> Reverse() const override;
    void Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) override;
    void ResetState() override;
    // One code unit.
    size_t UntranslatableLength(const char *at, const char *end) const override;

    int ByteOrder() const { return order_; }

private:
    int configured_;
    bool bom_;
};

template <int kUnitBytes>
class Utf8ToUnits : public CharsetConverter {
public:
    Utf8ToUnits(CharsetId charset, int byteOrder, bool bom);
    std::unique_ptr<CharsetConverter> Clone() const override;
    std::unique_ptr<CharsetConverter> Reverse() const override;
    void Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) override;
    void ResetState() override;
    // "?" as one code unit in the current byte order.
    size_t WriteQuestionMark(char *dst, char *dstEnd) override;

private:
    int configured_;
    bool bom_;
};

// Defined for both widths in utf_unit_converters.cpp.
extern template class UnitsToUtf8<2>;
extern template class UnitsToUtf8<4>;
extern template class Utf8ToUnits<2>;
extern template class Utf8ToUnits<4>;

}  // namespace clientlib
