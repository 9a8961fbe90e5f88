// Test support for the converter tests: hex byte strings and one-call conversions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "clientlib/support/charset/charset_converter.h"

namespace charset_testing {

// "C3 A9 41" -> the three bytes.
inline std::string Bytes(const char *hex) {
    std::string out;
    unsigned v = 0;
    int digits = 0;
    for (const char *p = hex;; ++p) {
        char c = *p;
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d >= 0) {
            v = v * 16 + static_cast<unsigned>(d);
            if (++digits == 2) {
                out += static_cast<char>(v);
                v = 0;
                digits = 0;
            }
        }
        if (!c) break;
    }
    return out;
}

// The bytes as "C3 A9 41".
inline std::string Hex(const std::string &bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", c);
        out += buf;
    }
    return out;
}

// The UTF-8 form of a scalar value.
std::string Utf8Of(uint32_t v);

struct Outcome {
    std::string out;
    int32_t error = 0;
    size_t consumed = 0;
};

// One Convert call on a fresh text (ResetState, ClearError) into `room` bytes.
Outcome RunOnce(clientlib::CharsetConverter &cvt, const std::string &in, size_t room = 0);

// Converts the whole input in pieces of `piece` bytes, carrying an incomplete character
// into the next piece as a caller converting a file in blocks does. Stops at the first
// untranslatable character. Output buffers are 4 * piece + 8 bytes, refilled as needed.
Outcome RunInPieces(clientlib::CharsetConverter &cvt, const std::string &in, size_t piece);

}  // namespace charset_testing
