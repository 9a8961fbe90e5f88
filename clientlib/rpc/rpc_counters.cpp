#include "clientlib/rpc/rpc_counters.h"

namespace clientlib {

int64_t ParseSaturatingDecimal(const TextSpan &text) {
    const char *p = text.Data();
    const char *end = p + text.Length();
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // Accumulated as a negative number: its range holds the magnitude of the smallest value.
    int64_t value = 0;
    const int64_t lowest = std::numeric_limits<int64_t>::min();
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        int digit = *p - '0';
        if (value < (lowest + digit) / 10) {
            value = lowest;
            // The rest of the digits cannot change a saturated value.
            break;
        }
        value = value * 10 - digit;
    }
    if (negative) return value;
    return value == lowest ? std::numeric_limits<int64_t>::max() : -value;
}

}  // namespace clientlib
