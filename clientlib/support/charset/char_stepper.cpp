/*
 * Computes a character's byte length from its lead byte for each character set, then clips it at a
 * NUL or at the end bound; Step advances by exactly that length.
 */
#include "clientlib/support/charset/char_stepper.h"

namespace clientlib {

int CharStepper::NextLength() const {
    // At or past the end bound the length is 0, so Step leaves the position where it is.
    if (end_ && pos_ >= end_) return 0;
    unsigned c = static_cast<unsigned char>(*pos_);
    int n = 1;
    switch (charset_) {
    case CharsetUtf8:
        n = c >= 0xC0 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF7 ? 4
            : c >= 0xF8 && c <= 0xFB ? 5 : c >= 0xFC && c <= 0xFD ? 6 : 1;
        break;
    case CharsetShiftJis:
        n = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF) ? 2 : 1;
        break;
    case CharsetEucJp:
        n = c == 0x8E || (c >= 0xA1 && c <= 0xFE) ? 2 : c == 0x8F ? 3 : 1;
        break;
    case CharsetCp949:
        n = c >= 0x81 && c <= 0xFD && c != 0xC9 ? 2 : 1;
        break;
    case CharsetCp936:
    case CharsetCp950:
        n = c >= 0x81 && c <= 0xFE ? 2 : 1;
        break;
    default:
        break;
    }
    // The trailing bytes end early at a NUL or at the end of the text.
    int k = 1;
    while (k < n && (!end_ || pos_ + k < end_) && pos_[k] != '\0') ++k;
    return k;
}

void CharStepper::Step() { pos_ += NextLength(); }

}  // namespace clientlib
