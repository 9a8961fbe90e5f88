// The converter interface: the factory and the cache, the whole-text operations with their
// retries and question marks, steppers, counters, Clone and Reverse, table dumps.
#include "clientlib/support/charset/charset_converter.h"

#include <gtest/gtest.h>

#include <string>

#include "clientlib/support/charset/converter_factory.h"
#include "clientlib/support/charset/converter_test_util.h"

namespace clientlib {
namespace {

using charset_testing::Bytes;
using charset_testing::Hex;
using charset_testing::RunOnce;

std::string Shared(CharsetConverter &c, const std::string &in, bool questionMarks = false) {
    int32_t n = -1;
    const char *out = questionMarks ? c.ConvertWithQuestionMarks(in.data(), in.size(), &n)
                                    : c.ConvertShared(in.data(), in.size(), &n);
    if (!out) return "<none>";
    EXPECT_EQ(out[n], '\0');
    EXPECT_EQ(out[n + 1], '\0');
    return std::string(out, static_cast<size_t>(n));
}

// Same for ConvertToNew; the owned buffer is freed when the helper returns, after its bytes are
// copied.
std::string ToNew(CharsetConverter &c, const std::string &in) {
    int32_t n = -1;
    auto out = c.ConvertToNew(in.data(), in.size(), &n);
    if (!out) return "<none>";
    EXPECT_EQ(out[n], '\0');
    EXPECT_EQ(out[n + 1], '\0');
    return std::string(out.get(), static_cast<size_t>(n));
}

// Probes ids beyond both ends of the supported range 1..37, in both directions; pairs with UTF-8
// on neither side are refused.
TEST(CharsetConverterTest, FactorySupportsExactlyThePairsWithUtf8) {
    for (int id = -2; id <= 39; ++id) {
        SCOPED_TRACE(id);
        bool supported = id >= 1 && id <= 37;
        EXPECT_EQ(NewConverter(CharsetUtf8, id) != nullptr, supported);
        EXPECT_EQ(NewConverter(id, CharsetUtf8) != nullptr, supported);
        if (supported) {
            EXPECT_EQ(NewConverter(CharsetUtf8, id)->To(), id);
            EXPECT_EQ(NewConverter(id, CharsetUtf8)->From(), id);
        }
    }
    EXPECT_EQ(NewConverter(CharsetShiftJis, CharsetEucJp), nullptr);
    EXPECT_EQ(NewConverter(CharsetNone, CharsetUtf8), nullptr);
    EXPECT_EQ(NewConverter(CharsetWinAnsi, CharsetIso8859_1), nullptr);
}

TEST(CharsetConverterTest, Utf8ToUtf8CopiesAndDropsALeadingBom) {
    auto c = NewConverter(CharsetUtf8, CharsetUtf8);
    auto o = RunOnce(*c, Bytes("EF BB BF 61 EF BB BF 62"));
    // Only the leading byte order mark is dropped; the one after 61 is ordinary text and is
    // copied.
    EXPECT_EQ(Hex(o.out), "61 EF BB BF 62");
    // Without ResetState the next piece is not at the start of a text.
    const std::string more = Bytes("EF BB BF 63");
    const char *src = more.data();
    char buf[8];
    char *dst = buf;
    c->Convert(src, more.data() + more.size(), dst, buf + sizeof buf);
    EXPECT_EQ(Hex(std::string(buf, dst)), "EF BB BF 63");
}

TEST(CharsetConverterTest, SharedConvertersAreCachedPerPair) {
    CharsetConverter *a = SharedConverter(CharsetUtf8, CharsetWinAnsi);
    ASSERT_NE(a, nullptr);
    // E2 82 AC is the euro sign, which cp1252 writes as the single byte 80.
    EXPECT_EQ(Hex(Shared(*a, Bytes("E2 82 AC"))), "80");
    // Two bytes of a three-byte character: the text ends inside it, so the shared operation
    // refuses.
    EXPECT_EQ(Shared(*a, "\xE2\x82"), "<none>");
    EXPECT_EQ(SharedConverter(CharsetUtf8, CharsetWinAnsi), a);
    EXPECT_EQ(a->LastError(), CvtOk);  // handed out with its error cleared
    // The cache is keyed by the ordered pair, so the opposite direction is a different converter.
    EXPECT_NE(SharedConverter(CharsetWinAnsi, CharsetUtf8), a);
    EXPECT_NE(SharedConverter(CharsetUtf8, CharsetUtf8), nullptr);
    // Neither side is UTF-8, so there is no converter to cache.
    EXPECT_EQ(SharedConverter(CharsetWinAnsi, CharsetCp1251), nullptr);
    EXPECT_EQ(SharedConverter(CharsetUtf8, 38), nullptr);
    EXPECT_EQ(SharedConverter(CharsetUtf8, CharsetNone), nullptr);
}

TEST(CharsetConverterTest, WholeTextOperations) {
    const std::string aEuroB = "a\xE2\x82\xAC" "b";
    auto latin1 = NewConverter(CharsetUtf8, CharsetIso8859_1);
    // The euro has no Latin-1 byte: with question marks its three bytes become one ?, without them
    // the whole text is refused and CvtUntranslatable remains.
    EXPECT_EQ(Shared(*latin1, aEuroB, true), "a?b");
    EXPECT_EQ(Shared(*latin1, aEuroB), "<none>");
    EXPECT_EQ(latin1->LastError(), CvtUntranslatable);
    EXPECT_EQ(ToNew(*latin1, aEuroB), "<none>");
    EXPECT_EQ(ToNew(*latin1, "\xC3\xA9t\xC3\xA9"), "\xE9t\xE9");
    // Empty input is still a result, not a refusal: length 0 followed by the two NULs.
    EXPECT_EQ(Shared(*latin1, ""), "");
    EXPECT_EQ(ToNew(*latin1, ""), "");
    // A text that ends inside a character: none from every whole-text operation.
    EXPECT_EQ(Shared(*latin1, "abc\xC3"), "<none>");
    // Question marks cover only untranslatable characters; a text ending inside one stops with
    // CvtPartial and is still refused.
    EXPECT_EQ(Shared(*latin1, "abc\xC3", true), "<none>");
    EXPECT_EQ(ToNew(*latin1, "abc\xC3"), "<none>");
    EXPECT_EQ(latin1->LastError(), CvtPartial);
}

TEST(CharsetConverterTest, RetriesInALargerBufferRepeatNeitherBomNorLines) {
    // Latin-1 doubles in UTF-8 and UTF-16 needs two bytes per letter: the first buffer is
    // too small, so the text is converted again; the BOM must appear once and the lines
    // must be counted once.
    std::string text;
    for (int i = 0; i < 100; ++i) text += "line\n";
    auto utf16 = NewConverter(CharsetUtf8, CharsetUtf16);
    std::string out = ToNew(*utf16, text);
    // A two-byte BOM plus two bytes for each of the 500 input bytes: 1002 in all. ConvertToNew
    // tries 500 and 1000 bytes, both short, and succeeds at 2000.
    ASSERT_EQ(out.size(), 2 + 2 * text.size());
    EXPECT_EQ(Hex(out.substr(0, 4)), "FF FE 6C 00");
    EXPECT_EQ(utf16->Line(), 101);
    auto utf16b = NewConverter(CharsetUtf8, CharsetUtf16BeBom);
    // ConvertShared first allocates 2 * 500 + 2 = 1002 bytes with a limit of 1000, two short of
    // the result, so it grows to 2004.
    out = Shared(*utf16b, text);
    ASSERT_EQ(out.size(), 2 + 2 * text.size());
    EXPECT_EQ(Hex(out.substr(0, 4)), "FE FF 00 6C");
    EXPECT_EQ(utf16b->Line(), 101);

    // A one-character text: the byte order mark takes the room the first larger buffer
    // adds, so the retry stops where the first attempt did and must still go on.
    for (CharsetId id : {CharsetUtf32LeBom, CharsetUtf16BeBom, CharsetUtf8Bom}) {
        SCOPED_TRACE(CharsetName(id));
        auto bom = NewConverter(CharsetUtf8, id);
        std::string expected = RunOnce(*bom, "%").out;
        // The reference run cleared the at-start flag; ResetState makes the whole-text run start a
        // text again, as the reference did.
        bom->ResetState();
        EXPECT_EQ(Hex(Shared(*bom, "%")), Hex(expected));
        bom->ResetState();
        // ConvertToNew starts at (1 + 1) & ~1 = 2 bytes; each short attempt leaves at most
        // kSpareRoom free, so it is taken for lack of room and doubled.
        EXPECT_EQ(Hex(ToNew(*bom, "%")), Hex(expected));
    }

    std::string accents;
    for (int i = 0; i < 50; ++i) accents += "\xE9\n";
    auto fromLatin1 = NewConverter(CharsetIso8859_1, CharsetUtf8);
    // Each é is one Latin-1 byte and two UTF-8 bytes, so 100 input bytes give 150; the buffer
    // grows from 100 to 200.
    EXPECT_EQ(ToNew(*fromLatin1, accents).size(), 150u);
    EXPECT_EQ(fromLatin1->Line(), 51);
}

TEST(CharsetConverterTest, QuestionMarksAreWrittenInTheTargetEncoding) {
    const struct {
        const char *name;
        CharsetId from, to;
        const char *in;
        const char *out;
    } cases[] = {
        {"utf8 to utf16le", CharsetUtf8, CharsetUtf16Le, "61 FF 62", "61 00 3F 00 62 00"},
        {"utf8 to utf16be-bom", CharsetUtf8, CharsetUtf16BeBom, "FF 62", "FE FF 00 3F 00 62"},
        {"utf8 to utf32be", CharsetUtf8, CharsetUtf32Be, "61 C0 80", "00 00 00 61 00 00 00 3F 00 00 00 3F"},
        {"utf16le lone surrogate", CharsetUtf16Le, CharsetUtf8, "41 00 00 D8 42 00", "41 3F 42"},
        {"utf16le lone low surrogate at the end", CharsetUtf16Le, CharsetUtf8, "41 00 00 DC", "41 3F"},
        {"utf32le above U+10FFFF", CharsetUtf32Le, CharsetUtf8, "41 00 00 00 00 00 11 00 42 00 00 00", "41 3F 42"},
        {"cp1252 undefined byte", CharsetWinAnsi, CharsetUtf8, "41 81 42", "41 3F 42"},
        {"iso8859-7 undefined byte", CharsetIso8859_7, CharsetUtf8, "D1 D2", "CE A1 3F"},
        {"utf8-bom checked", CharsetUtf8Bom, CharsetUtf8, "EF BB BF 61 ED A0 80 62", "61 3F 3F 3F 62"},
        {"untranslatable last byte", CharsetUtf8, CharsetIso8859_1, "61 80", "61 3F"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto cvt = NewConverter(c.from, c.to);
        // The expected outputs fix how many bytes each ? replaces: C0 and 80 one each, and ED A0
        // 80 in the checked UTF-8 variant three single bytes.
        EXPECT_EQ(Hex(Shared(*cvt, Bytes(c.in), true)), c.out);
    }
}

TEST(CharsetConverterTest, LineAndColumn) {
    auto c = NewConverter(CharsetUtf8, CharsetWinAnsi);
    RunOnce(*c, "ab\ncd\xC3\xA9");
    EXPECT_EQ(c->Line(), 2);
    // Column 3 counts c, d and é as three characters, not four bytes.
    EXPECT_EQ(c->Column(), 3);
    // An untranslatable character is not counted: the counters name where it is.
    c->SetPosition(1, 0);
    RunOnce(*c, "x\ny\xE2\x82\xBF");
    EXPECT_EQ(c->Line(), 2);
    // Conversion stops before the last character, so the counters stay just after y.
    EXPECT_EQ(c->Column(), 1);
    // The unchecked copy counts nothing.
    auto copy = NewConverter(CharsetUtf8, CharsetUtf8Unchecked);
    RunOnce(*copy, "a\nb\n");
    // Line stays at its initial 1 and column at 0 despite two line feeds.
    EXPECT_EQ(copy->Line(), 1);
    EXPECT_EQ(copy->Column(), 0);
}

TEST(CharsetConverterTest, CloneAndReverseKeepTheSettings) {
    // Every character here must be encodable in each listed set, or the round trip below would
    // fail.
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\n";
    for (CharsetId id : {CharsetUtf16BeBom, CharsetUtf32, CharsetWinAnsi, CharsetCp858, CharsetUtf8Bom,
                         CharsetUtf8Unchecked, CharsetUtf8UncheckedBom, CharsetIso8859_15}) {
        SCOPED_TRACE(CharsetName(id));
        auto enc = NewConverter(CharsetUtf8, id);
        auto clone = enc->Clone();
        auto dec = enc->Reverse();
        EXPECT_EQ(dec->From(), id);
        EXPECT_EQ(dec->To(), CharsetUtf8);
        std::string encoded = RunOnce(*enc, text).out;
        EXPECT_EQ(RunOnce(*clone, text).out, encoded);
        // The reversed converter decodes the encoding back to the text, and reversing once more
        // encodes it identically.
        EXPECT_EQ(RunOnce(*dec, encoded).out, text);
        EXPECT_EQ(RunOnce(*dec->Reverse(), text).out, encoded);
    }
}

TEST(CharsetConverterTest, StepperRules) {
    const struct {
        CharsetId id;
        const char *text;
        size_t steps[6];  // positions after successive steps
    } cases[] = {
        {CharsetUtf8, "41 C3 A9 E2 82 AC F0 9F 98 80 80", {1, 3, 6, 10, 11, 11}},
        {CharsetUtf8, "F8 88 80 80 80 FC 84 80 80 80 80", {5, 11, 11}},
        {CharsetUtf8, "E2 00 41", {1, 2, 3, 3}},  // a NUL ends a step early
        {CharsetShiftJis, "41 81 40 A1 E0 40 F0 40", {1, 3, 4, 6, 7, 8}},
        {CharsetEucJp, "41 8E A1 8F A1 A1 A1 A1", {1, 3, 6, 8}},
        {CharsetCp949, "C9 41 81 41 FD 41 FE", {1, 2, 4, 6, 7}},
        {CharsetCp936, "81 41 FE 41 FF", {2, 4, 5}},
        {CharsetCp950, "81 41 80", {2, 3}},
        {CharsetWinAnsi, "C3 A9", {1, 2, 2}},
        {CharsetUtf16Le, "41 00", {1, 2}},
        {CharsetUtf8, "E2 82", {2, 2}},  // never past the end
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(CharsetName(c.id)) + " " + c.text);
        std::string bytes = Bytes(c.text);
        CharStepper s(c.id, bytes.data(), bytes.data() + bytes.size());
        for (size_t expected : c.steps) {
            // A zero ends a case, because the unused entries of the fixed steps array are zero.
            if (!expected) break;
            s.Step();
            EXPECT_EQ(static_cast<size_t>(s.Position() - bytes.data()), expected);
        }
    }
    // Without an end the text is NUL-terminated.
    const char *z = "\xE2\x82";
    CharStepper s(CharsetUtf8, z);
    s.Step();
    // E2 asks for three bytes, but the NUL after 82 cuts the step to two and leaves the position
    // on that NUL.
    EXPECT_EQ(s.Position(), z + 2);
}

TEST(CharsetConverterTest, DumpFormats) {
    auto c = NewConverter(CharsetUtf8, CharsetWinAnsi);
    testing::internal::CaptureStdout();
    c->DumpMapping(0x20AC, 0x80);
    c->DumpRoundTrip(0x20AC, 0x80, 0x20AC);
    c->DumpRoundTrip(0x81, 0xFFFD, -1);
    // %04x pads to four lowercase hex digits, so 0x80 prints as 0080; a negative back prints
    // unknown.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "20ac -> 0080\n20ac -> 0080 -> 20ac\n0081 -> fffd -> unknown\n");
}

}  // namespace
}  // namespace clientlib
