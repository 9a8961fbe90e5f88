/*
 * Checks the saturating helpers that keep peer-sent counter values from wrapping. One table runs
 * texts through ParseSaturatingDecimal and compares each result. A second test runs fixed
 * additions and subtractions at and near the 64-bit limits.
 */
#include "clientlib/rpc/rpc_counters.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace clientlib {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// "One past the largest" is the case where the parser's negative accumulation lands exactly on the
// smallest value without saturating. The value is -922337203685477580 before the final 8, and
// -9223372036854775808 after it. A positive sign then maps that to kMax.
TEST(RpcCountersTest, PeerNumbersSaturate) {
    struct Case {
        const char *name;
        std::string text;
        int64_t value;
    };
    const Case cases[] = {
        {"plain", "761", 761},
        {"white space and sign", " +42", 42},
        {"negative", "-7", -7},
        {"trailing text ignored", "12abc", 12},
        {"no digits", "abc", 0},
        {"empty", "", 0},
        {"largest", "9223372036854775807", kMax},
        {"one past the largest", "9223372036854775808", kMax},
        {"far past the largest", "99999999999999999999999999", kMax},
        {"smallest", "-9223372036854775808", kMin},
        {"below the smallest", "-99999999999999999999999999", kMin},
        {"digits stop at a NUL",
         std::string("5\0"
                     "9",
                     3),
         5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The explicit size keeps the embedded NUL of the last case inside the span, so the parser
        // itself must stop there.
        EXPECT_EQ(ParseSaturatingDecimal(TextSpan(c.text.data(), c.text.size())), c.value);
    }
}

TEST(RpcCountersTest, AdditionAndSubtractionSaturate) {
    EXPECT_EQ(SaturatingSub(100, 761), -661);
    // No overflow: 0 - kMax is kMin + 1, which fits.
    EXPECT_EQ(SaturatingSub(0, kMax), -kMax);
    // -10 - kMax overflows downward; b is positive, so the result is kMin.
    EXPECT_EQ(SaturatingSub(-10, kMax), kMin);
    // 10 - kMin overflows upward; b is negative, so the result is kMax.
    EXPECT_EQ(SaturatingSub(10, kMin), kMax);
    EXPECT_EQ(SaturatingAdd(kMax - 5, 60), kMax);
    EXPECT_EQ(SaturatingAdd(kMin + 5, -60), kMin);
    EXPECT_EQ(SaturatingAdd(701, 60), 761);
}

}  // namespace
}  // namespace clientlib
