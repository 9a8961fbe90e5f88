// Utf8Variant: converts between UTF-8 and a variant of it ("utf8", "utf8-bom",
// "utf8unchecked-bom"). The bytes are copied; what differs is the byte order mark, which
// is dropped from the input at the start of a text and written at the start when the BOM
// flag is set and the direction is from UTF-8, and, reading a checked variant into UTF-8,
// the check that the input is well-formed (Utf8Validator): copying stops before an
// ill-formed sequence (CvtUntranslatable) or before a sequence cut by the end of the piece
// (CvtPartial). Only the checked part counts lines; columns are not counted.
#pragma once

#include "clientlib/support/charset/charset_converter.h"
#include "clientlib/support/charset/utf8_validator.h"

namespace clientlib {

class Utf8Variant : public CharsetConverter {
public:
    enum Flags {
        kBom = 1,    // write a BOM (direction +1)
        kCheck = 2,  // check the input (direction -1)
    };
    // direction +1: from UTF-8 to `variant`; -1: from `variant` to UTF-8.
    Utf8Variant(CharsetId variant, int direction, int flags);
    std::unique_ptr<CharsetConverter> Clone() const override;
    std::unique_ptr<CharsetConverter> Reverse() const override;
    void Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) override;

    int Direction() const { return direction_; }
    int Flags() const { return flags_; }

private:
    CharsetId variant_;
    int direction_;
    int flags_;
    Utf8Validator validator_;
};

}  // namespace clientlib
