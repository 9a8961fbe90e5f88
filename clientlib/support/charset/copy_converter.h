// CopyConverter: "utf8unchecked" in either direction. Copies as many bytes as fit; never
// fails, checks nothing and counts nothing.
#pragma once

#include "clientlib/support/charset/charset_converter.h"

namespace clientlib {

class CopyConverter : public CharsetConverter {
public:
    CopyConverter(CharsetId from, CharsetId to) : CharsetConverter(from, to) {}
    std::unique_ptr<CharsetConverter> Clone() const override { return std::make_unique<CopyConverter>(from_, to_); }
    std::unique_ptr<CharsetConverter> Reverse() const override { return std::make_unique<CopyConverter>(to_, from_); }
    void Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) override;
};

}  // namespace clientlib
