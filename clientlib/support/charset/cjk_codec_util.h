// Pieces shared by the Japanese, Chinese and Korean converters: reading one character of
// UTF-8 input for the encoders and writing one decoded character as UTF-8. Internal to
// the CJK converter files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "clientlib/support/charset/charset_converter.h"
#include "clientlib/support/charset/utf8_codec.h"

namespace clientlib {
namespace cjk {

// Outcome of reading one character of UTF-8 input.
enum class ReadStatus {
    Char,       // a character of the Basic Multilingual Plane: value and length set
    Bad,        // ill-formed, or outside the Basic Multilingual Plane: untranslatable
    Truncated,  // the input ends inside a sequence that is well-formed so far
};

// Reads the character at p (p < end). Only BMP characters are accepted: the CJK tables
// hold nothing beyond U+FFFF.
inline ReadStatus ReadBmp(const char *p, const char *end, uint32_t *value, size_t *length) {
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
    const unsigned char *uend = reinterpret_cast<const unsigned char *>(end);
    unsigned c = u[0];
    // The common three-byte case inline: E1-EC and EE-EF with two continuation bytes.
    if (c >= 0xE1 && c <= 0xEF && c != 0xED && uend - u >= 3 && (u[1] & 0xC0) == 0x80 && (u[2] & 0xC0) == 0x80) {
        *value = (c & 0x0F) << 12 | (u[1] & 0x3Fu) << 6 | (u[2] & 0x3Fu);
        *length = 3;
        return ReadStatus::Char;
    }
    switch (DecodeUtf8(u, uend, value, length)) {
    case Utf8Status::Ok:
        return *value > 0xFFFF ? ReadStatus::Bad : ReadStatus::Char;
    case Utf8Status::Incomplete:
        return ReadStatus::Truncated;
    case Utf8Status::Invalid:
        break;
    }
    return ReadStatus::Bad;
}

// The bytes an encoder treats as the one bad character at p: a whole well-formed sequence
// (a character it could not map), else the ill-formed part DecodeUtf8 reports.
inline size_t BadUtf8Length(const char *p, const char *end) {
    if (p >= end) return 0;
    uint32_t value;
    size_t length;
    DecodeUtf8(reinterpret_cast<const unsigned char *>(p), reinterpret_cast<const unsigned char *>(end), &value,
               &length);
    return length ? length : 1;
}

// Line and column kept in registers during a Convert call (the output bytes could alias
// the converter's own fields), stored back when the call ends.
class Position {
public:
    Position(int32_t line, int32_t column) : line_(line), column_(column) {}
    void Count(uint32_t value) {
        if (value == '\n') {
            ++line_;
            column_ = 0;
        } else {
            ++column_;
        }
    }
    void Store(int32_t &line, int32_t &column) const {
        line = line_;
        column = column_;
    }

private:
    int32_t line_, column_;
};

// Writes a BMP value as 1-3 bytes of UTF-8 when it fits before dstEnd.
inline bool PutUtf8(uint32_t v, char *&dst, char *dstEnd) {
    unsigned char *o = reinterpret_cast<unsigned char *>(dst);
    ptrdiff_t room = dstEnd - dst;
    if (v < 0x80) {
        if (room < 1) return false;
        o[0] = static_cast<unsigned char>(v);
        dst += 1;
    } else if (v < 0x800) {
        if (room < 2) return false;
        o[0] = static_cast<unsigned char>(0xC0 | v >> 6);
        o[1] = static_cast<unsigned char>(0x80 | (v & 0x3F));
        dst += 2;
    } else {
        if (room < 3) return false;
        o[0] = static_cast<unsigned char>(0xE0 | v >> 12);
        o[1] = static_cast<unsigned char>(0x80 | (v >> 6 & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (v & 0x3F));
        dst += 3;
    }
    return true;
}

}  // namespace cjk
}  // namespace clientlib
