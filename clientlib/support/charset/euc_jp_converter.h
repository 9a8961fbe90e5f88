// Converters between UTF-8 and EUC-JP: code page 932's repertoire in EUC form (JIS X 0208
// with the NEC and IBM rows), half-width katakana after 0x8E, JIS X 0212 and the IBM
// extensions it lacks after 0x8F, and the user-defined rows 0xF5-0xFE of both planes
// mapped to U+E000-U+E3AB (two-byte) and U+E3AC-U+E757 (after 0x8F). Two-byte rows
// 0xF9-0xFC carry code page 932's NEC-selected IBM extensions, so the user-defined
// characters U+E178-U+E2EF that would fall on them have no code.
#pragma once

#include <memory>
#include <string>

#include "clientlib/support/charset/cjk_converter_base.h"

namespace clientlib {

class EucJpToUtf8 : public CjkDecoder {
public:
    EucJpToUtf8() : CjkDecoder(CharsetEucJp, CharsetUtf8) {}

    std::unique_ptr<CharsetConverter> Clone() const override;
    std::unique_ptr<CharsetConverter> Reverse() const override;
    // Bytes up to 0x7E are single; 0x8E takes one byte of 0xA0-0xFF, 0x8F two of 0xA1-0xFE;
    // any other byte takes one more. A sequence that breaks those rules or has no
    // character is untranslatable.
    void Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) override;
    void DumpMapping(uint32_t code, uint32_t mapped) const override;
    void DumpRoundTrip(uint32_t code, uint32_t mapped, int64_t back) const override;
    size_t UntranslatableLength(const char *at, const char *end) const override;
};

class Utf8ToEucJp : public CjkEncoder {
public:
    Utf8ToEucJp() : CjkEncoder(CharsetUtf8, CharsetEucJp) {}

    std::unique_ptr<CharsetConverter> Clone() const override;
    std::unique_ptr<CharsetConverter> Reverse() const override;
    // Ill-formed UTF-8, characters beyond U+FFFF and U+007F are untranslatable.
    void Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) override;
    void DumpMapping(uint32_t code, uint32_t mapped) const override;
    void DumpRoundTrip(uint32_t code, uint32_t mapped, int64_t back) const override;
};

// A table key as the trace shows it: "%6x" for single bytes and two-byte codes, "  8e%2x"
// for the 0x8E plane, "8f%4x" (the bytes after 0x8F) for the 0x8F plane.
std::string EucJpKeyText(uint32_t key);

}  // namespace clientlib
