// UTF-32 in every byte order and BOM form: every scalar value against glibc iconv in both
// directions, the byte order mark rules and the values that are not characters.
#include "clientlib/support/charset/utf32_converters.h"

#include <gtest/gtest.h>

#include <string>

#include "clientlib/support/charset/converter_factory.h"
#include "clientlib/support/charset/converter_test_util.h"
#include "clientlib/support/charset/iconv_reference.h"

namespace clientlib {
namespace {

using charset_testing::Bytes;
using charset_testing::Hex;
using charset_testing::IconvReference;
using charset_testing::RunOnce;
using charset_testing::Utf8Of;

// Every scalar value goes through iconv and through both converters. Surrogates cannot appear in
// UTF-8, and U+FDD0-U+FDEF are left out because the decoder refuses them.
TEST(Utf32ConvertersTest, EveryScalarValueMatchesIconvBothWays) {
    std::string all;
    for (uint32_t v = 0; v <= 0x10FFFF; ++v) {
        if ((v >= 0xD800 && v <= 0xDFFF) || (v >= 0xFDD0 && v <= 0xFDEF)) continue;
        all += Utf8Of(v);
    }
    const struct {
        CharsetId id;
        const char *iconvName;
    } cases[] = {{CharsetUtf32Le, "UTF-32LE"}, {CharsetUtf32Be, "UTF-32BE"}, {CharsetUtf32NoBom, "UTF-32LE"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(CharsetName(c.id));
        std::string reference;
        IconvReference iconv("UTF-8", c.iconvName);
        ASSERT_TRUE(iconv.Convert(all, &reference));
        // Each RunOnce gets a new converter, so no state carries over between the two directions.
        auto encoded = RunOnce(*NewConverter(CharsetUtf8, c.id), all);
        EXPECT_EQ(encoded.error, CvtOk);
        EXPECT_TRUE(encoded.out == reference) << "encoding differs from iconv";
        auto decoded = RunOnce(*NewConverter(c.id, CharsetUtf8), reference);
        EXPECT_EQ(decoded.error, CvtOk);
        EXPECT_EQ(decoded.consumed, reference.size());
        EXPECT_TRUE(decoded.out == all) << "decoding differs from iconv";
    }
}

TEST(Utf32ConvertersTest, EncodingWritesTheByteOrderAndBomOfEachForm) {
    const struct {
        CharsetId id;
        const char *expected;  // "A"
    } cases[] = {
        {CharsetUtf32NoBom, "41 00 00 00"},
        {CharsetUtf32Le, "41 00 00 00"},
        {CharsetUtf32Be, "00 00 00 41"},
        {CharsetUtf32LeBom, "FF FE 00 00 41 00 00 00"},
        {CharsetUtf32BeBom, "00 00 FE FF 00 00 00 41"},
        {CharsetUtf32, "FF FE 00 00 41 00 00 00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(CharsetName(c.id));
        // The input starts with a UTF-8 BOM, which every form drops. Only the Bom forms and
        // CharsetUtf32 put a UTF-32 BOM before the 41.
        auto o = RunOnce(*NewConverter(CharsetUtf8, c.id), Bytes("EF BB BF 41"));
        EXPECT_EQ(Hex(o.out), c.expected);
        EXPECT_EQ(o.error, CvtOk);
    }
}

// On a little-endian decoder, 00 00 FE FF reads as 0xFFFE0000, so the order flips and 00 00 00 41
// then reads as 0x41. 00 00 11 00 reads as 0x110000, one above U+10FFFF, so decoding stops after
// the 4 bytes of A. With three bytes left, only the unit for A is consumed and the result is
// CvtPartial.
TEST(Utf32ConvertersTest, DecodingCases) {
    const struct {
        const char *name;
        CharsetId id;
        const char *in;
        const char *out;
        int32_t error;
        size_t consumed;
    } cases[] = {
        {"bom dropped", CharsetUtf32Le, "FF FE 00 00 41 00 00 00", "41", CvtOk, 8},
        {"swapped bom flips the order", CharsetUtf32Le, "00 00 FE FF 00 00 00 41", "41", CvtOk, 8},
        {"above U+10FFFF", CharsetUtf32Le, "41 00 00 00 00 00 11 00", "41", CvtUntranslatable, 4},
        {"far above", CharsetUtf32Be, "FF FF FF FF", "", CvtUntranslatable, 0},
        {"U+10FFFF is a character", CharsetUtf32Be, "00 10 FF FF", "F4 8F BF BF", CvtOk, 4},
        {"surrogate value", CharsetUtf32Le, "00 D8 00 00", "", CvtUntranslatable, 0},
        {"noncharacter FDD0", CharsetUtf32Le, "D0 FD 00 00", "", CvtUntranslatable, 0},
        {"three bytes left", CharsetUtf32Le, "41 00 00 00 42 00 00", "41", CvtPartial, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto o = RunOnce(*NewConverter(c.id, CharsetUtf8), Bytes(c.in));
        EXPECT_EQ(Hex(o.out), c.out);
        EXPECT_EQ(o.error, c.error);
        EXPECT_EQ(o.consumed, c.consumed);
    }
}

// Three newlines move Line from 1 to 4, both in the decoder and through the encoder's counting.
TEST(Utf32ConvertersTest, ThreeLinesLeaveLineAtFour) {
    auto enc = NewConverter(CharsetUtf8, CharsetUtf32Be);
    auto dec = NewConverter(CharsetUtf32Be, CharsetUtf8);
    auto o = RunOnce(*dec, RunOnce(*enc, "one\ntwo\nthree\n").out);
    EXPECT_EQ(o.out, "one\ntwo\nthree\n");
    EXPECT_EQ(dec->Line(), 4);
}

}  // namespace
}  // namespace clientlib
