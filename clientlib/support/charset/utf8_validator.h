// Checks that bytes are well-formed UTF-8 in the sense of the Unicode Standard's table of
// well-formed byte sequences (no overlong forms, no surrogates, nothing above U+10FFFF),
// counting the line feeds in the part it accepts. Used by Utf8Variant when it reads a
// UTF-8 variant whose input is to be checked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clientlib {

class Utf8Validator {
public:
    enum Result {
        WellFormed,  // every byte of [begin, end) belongs to a complete, well-formed sequence
        IllFormed,   // *stop is the first byte of the first ill-formed sequence
        Incomplete,  // *stop is the first byte of a well-formed sequence cut by `end`
    };

    // Checks [begin, end). *stop receives `end` or the position described above, and
    // *lineFeeds the number of line feeds in [begin, *stop).
    Result Check(const char *begin, const char *end, const char **stop, int64_t *lineFeeds) const;
};

}  // namespace clientlib
