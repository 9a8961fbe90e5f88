// UTF-16 in every byte order and BOM form: every scalar value against glibc iconv in both
// directions, the byte order mark rules and the surrogate errors.
#include "clientlib/support/charset/utf16_converters.h"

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

// Every scalar value of Unicode except the noncharacters U+FDD0-U+FDEF, which the decoders
// refuse (see NoncharactersAreUntranslatable). U+FEFF is not first, so it is a character.
std::string AllScalars() {
    std::string s;
    for (uint32_t v = 0; v <= 0x10FFFF; ++v) {
        if ((v >= 0xD800 && v <= 0xDFFF) || (v >= 0xFDD0 && v <= 0xFDEF)) continue;
        s += Utf8Of(v);
    }
    return s;
}

TEST(Utf16ConvertersTest, EveryScalarValueMatchesIconvBothWays) {
    const std::string all = AllScalars();
    const struct {
        CharsetId id;
        const char *iconvName;
    } cases[] = {{CharsetUtf16Le, "UTF-16LE"}, {CharsetUtf16Be, "UTF-16BE"}, {CharsetUtf16NoBom, "UTF-16LE"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(CharsetName(c.id));
        std::string reference;
        IconvReference iconv("UTF-8", c.iconvName);
        ASSERT_TRUE(iconv.Convert(all, &reference));
        auto encoder = NewConverter(CharsetUtf8, c.id);
        auto decoder = NewConverter(c.id, CharsetUtf8);
        auto encoded = RunOnce(*encoder, all);
        EXPECT_EQ(encoded.error, CvtOk);
        EXPECT_EQ(encoded.consumed, all.size());
        EXPECT_TRUE(encoded.out == reference) << "encoding differs from iconv";
        auto decoded = RunOnce(*decoder, reference);
        EXPECT_EQ(decoded.error, CvtOk);
        EXPECT_EQ(decoded.consumed, reference.size());
        EXPECT_TRUE(decoded.out == all) << "decoding differs from iconv";
    }
}

TEST(Utf16ConvertersTest, NoncharactersAreUntranslatable) {
    // iconv accepts U+FDD0-U+FDEF; these decoders refuse them (an expected difference).
    IconvReference iconv("UTF-8", "UTF-16LE");
    auto decoder = NewConverter(CharsetUtf16Le, CharsetUtf8);
    for (uint32_t v = 0xFDD0; v <= 0xFDEF; ++v) {
        std::string units;
        ASSERT_TRUE(iconv.Convert("A" + Utf8Of(v), &units));
        auto o = RunOnce(*decoder, units);
        EXPECT_EQ(o.error, CvtUntranslatable) << std::hex << v;
        EXPECT_EQ(o.consumed, 2u);
        EXPECT_EQ(o.out, "A");
    }
}

TEST(Utf16ConvertersTest, EncodingWritesTheByteOrderAndBomOfEachForm) {
    const struct {
        CharsetId id;
        const char *expected;  // "A" followed by U+1F600
    } cases[] = {
        {CharsetUtf16NoBom, "41 00 3D D8 00 DE"},       {CharsetUtf16Le, "41 00 3D D8 00 DE"},
        {CharsetUtf16Be, "00 41 D8 3D DE 00"},          {CharsetUtf16LeBom, "FF FE 41 00 3D D8 00 DE"},
        {CharsetUtf16BeBom, "FE FF 00 41 D8 3D DE 00"}, {CharsetUtf16, "FF FE 41 00 3D D8 00 DE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(CharsetName(c.id));
        auto encoder = NewConverter(CharsetUtf8, c.id);
        // A UTF-8 byte order mark in front is dropped in every form.
        for (const char *in : {"41 F0 9F 98 80", "EF BB BF 41 F0 9F 98 80"}) {
            auto o = RunOnce(*encoder, Bytes(in));
            EXPECT_EQ(Hex(o.out), c.expected) << in;
            EXPECT_EQ(o.error, CvtOk);
        }
        // The BOM is written once per text: a second piece has none.
        const char *src = "A";
        char out[16];
        char *dst = out;
        encoder->Convert(src, src + 1, dst, out + sizeof out);
        EXPECT_EQ(dst - out, 2);
    }
}

TEST(Utf16ConvertersTest, DecodingCases) {
    const struct {
        const char *name;
        CharsetId id;
        const char *in;
        const char *out;
        int32_t error;
        size_t consumed;
    } cases[] = {
        {"bom dropped", CharsetUtf16Le, "FF FE 41 00", "41", CvtOk, 4},
        {"swapped bom flips the order", CharsetUtf16Le, "FE FF 00 41 00 42", "41 42", CvtOk, 6},
        {"swapped bom on big-endian", CharsetUtf16Be, "FF FE 41 00", "41", CvtOk, 4},
        {"second FEFF is a character", CharsetUtf16Le, "FF FE FF FE", "EF BB BF", CvtOk, 4},
        {"pair", CharsetUtf16Le, "3D D8 00 DE", "F0 9F 98 80", CvtOk, 4},
        {"high surrogate then letter", CharsetUtf16Le, "00 D8 41 00", "", CvtUntranslatable, 0},
        {"lone low surrogate", CharsetUtf16Le, "41 00 00 DC", "41", CvtUntranslatable, 2},
        {"high surrogate at the end", CharsetUtf16Le, "41 00 00 D8", "41", CvtPartial, 2},
        {"odd byte at the end", CharsetUtf16Be, "00 41 00", "41", CvtPartial, 2},
        {"nul is a character", CharsetUtf16Le, "00 00 41 00", "00 41", CvtOk, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = NewConverter(c.id, CharsetUtf8);
        auto o = RunOnce(*decoder, Bytes(c.in));
        EXPECT_EQ(Hex(o.out), c.out);
        EXPECT_EQ(o.error, c.error);
        EXPECT_EQ(o.consumed, c.consumed);
    }
}

TEST(Utf16ConvertersTest, ResetStateRestoresTheConfiguredOrder) {
    auto decoder = NewConverter(CharsetUtf16Le, CharsetUtf8);
    auto o = RunOnce(*decoder, Bytes("FE FF 00 41"));  // flips to big-endian
    EXPECT_EQ(Hex(o.out), "41");
    o = RunOnce(*decoder, Bytes("41 00"));  // RunOnce resets: little-endian again
    EXPECT_EQ(Hex(o.out), "41");
}

TEST(Utf16ConvertersTest, ThreeLinesLeaveLineAtFour) {
    for (CharsetId id : {CharsetUtf16Le, CharsetUtf16Be}) {
        auto enc = NewConverter(CharsetUtf8, id);
        auto dec = NewConverter(id, CharsetUtf8);
        auto units = RunOnce(*enc, "a\nbc\nd\n");
        auto o = RunOnce(*dec, units.out);
        EXPECT_EQ(o.out, "a\nbc\nd\n");
        EXPECT_EQ(dec->Line(), 4);
        EXPECT_EQ(dec->Column(), 0);
        EXPECT_EQ(enc->Line(), 4);
    }
}

TEST(Utf16ConvertersTest, OutputRoomIsRespected) {
    auto enc = NewConverter(CharsetUtf8, CharsetUtf16Le);
    // A pair needs four bytes: three are not enough.
    auto o = RunOnce(*enc, Bytes("41 F0 9F 98 80"), 5);
    EXPECT_EQ(Hex(o.out), "41 00");
    EXPECT_EQ(o.consumed, 1u);
    EXPECT_EQ(o.error, CvtPartial);
    // E2 82 at the end of a piece: partial, cursor on E2, nothing written.
    o = RunOnce(*enc, Bytes("E2 82"));
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.consumed, 0u);
    EXPECT_EQ(o.error, CvtPartial);
}

}  // namespace
}  // namespace clientlib
