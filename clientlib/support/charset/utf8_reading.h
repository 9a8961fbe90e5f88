// Internal helpers shared by the converter families that read UTF-8.
#pragma once

#include <cstddef>

namespace clientlib::utf8_reading {

enum class BomCheck {
    None,     // the input does not start with a byte order mark
    Dropped,  // EF BB BF was skipped
    Partial,  // the input is a 1- or 2-byte prefix of EF BB BF: more input needed
};

// At the start of a text: skips a UTF-8 byte order mark at src. Requires src < end.
inline BomCheck SkipBom(const char *&src, const char *end) {
    static const unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};
    const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
    size_t avail = static_cast<size_t>(end - src);
    size_t k = 0;
    while (k < 3 && k < avail && s[k] == kBom[k]) ++k;
    if (k == 3) {
        src += 3;
        return BomCheck::Dropped;
    }
    return k == avail ? BomCheck::Partial : BomCheck::None;
}

}  // namespace clientlib::utf8_reading
