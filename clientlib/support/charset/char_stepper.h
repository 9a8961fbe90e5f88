// Walks text of one character set a character at a time, by lead byte alone (no table):
// the whole-text operations use it to step over a character they cannot convert.
#pragma once

#include "clientlib/support/charset/charset_id.h"

namespace clientlib {

class CharStepper {
public:
    // `end` bounds every step; nullptr means the text is NUL-terminated. A multi-byte step
    // stops early at a NUL byte (the position is left on the NUL) and never passes `end`.
    CharStepper(CharsetId charset, const char *position, const char *end = nullptr)
        : charset_(charset), pos_(position), end_(end) {}

    // Advances over one character: utf8 by its lead byte (C0-DF 2, E0-EF 3, F0-F7 4,
    // F8-FB 5, FC-FD 6), shiftjis (81-9F, E0-EF: 2), eucjp (8E, A1-FE: 2; 8F: 3), cp949
    // (81-FD but C9: 2), cp936 and cp950 (81-FE: 2); every other set one byte. At `end`
    // nothing moves.
    void Step();

    // Bytes the next Step() would advance.
    int NextLength() const;

    const char *Position() const { return pos_; }

private:
    CharsetId charset_;
    const char *pos_;
    const char *end_;
};

}  // namespace clientlib
