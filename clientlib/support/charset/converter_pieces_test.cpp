// Every converter family converting a long mixed text in pieces of 1 to 17 bytes, carrying
// an incomplete character from one piece to the next: the result must equal the
// conversion of the whole text, in both directions, for every character set.
#include <gtest/gtest.h>

#include <string>

#include "clientlib/support/charset/converter_factory.h"
#include "clientlib/support/charset/converter_test_util.h"
#include "clientlib/support/charset/single_byte_table.h"

namespace clientlib {
namespace {

using charset_testing::Hex;
using charset_testing::RunInPieces;
using charset_testing::RunOnce;
using charset_testing::Utf8Of;

// A text of the character set's repertoire: ASCII, line feeds, and every `stride`-th
// character from U+00A0 to U+2FFF (and a sample of the CJK ideographs, kana and hangul, and one emoji)
// that the set can encode and decode to itself.
std::string RepertoireText(CharsetConverter &encoder, CharsetConverter &decoder, uint32_t stride) {
    std::string text = "Mixed text.\n";
    int inLine = 0;
    auto add = [&](uint32_t v) {
        std::string c = Utf8Of(v);
        auto o = RunOnce(encoder, "a" + c);
        if (o.error != CvtOk || o.consumed != c.size() + 1) return;
        // Characters that do not come back as themselves are left out: the best-fit
        // entries of code page 932, and U+FDD0-U+FDEF, which the UTF-16 and UTF-32
        // decoders refuse.
        if (RunOnce(decoder, o.out).out != "a" + c) return;
        text += c;
        if (++inLine % 3 == 0) text += ' ';
        if (inLine % 40 == 0) text += "\r\n";
    };
    for (uint32_t v = 0xA0; v < 0x3000; v += stride) add(v);
    for (uint32_t v = 0x3000; v < 0xD7A4; v += 13 * stride) add(v);
    for (uint32_t v = 0xF900; v < 0xFFFE; v += 3 * stride)
        if (v != 0xFEFF) add(v);
    add(0x1F600);
    text += "\nEnd.";
    return text;
}

TEST(ConverterPiecesTest, PiecesOfEverySizeGiveTheWholeConversion) {
    for (int id = 1; id < CharsetCount(); ++id) {
        SCOPED_TRACE(CharsetName(id));
        auto encoder = NewConverter(CharsetUtf8, id);
        auto decoder = NewConverter(id, CharsetUtf8);
        ASSERT_TRUE(encoder && decoder);
        const std::string text = RepertoireText(*encoder, *decoder, SingleByteTableFor(id) || id == CharsetIso8859_1 ? 1 : 7);
        auto whole = RunOnce(*encoder, text);
        ASSERT_EQ(whole.error, CvtOk);
        ASSERT_EQ(whole.consumed, text.size());
        // Decoding the whole gives the text back (the BOM forms drop their own BOM).
        auto back = RunOnce(*decoder, whole.out);
        ASSERT_EQ(back.error, CvtOk);
        ASSERT_TRUE(back.out == text) << "round trip differs";
        for (size_t piece = 1; piece <= 17; ++piece) {
            SCOPED_TRACE(piece);
            auto enc = RunInPieces(*encoder, text, piece);
            EXPECT_EQ(enc.error, CvtOk);
            EXPECT_TRUE(enc.out == whole.out) << "encoding in pieces differs";
            auto dec = RunInPieces(*decoder, whole.out, piece);
            EXPECT_EQ(dec.error, CvtOk);
            EXPECT_TRUE(dec.out == text) << "decoding in pieces differs";
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(ConverterPiecesTest, AnUntranslatableCharacterIsFoundInEveryPieceSize) {
    // "abc", then a byte no decoder of these sets accepts at that place, then more text.
    const struct {
        CharsetId id;
        std::string bytes;
        size_t at;
    } cases[] = {
        {CharsetWinAnsi, std::string("abc\x81xyz"), 3},
        {CharsetIso8859_7, std::string("abc\xD2xyz"), 3},
        {CharsetUtf8Bom, std::string("abc\xE2\x82\x41xyz"), 3},
        {CharsetUtf16Le, std::string("a\0b\0\0\xDC" "c\0", 8), 4},
        {CharsetUtf32Be, std::string("\0\0\0a\0\x11\0\0", 8), 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(CharsetName(c.id));
        auto decoder = NewConverter(c.id, CharsetUtf8);
        for (size_t piece = 1; piece <= 17; ++piece) {
            auto o = RunInPieces(*decoder, c.bytes, piece);
            EXPECT_EQ(o.error, CvtUntranslatable) << piece;
            EXPECT_EQ(o.consumed, c.at) << piece;
        }
    }
}

}  // namespace
}  // namespace clientlib
