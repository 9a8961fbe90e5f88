// Arithmetic of the flow-control byte counters. The counters are 64-bit and every step
// saturates, so that numbers a peer sends ("fseq", "rseq") can never wrap them.
#pragma once

#include <cstdint>
#include <limits>

#include "clientlib/support/text_span.h"

namespace clientlib {

inline int64_t SaturatingAdd(int64_t a, int64_t b) {
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

inline int64_t SaturatingSub(int64_t a, int64_t b) {
    int64_t difference;
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return difference;
}

// The decimal number at the start of text: optional white space, one optional sign, digits
// (no digits: 0); anything after them is ignored. Beyond the 64-bit range it gives the
// largest or the smallest value.
int64_t ParseSaturatingDecimal(const TextSpan &text);

}  // namespace clientlib
