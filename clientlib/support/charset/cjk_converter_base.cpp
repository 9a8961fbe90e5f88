/*
 * Prints the trace lines of the CJK decoder and encoder bases and gives the encoder's length of
 * one untranslatable character. Decoders print the set's code first, encoders the Unicode value
 * first. The round-trip form adds the value mapped back, or "unknown" when back is negative; for
 * example, code 0x8140, mapped 0x3000 and back 0x8140 print "8140 -> U+3000 -> 8140".
 */
#include "clientlib/support/charset/cjk_converter_base.h"

#include <cstdio>

namespace clientlib {

void CjkDecoder::DumpMapping(uint32_t code, uint32_t mapped) const {
    std::printf("%04x -> U+%04x\n", code, mapped);
}

void CjkDecoder::DumpRoundTrip(uint32_t code, uint32_t mapped, int64_t back) const {
    if (back < 0)
        std::printf("%04x -> U+%04x -> unknown\n", code, mapped);
    else
        std::printf("%04x -> U+%04x -> %04x\n", code, mapped, static_cast<uint32_t>(back));
}

void CjkEncoder::DumpMapping(uint32_t code, uint32_t mapped) const {
    std::printf("U+%04x -> %04x\n", code, mapped);
}

void CjkEncoder::DumpRoundTrip(uint32_t code, uint32_t mapped, int64_t back) const {
    if (back < 0)
        std::printf("U+%04x -> %04x -> unknown\n", code, mapped);
    else
        std::printf("U+%04x -> %04x -> U+%04x\n", code, mapped, static_cast<uint32_t>(back));
}

size_t CjkEncoder::UntranslatableLength(const char *at, const char *end) const {
    return cjk::BadUtf8Length(at, end);
}

}  // namespace clientlib
