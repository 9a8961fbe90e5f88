// The UTF-8 variants: BOM handling in both directions, the checked reading of "utf8-bom"
// with its validator, and the unchecked copy.
#include "clientlib/support/charset/utf8_variant.h"

#include <gtest/gtest.h>

#include <string>

#include "clientlib/support/charset/converter_factory.h"
#include "clientlib/support/charset/converter_test_util.h"
#include "clientlib/support/charset/iconv_reference.h"
#include "clientlib/support/charset/utf8_validator.h"

namespace clientlib {
namespace {

using charset_testing::Bytes;
using charset_testing::Hex;
using charset_testing::IconvReference;
using charset_testing::RunOnce;
using charset_testing::Utf8Of;

// Every scalar value except the surrogates D800..DFFF, each encoded once, forms one long
// well-formed text in which U+000A is the only line feed.
TEST(Utf8VariantTest, ValidatorAcceptsEveryScalarValueAndCountsLines) {
    std::string all;
    for (uint32_t v = 0; v <= 0x10FFFF; ++v)
        if (v < 0xD800 || v > 0xDFFF) all += Utf8Of(v);
    Utf8Validator validator;
    const char *stop = nullptr;
    int64_t lines = -1;
    EXPECT_EQ(validator.Check(all.data(), all.data() + all.size(), &stop, &lines), Utf8Validator::WellFormed);
    EXPECT_EQ(stop, all.data() + all.size());
    EXPECT_EQ(lines, 1);  // U+000A once
    // Six line feeds. The é makes the first words fail the word path, which is retried after every
    // byte; from the 0A after é, the eight bytes 0A 31..37 are counted as one word, and 38 0A 0A
    // are counted byte by byte.
    std::string text = "ab\ncd\n\n\xC3\xA9\n12345678\n\n";
    EXPECT_EQ(validator.Check(text.data(), text.data() + text.size(), &stop, &lines), Utf8Validator::WellFormed);
    EXPECT_EQ(lines, 6);
}

TEST(Utf8VariantTest, ValidatorStopsAtTheFirstBadSequence) {
    // Each case gives the input bytes, the expected result, the offset of *stop and the line feeds
    // before it. ED A0 80 encodes a surrogate. With nine 0A, eight go through one word and the
    // ninth byte by byte before the overlong lead C0. F4 8F BF is a prefix of U+10FFFF, but F4 90
    // already exceeds it. E2 82 followed by 41 is ill-formed rather than incomplete, because it
    // can no longer be completed.
    const struct {
        const char *in;
        Utf8Validator::Result result;
        size_t stop;
        int64_t lines;
    } cases[] = {
        {"0A 41 ED A0 80", Utf8Validator::IllFormed, 2, 1},
        {"0A 0A 0A 0A 0A 0A 0A 0A 0A C0 80", Utf8Validator::IllFormed, 9, 9},
        {"41 E2 82", Utf8Validator::Incomplete, 1, 0},
        {"41 F4 8F BF", Utf8Validator::Incomplete, 1, 0},
        {"41 F4 90", Utf8Validator::IllFormed, 1, 0},
        {"E2 82 41", Utf8Validator::IllFormed, 0, 0},
        {"", Utf8Validator::WellFormed, 0, 0},
    };
    Utf8Validator validator;
    // Cross-checks each case: the iconv reference is expected to convert the input successfully
    // exactly when the validator calls it well-formed.
    IconvReference iconv("UTF-8", "UTF-16LE");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        std::string in = Bytes(c.in);
        const char *stop = nullptr;
        int64_t lines = -1;
        EXPECT_EQ(validator.Check(in.data(), in.data() + in.size(), &stop, &lines), c.result);
        EXPECT_EQ(static_cast<size_t>(stop - in.data()), c.stop);
        EXPECT_EQ(lines, c.lines);
        std::string ignored;
        EXPECT_EQ(iconv.Convert(in, &ignored), c.result == Utf8Validator::WellFormed);
    }
}

// Each case names the charset pair asked of the factory, the input and expected output as hex, the
// expected error and the number of input bytes consumed.
TEST(Utf8VariantTest, ConversionCases) {
    const struct {
        const char *name;
        CharsetId from, to;
        const char *in;
        const char *out;
        int32_t error;
        size_t consumed;
    } cases[] = {
        {"utf8 to utf8-bom writes the BOM", CharsetUtf8, CharsetUtf8Bom, "61", "EF BB BF 61", CvtOk, 1},
        {"a BOM in the input is not doubled", CharsetUtf8, CharsetUtf8Bom, "EF BB BF 61", "EF BB BF 61", CvtOk, 4},
        {"utf8 to unchecked-bom", CharsetUtf8, CharsetUtf8UncheckedBom, "61", "EF BB BF 61", CvtOk, 1},
        {"utf8-bom to utf8 drops it", CharsetUtf8Bom, CharsetUtf8, "EF BB BF 61 0A", "61 0A", CvtOk, 5},
        {"checked: surrogate", CharsetUtf8Bom, CharsetUtf8, "61 ED A0 80", "61", CvtUntranslatable, 1},
        {"checked: cut at the end", CharsetUtf8Bom, CharsetUtf8, "61 E2 82", "61", CvtPartial, 1},
        {"checked: BOM prefix only", CharsetUtf8Bom, CharsetUtf8, "EF BB", "", CvtPartial, 0},
        {"unchecked-bom copies anything", CharsetUtf8UncheckedBom, CharsetUtf8, "EF BB BF C0 80 FF", "C0 80 FF",
         CvtOk, 6},
        {"utf8unchecked copies anything", CharsetUtf8Unchecked, CharsetUtf8, "EF BB BF C0 80", "EF BB BF C0 80",
         CvtOk, 5},
        {"utf8 to utf8 copies, drops the BOM", CharsetUtf8, CharsetUtf8, "EF BB BF 61", "61", CvtOk, 4},
    };
    // o carries the output, the error and the consumed count of a single run over the whole input.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto cvt = NewConverter(c.from, c.to);
        auto o = RunOnce(*cvt, Bytes(c.in));
        EXPECT_EQ(Hex(o.out), c.out);
        EXPECT_EQ(o.error, c.error);
        EXPECT_EQ(o.consumed, c.consumed);
    }
}

// Validation stops at C0 80, so only the two line feeds before it move the line; the two after it
// are never reached.
TEST(Utf8VariantTest, CheckedReadingCountsLinesOnlyInTheCheckedPart) {
    auto cvt = NewConverter(CharsetUtf8Bom, CharsetUtf8);
    RunOnce(*cvt, "a\nb\nc\xC0\x80\nd\n");
    EXPECT_EQ(cvt->Line(), 3);
    EXPECT_EQ(cvt->LastError(), CvtUntranslatable);
}

// The three BOM bytes do not fit in two bytes of room, so the BOM skip is undone and no input is
// taken.
TEST(Utf8VariantTest, OutputRoom) {
    auto cvt = NewConverter(CharsetUtf8, CharsetUtf8Bom);
    auto o = RunOnce(*cvt, "abc", 2);  // no room for the BOM
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.consumed, 0u);
    EXPECT_EQ(o.error, CvtPartial);
    auto checked = NewConverter(CharsetUtf8Bom, CharsetUtf8);
    // Room 3 limits the copy to 61 62 C3; the validator reports Incomplete at C3, so two bytes are
    // copied and CvtPartial is set.
    o = RunOnce(*checked, "ab\xC3\xA9", 3);  // room ends inside é: stop before it
    EXPECT_EQ(o.out, "ab");
    EXPECT_EQ(o.error, CvtPartial);
}

}  // namespace
}  // namespace clientlib
