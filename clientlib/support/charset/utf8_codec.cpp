#include "clientlib/support/charset/utf8_codec.h"

namespace clientlib::utf8_detail {

namespace {

constexpr LeadInfo Info(unsigned c) {
    if (c < 0x80) return {0, 0, 0};
    if (c < 0xC2) return {0xFF, 0, 0};  // continuation bytes; C0 and C1 only start overlong forms
    if (c < 0xE0) return {1, 0x80, 0xBF};
    if (c == 0xE0) return {2, 0xA0, 0xBF};  // below A0: overlong
    if (c == 0xED) return {2, 0x80, 0x9F};  // A0 and above: surrogates
    if (c < 0xF0) return {2, 0x80, 0xBF};
    if (c == 0xF0) return {3, 0x90, 0xBF};  // below 90: overlong
    if (c < 0xF4) return {3, 0x80, 0xBF};
    if (c == 0xF4) return {3, 0x80, 0x8F};  // 90 and above: beyond U+10FFFF
    return {0xFF, 0, 0};
}

}  // namespace

const LeadInfo kLeadInfo[256] = {
#define R16(b) Info(b), Info(b + 1), Info(b + 2), Info(b + 3), Info(b + 4), Info(b + 5), Info(b + 6), Info(b + 7), \
               Info(b + 8), Info(b + 9), Info(b + 10), Info(b + 11), Info(b + 12), Info(b + 13), Info(b + 14), Info(b + 15)
    R16(0x00), R16(0x10), R16(0x20), R16(0x30), R16(0x40), R16(0x50), R16(0x60), R16(0x70),
    R16(0x80), R16(0x90), R16(0xA0), R16(0xB0), R16(0xC0), R16(0xD0), R16(0xE0), R16(0xF0),
#undef R16
};

}  // namespace clientlib::utf8_detail
