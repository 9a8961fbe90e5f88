// The CJK converters' side of the Convert contract: user-defined areas, lead bytes,
// malformed UTF-8, stops and cursors, line and column, conversion in pieces with the
// incomplete character carried over, question marks and the table dumps.
#include "clientlib/support/charset/cjk_converters.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clientlib/support/charset/double_byte_converter.h"

namespace clientlib {
namespace {

// "C3 A9 41" -> the three bytes.
std::string X(const char *hex) {
    std::string out;
    // Needs two characters left and skips spaces, so a trailing single digit is ignored. For
    // example, "C3 A9" gives the two bytes 0xC3 and 0xA9.
    for (const char *p = hex; p[0] && p[1];) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        // Exactly two characters are read as base 16 and the result is cast to char.
        out += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
        p += 2;
    }
    return out;
}

// Renders bytes as uppercase two-digit hex separated by single spaces, so gtest failures show
// readable byte lists. b holds " XX" plus the terminator.
std::string Hex(const std::string &s) {
    std::string out;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, out.empty() ? "%02X" : " %02X", c);
        out += b;
    }
    return out;
}

// out is the bytes written, error is LastError after the call, and consumed is how far the source
// cursor moved.
struct Outcome {
    std::string out;
    int32_t error;
    size_t consumed;
};

// One Convert call over the whole input, after ResetState, with `room` bytes of output.
Outcome Convert1(CharsetConverter &c, const std::string &in, size_t room = 64) {
    // Clears the error and state left by the previous case, so that case cannot decide this one's
    // outcome.
    c.ClearError();
    c.ResetState();
    // Bytes after the input's end must never be read: the string stops there, and the
    // output buffer is exactly `room` bytes.
    std::vector<char> out(room);
    const char *src = in.data();
    char *dst = out.data();
    // A single call: when it stops, src rests before the character it could not convert, so
    // consumed counts only the bytes converted.
    c.Convert(src, in.data() + in.size(), dst, out.data() + out.size());
    // std::string(out.data(), dst) keeps exactly the bytes written.
    return {std::string(out.data(), dst), c.LastError(), static_cast<size_t>(src - in.data())};
}

struct Case {
    const char *name;
    CharsetId from, to;
    const char *in;   // hex
    const char *out;  // hex, what is written
    int32_t error;
    size_t consumed;
};

// Each row is one Convert call with 64 bytes of room. For example, "sjis lead at end" ("41 81")
// writes "41", stops with CvtPartial and consumes 1, because 81 is a lead byte waiting for its
// trail. "sjis unmapped pair" likewise stops before 85 40 with CvtUntranslatable.
const Case kCases[] = {
    // Shift-JIS.
    {"sjis user-defined first", CharsetShiftJis, CharsetUtf8, "F0 40", "EE 80 80", CvtOk, 2},
    {"sjis user-defined after 7F gap", CharsetShiftJis, CharsetUtf8, "F0 80", "EE 80 BF", CvtOk, 2},
    {"sjis user-defined last", CharsetShiftJis, CharsetUtf8, "F9 FC", "EE 9D 97", CvtOk, 2},
    {"sjis to user-defined", CharsetUtf8, CharsetShiftJis, "EE 80 BF", "F0 80", CvtOk, 3},
    {"sjis to last user-defined", CharsetUtf8, CharsetShiftJis, "EE 9D 97", "F9 FC", CvtOk, 3},
    {"sjis beyond user-defined", CharsetUtf8, CharsetShiftJis, "EE 9D 98", "", CvtUntranslatable, 0},
    {"sjis half-width katakana", CharsetShiftJis, CharsetUtf8, "A1", "EF BD A1", CvtOk, 1},
    {"sjis ideographic space", CharsetShiftJis, CharsetUtf8, "81 40", "E3 80 80", CvtOk, 2},
    {"sjis single A0", CharsetShiftJis, CharsetUtf8, "A0 41", "EF A3 B0 41", CvtOk, 2},
    {"sjis single FD-FF", CharsetShiftJis, CharsetUtf8, "FD FE FF", "EF A3 B1 EF A3 B2 EF A3 B3", CvtOk, 3},
    {"sjis to single A0", CharsetUtf8, CharsetShiftJis, "EF A3 B0 EF A3 B3", "A0 FF", CvtOk, 6},
    {"sjis lead at end", CharsetShiftJis, CharsetUtf8, "41 81", "41", CvtPartial, 1},
    {"sjis 0x80 is a lead", CharsetShiftJis, CharsetUtf8, "80", "", CvtPartial, 0},
    {"sjis unmapped pair", CharsetShiftJis, CharsetUtf8, "41 85 40", "41", CvtUntranslatable, 1},
    {"sjis IBM extension wins", CharsetUtf8, CharsetShiftJis, "E2 85 B0", "FA 40", CvtOk, 3},
    {"sjis NEC row 13 kept", CharsetUtf8, CharsetShiftJis, "E2 85 A0", "87 54", CvtOk, 3},
    {"sjis best fit yen", CharsetUtf8, CharsetShiftJis, "C2 A5", "5C", CvtOk, 2},
    {"sjis best fit overline", CharsetUtf8, CharsetShiftJis, "E2 80 BE", "7E", CvtOk, 3},
    {"sjis best fit cent", CharsetUtf8, CharsetShiftJis, "C2 A2", "81 91", CvtOk, 2},
    // EUC-JP.
    {"euc user-defined", CharsetEucJp, CharsetUtf8, "F5 A1", "EE 80 80", CvtOk, 2},
    {"euc user-defined 8F", CharsetEucJp, CharsetUtf8, "8F F5 A1", "EE 8E AC", CvtOk, 3},
    {"euc to user-defined 8F", CharsetUtf8, CharsetEucJp, "EE 8E AC", "8F F5 A1", CvtOk, 3},
    {"euc to user-defined", CharsetUtf8, CharsetEucJp, "EE 80 80", "F5 A1", CvtOk, 3},
    {"euc user-defined on IBM row", CharsetUtf8, CharsetEucJp, "EE 85 B8", "", CvtUntranslatable, 0},
    {"euc NEC-selected row", CharsetEucJp, CharsetUtf8, "F9 A1", "E7 BA 8A", CvtOk, 2},
    {"euc katakana", CharsetEucJp, CharsetUtf8, "8E A1", "EF BD A1", CvtOk, 2},
    {"euc ideographic space", CharsetEucJp, CharsetUtf8, "A1 A1", "E3 80 80", CvtOk, 2},
    {"euc 8E A0", CharsetEucJp, CharsetUtf8, "8E A0", "EF A3 B0", CvtOk, 2},
    {"euc to 8E A0", CharsetUtf8, CharsetEucJp, "EF A3 B0", "8E A0", CvtOk, 3},
    {"euc to 8E FF", CharsetUtf8, CharsetEucJp, "EF A3 B3", "8E FF", CvtOk, 3},
    {"euc JIS X 0212", CharsetEucJp, CharsetUtf8, "8F B0 A1", "E4 B8 82", CvtOk, 3},
    {"euc IBM extension row 73", CharsetEucJp, CharsetUtf8, "8F F3 F3", "E2 85 B0", CvtOk, 3},
    {"euc 8E needs A0-FF", CharsetEucJp, CharsetUtf8, "8E 41", "", CvtUntranslatable, 0},
    {"euc 8F needs A1-FE", CharsetEucJp, CharsetUtf8, "8F 41 41", "", CvtUntranslatable, 0},
    {"euc 8F cut", CharsetEucJp, CharsetUtf8, "41 8F B0", "41", CvtPartial, 1},
    {"euc DEL has no code", CharsetUtf8, CharsetEucJp, "41 7F", "41", CvtUntranslatable, 1},
    {"euc best fit yen", CharsetUtf8, CharsetEucJp, "C2 A5", "5C", CvtOk, 2},
    {"euc best fit cent", CharsetUtf8, CharsetEucJp, "C2 A2", "A1 F1", CvtOk, 2},
    // Double-byte code pages.
    {"cp936 euro", CharsetCp936, CharsetUtf8, "80", "E2 82 AC", CvtOk, 1},
    {"cp936 to euro", CharsetUtf8, CharsetCp936, "E2 82 AC", "80", CvtOk, 3},
    {"cp936 FF", CharsetCp936, CharsetUtf8, "FF", "", CvtUntranslatable, 0},
    {"cp936 lead at end", CharsetCp936, CharsetUtf8, "D6", "", CvtPartial, 0},
    {"cp936 pair", CharsetCp936, CharsetUtf8, "D6 D0 CE C4", "E4 B8 AD E6 96 87", CvtOk, 4},
    {"cp949 C9 is no lead", CharsetCp949, CharsetUtf8, "C9", "", CvtUntranslatable, 0},
    {"cp949 hangul", CharsetCp949, CharsetUtf8, "B0 A1", "EA B0 80", CvtOk, 2},
    {"cp949 extended hangul", CharsetCp949, CharsetUtf8, "81 41", "EA B0 82", CvtOk, 2},
    {"cp950 C7 is no lead", CharsetCp950, CharsetUtf8, "C7", "", CvtUntranslatable, 0},
    {"cp950 C8 is no lead", CharsetCp950, CharsetUtf8, "C8", "", CvtUntranslatable, 0},
    {"cp950 C6A1 is not mapped", CharsetCp950, CharsetUtf8, "C6 A1", "", CvtUntranslatable, 0},
    {"cp950 pair", CharsetCp950, CharsetUtf8, "A4 A4", "E4 B8 AD", CvtOk, 2},
    {"cp950 to pair", CharsetUtf8, CharsetCp950, "E4 B8 AD", "A4 A4", CvtOk, 3},
};

TEST(CjkConverterTest, Cases) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CharsetConverter> cvt = NewCjkConverter(c.from, c.to);
        ASSERT_TRUE(cvt);
        Outcome o = Convert1(*cvt, X(c.in));
        // Compared as Hex strings so that a mismatch prints the bytes.
        EXPECT_EQ(Hex(o.out), Hex(X(c.out)));
        EXPECT_EQ(o.error, c.error);
        EXPECT_EQ(o.consumed, c.consumed);
    }
}

// The five sets NewCjkConverter handles. Loops below build each set's converters from this list.
const CharsetId kSets[] = {CharsetShiftJis, CharsetEucJp, CharsetCp936, CharsetCp949, CharsetCp950};

// What every encoder does with UTF-8 that is ill-formed, outside the BMP or cut short:
// stop at the sequence's first byte, having written what came before.
TEST(CjkConverterTest, EncodersRefuseMalformedUtf8) {
    struct Bad {
        const char *name;
        const char *in;
        int32_t error;
    };
    // Every input starts with 41, so each case expects "41" written and 1 consumed. Sequences cut
    // short give CvtPartial, because more input could complete them; all others give
    // CvtUntranslatable. That includes EF BB BF after 41, which is no longer at the start and so
    // is not dropped.
    const Bad kBad[] = {
        {"outside the BMP", "41 F0 9F 98 80", CvtUntranslatable},
        {"bad continuation", "41 E3 41 41", CvtUntranslatable},
        {"bad second continuation", "41 E3 81 41", CvtUntranslatable},
        {"overlong C0", "41 C0 AF", CvtUntranslatable},
        {"overlong E0", "41 E0 80 AF", CvtUntranslatable},
        {"surrogate", "41 ED A0 80", CvtUntranslatable},
        {"above U+10FFFF", "41 F4 90 80 80", CvtUntranslatable},
        {"stray continuation", "41 80", CvtUntranslatable},
        {"lead F8", "41 F8 88 80 80 80", CvtUntranslatable},
        {"cut three-byte", "41 E3 81", CvtPartial},
        {"cut two-byte", "41 C2", CvtPartial},
        {"BOM not at start", "41 EF BB BF", CvtUntranslatable},
    };
    for (CharsetId set : kSets) {
        // One encoder serves all inputs of a set; Convert1 calls ResetState before each input.
        std::unique_ptr<CharsetConverter> cvt = NewCjkConverter(CharsetUtf8, set);
        for (const Bad &b : kBad) {
            SCOPED_TRACE(std::string(CharsetName(set)) + ": " + b.name);
            Outcome o = Convert1(*cvt, X(b.in));
            EXPECT_EQ(Hex(o.out), "41");
            EXPECT_EQ(o.error, b.error);
            EXPECT_EQ(o.consumed, 1u);
        }
        // A byte order mark at the start of a text is dropped.
        Outcome o = Convert1(*cvt, X("EF BB BF 41"));
        EXPECT_EQ(Hex(o.out), "41");
        EXPECT_EQ(o.error, CvtOk);
    }
}

// Mixed text of every set's repertoire: ASCII, line feeds, kana or hangul, ideographs,
// full-width forms.
std::string MixedText(CharsetId set) {
    // Every text shares an ASCII first line ending in '\n' and ends in "end" without a newline,
    // which the column check of the pieces test relies on.
    std::string common = "Line one: plain ASCII.\nLine two: ";
    switch (set) {
    case CharsetShiftJis:
    case CharsetEucJp:
        return common + "日本語のテキスト、ｶﾀｶﾅ、ＡＢＣ①ⅰ。\n第三行：漢字とかな\n" +
               (set == CharsetEucJp ? "丂丄丅\n" : "") + "end";
    case CharsetCp936:
        return common + "中文文本，简体字：汉语拼音。€\n第三行。\nend";
    case CharsetCp949:
        return common + "한국어 텍스트, 漢字 섞어 쓰기. 똠방각하\n셋째 줄\nend";
    // The default branch serves cp950 with traditional characters.
    default:
        return common + "中文文本，繁體字：漢語。\n第三行。\nend";
    }
}

std::string Repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Converts `in` in pieces of `piece` bytes into an output of `room` bytes at a time,
// carrying an incomplete character over to the next piece as a file reader does.
std::string ConvertInPieces(CharsetConverter &c, const std::string &in, size_t piece, size_t room, bool *ok) {
    c.ClearError();
    c.ResetState();
    // Lines start at 1, so after a text with k line feeds the tests expect Line() to be k + 1.
    c.SetPosition(1, 0);
    std::string result;
    std::string carry;
    size_t pos = 0;
    std::vector<char> out(room);
    *ok = false;
    // Bounds the outer loop so that a converter that never finishes cannot hang the test; ok then
    // stays false.
    for (int guard = 0; guard < 1000000; ++guard) {
        // take becomes 0 once all input is taken; the block is then only the carried bytes.
        size_t take = std::min(piece, in.size() - pos);
        // Bytes the previous block left unconsumed (an incomplete character) go in front of the
        // next piece.
        std::string block = carry + in.substr(pos, take);
        pos += take;
        const char *src = block.data();
        const char *end = block.data() + block.size();
        // Drain the block through the small output buffer.
        for (;;) {
            c.ClearError();
            char *dst = out.data();
            const char *before = src;
            // Each call starts the output at out.data(), so only what this call wrote is appended.
            c.Convert(src, end, dst, out.data() + out.size());
            result.append(out.data(), dst);
            // An untranslatable character ends the whole conversion with ok left false.
            if (c.LastError() == CvtUntranslatable) return result;
            // With at least 3 bytes of room, as the test below gives, a call that neither consumes
            // nor writes means the rest is the start of a character that needs more input.
            if (src == end || (src == before && dst == out.data())) break;
        }
        carry.assign(src, end);
        // Ends once all input is taken and either nothing is left or a pass added no bytes. For
        // example, a cut lead byte carried into a pass with take 0 ends with ok false instead of
        // looping.
        if (pos == in.size() && (carry.empty() || take == 0)) {
            *ok = carry.empty();
            return result;
        }
    }
    return result;
}

TEST(CjkConverterTest, PiecesOfEverySizeGiveTheWholeConversion) {
    for (CharsetId set : kSets) {
        std::unique_ptr<CharsetConverter> enc = NewCjkConverter(CharsetUtf8, set);
        std::unique_ptr<CharsetConverter> dec = enc->Reverse();
        // Three copies make each piece size cut characters at many different offsets.
        std::string utf8 = Repeat(MixedText(set), 3);
        int32_t n = 0;
        // The reference result comes from one whole-text call, and both directions are compared
        // against it.
        const char *whole = enc->ConvertShared(utf8.data(), utf8.size(), &n);
        ASSERT_TRUE(whole) << CharsetName(set);
        std::string encoded(whole, static_cast<size_t>(n));
        int32_t lines = 1 + static_cast<int32_t>(std::count(utf8.begin(), utf8.end(), '\n'));
        // Piece sizes 1..17 and room 3 + piece % 5 (3 to 7 bytes) move where input pieces and
        // output stops fall. Three bytes is the longest single character these texts produce.
        for (size_t piece = 1; piece <= 17; ++piece) {
            SCOPED_TRACE(std::string(CharsetName(set)) + " piece " + std::to_string(piece));
            size_t room = 3 + piece % 5;
            bool ok;
            EXPECT_EQ(ConvertInPieces(*enc, utf8, piece, room, &ok), encoded);
            EXPECT_TRUE(ok);
            EXPECT_EQ(enc->Line(), lines);
            // Decoding the encoded bytes in pieces must give back the original UTF-8, so the round
            // trip is checked too.
            EXPECT_EQ(ConvertInPieces(*dec, encoded, piece, room, &ok), utf8);
            EXPECT_TRUE(ok);
            EXPECT_EQ(dec->Line(), lines);
            // The text ends "end" after its last '\n', and Position::Count resets the column to 0
            // at '\n' and adds 1 per character, giving 3.
            EXPECT_EQ(dec->Column(), 3);
        }
    }
}

TEST(CjkConverterTest, NoRoomStopsBeforeTheCharacter) {
    std::unique_ptr<CharsetConverter> enc = NewCjkConverter(CharsetUtf8, CharsetShiftJis);
    // With room 2, "A" takes 1 byte, and あ needs 2 bytes in Shift-JIS where only 1 is left. The
    // call stops before あ with CvtPartial, having consumed only "A".
    Outcome o = Convert1(*enc, X("41 E3 81 82"), 2);  // "Aあ": あ needs two bytes
    EXPECT_EQ(Hex(o.out), "41");
    EXPECT_EQ(o.error, CvtPartial);
    EXPECT_EQ(o.consumed, 1u);
    std::unique_ptr<CharsetConverter> dec = NewCjkConverter(CharsetEucJp, CharsetUtf8);
    // 8F B0 A1 decodes to U+4E02, whose UTF-8 needs 3 bytes. With room 2, nothing is written or
    // consumed, and the error is the same CvtPartial a cut input gives.
    o = Convert1(*dec, X("8F B0 A1"), 2);  // three bytes of UTF-8 needed
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.error, CvtPartial);
    EXPECT_EQ(o.consumed, 0u);
}

TEST(CjkConverterTest, LineAndColumnCountCharacters) {
    std::unique_ptr<CharsetConverter> dec = NewCjkConverter(CharsetShiftJis, CharsetUtf8);
    Outcome o = Convert1(*dec, X("82 A0 0A 82 A2 82 A4 0A 41 82 A6"));
    EXPECT_EQ(o.error, CvtOk);
    EXPECT_EQ(dec->Line(), 3);
    EXPECT_EQ(dec->Column(), 2);
}

// Question marks replace exactly the bad character: a lead byte with a byte of its trail
// range, a lead byte alone before anything else, an ill-formed UTF-8 part.
TEST(CjkConverterTest, QuestionMarksStepOverOneBadCharacter) {
    struct Q {
        CharsetId from, to;
        const char *in;
        const char *out;
    };
    // One ? replaces each bad character. 85 40 is an unmapped pair. For 81 0A, 0A is outside the
    // trail range, so only 81 is replaced and 0A kept. 8F A1 A1 is three bytes replaced by one
    // mark. E3 41 replaces only E3. F0 9F 98 80 is outside the BMP and is replaced whole. EA B0 80
    // is a well-formed character without a cp936 code.
    const Q kQ[] = {
        {CharsetShiftJis, CharsetUtf8, "41 85 40 42", "41 3F 42"},
        {CharsetShiftJis, CharsetUtf8, "41 81 0A 42", "41 3F 0A 42"},
        {CharsetEucJp, CharsetUtf8, "41 8E 41 42", "41 3F 41 42"},
        {CharsetEucJp, CharsetUtf8, "41 8F A1 A1 42", "41 3F 42"},
        {CharsetEucJp, CharsetUtf8, "41 A1 41", "41 3F 41"},
        {CharsetCp949, CharsetUtf8, "41 C9 42", "41 3F 42"},
        {CharsetCp950, CharsetUtf8, "41 C6 A1 42", "41 3F 42"},
        {CharsetUtf8, CharsetShiftJis, "41 E3 41 42", "41 3F 41 42"},
        {CharsetUtf8, CharsetEucJp, "41 F0 9F 98 80 42", "41 3F 42"},
        {CharsetUtf8, CharsetCp936, "41 EA B0 80 42", "41 3F 42"},
    };
    for (const Q &q : kQ) {
        SCOPED_TRACE(q.in);
        std::unique_ptr<CharsetConverter> cvt = NewCjkConverter(q.from, q.to);
        std::string in = X(q.in);
        int32_t n = -1;
        const char *r = cvt->ConvertWithQuestionMarks(in.data(), in.size(), &n);
        ASSERT_TRUE(r);
        EXPECT_EQ(Hex(std::string(r, static_cast<size_t>(n))), Hex(X(q.out)));
        // Without question marks, each input fails outright, so every row really holds an
        // untranslatable character.
        EXPECT_EQ(cvt->ConvertShared(in.data(), in.size(), &n), nullptr);
    }
}

TEST(CjkConverterTest, FactoryCloneAndReverse) {
    for (CharsetId set : kSets) {
        SCOPED_TRACE(CharsetName(set));
        // From and To report the pair, and Reverse gives the converter with the two swapped.
        std::unique_ptr<CharsetConverter> dec = NewCjkConverter(set, CharsetUtf8);
        ASSERT_TRUE(dec);
        EXPECT_EQ(dec->From(), set);
        EXPECT_EQ(dec->To(), CharsetUtf8);
        std::unique_ptr<CharsetConverter> enc = dec->Reverse();
        EXPECT_EQ(enc->From(), CharsetUtf8);
        EXPECT_EQ(enc->To(), set);
        std::string text = MixedText(set);
        int32_t n = 0;
        std::unique_ptr<char[]> encoded = enc->ConvertToNew(text.data(), text.size(), &n);
        ASSERT_TRUE(encoded);
        std::unique_ptr<CharsetConverter> copy = dec->Clone();
        // A clone of the decoder converts the encoded text back; equality with the original checks
        // the round trip.
        const char *back = copy->ConvertShared(encoded.get(), static_cast<size_t>(n), &n);
        ASSERT_TRUE(back);
        EXPECT_EQ(std::string(back, static_cast<size_t>(n)), text);
        // Only pairs of UTF-8 with one CJK set are built: the same set on both sides, a non-UTF-8
        // partner, UTF-8 to itself and UTF-8 to winansi all give nullptr.
        EXPECT_FALSE(NewCjkConverter(set, set));
        EXPECT_FALSE(NewCjkConverter(set, CharsetIso8859_1));
    }
    EXPECT_FALSE(NewCjkConverter(CharsetUtf8, CharsetUtf8));
    EXPECT_FALSE(NewCjkConverter(CharsetUtf8, CharsetWinAnsi));
}

TEST(CjkConverterTest, LeadBytesOfTheDoubleByteCodePages) {
    struct Lead {
        CharsetId set;
        unsigned first, last;
        std::vector<unsigned> not_leads;
    };
    // The lead ranges are cp936 81..FE, cp949 81..FD except C9, and cp950 A1..F9 except C7 and C8.
    // All 256 byte values are checked, so bytes outside a range must not be leads either.
    const Lead kLeads[] = {
        {CharsetCp936, 0x81, 0xFE, {}},
        {CharsetCp949, 0x81, 0xFD, {0xC9}},
        {CharsetCp950, 0xA1, 0xF9, {0xC7, 0xC8}},
    };
    for (const Lead &l : kLeads) {
        // Builds the decoder straight from the page description, which must exist for these three
        // sets.
        DoubleByteToUtf8 dec(*DoubleByteCodePageFor(l.set));
        for (unsigned b = 0; b < 256; ++b) {
            bool expected = b >= l.first && b <= l.last &&
                            std::find(l.not_leads.begin(), l.not_leads.end(), b) == l.not_leads.end();
            EXPECT_EQ(dec.IsLeadByte(static_cast<unsigned char>(b)), expected) << CharsetName(l.set) << " " << b;
        }
    }
}

TEST(CjkConverterTest, DumpFormats) {
    struct Dump {
        CharsetId from, to;
        uint32_t code, mapped;
        int64_t back;
        const char *mapping;
        const char *roundTrip;
    };
    // Shift-JIS, cp949 and cp936 expect lowercase hex of at least four digits. EUC-JP expects a
    // six-wide right-aligned column: 0x41 prints "    41", 0xA1 prints "  8ea1", and code 0x3021
    // prints "8fb0a1", each byte plus 0x80 after 8F.
    const Dump kDumps[] = {
        {CharsetShiftJis, CharsetUtf8, 0x8140, 0x3000, 0x8140, "8140 -> U+3000\n", "8140 -> U+3000 -> 8140\n"},
        {CharsetUtf8, CharsetShiftJis, 0x3000, 0x8140, -1, "U+3000 -> 8140\n", "U+3000 -> 8140 -> unknown\n"},
        {CharsetCp949, CharsetUtf8, 0xB0A1, 0xAC00, -1, "b0a1 -> U+ac00\n", "b0a1 -> U+ac00 -> unknown\n"},
        {CharsetUtf8, CharsetCp936, 0x4E2D, 0xD6D0, 0x4E2D, "U+4e2d -> d6d0\n", "U+4e2d -> d6d0 -> U+4e2d\n"},
        {CharsetEucJp, CharsetUtf8, 0x41, 0x41, 0x41, "    41 -> U+0041\n", "    41 -> U+0041 ->     41\n"},
        {CharsetEucJp, CharsetUtf8, 0xA1, 0xFF61, 0xA1, "  8ea1 -> U+ff61\n", "  8ea1 -> U+ff61 ->   8ea1\n"},
        {CharsetEucJp, CharsetUtf8, 0x3021, 0x4E02, -1, "8fb0a1 -> U+4e02\n", "8fb0a1 -> U+4e02 -> unknown\n"},
        {CharsetUtf8, CharsetEucJp, 0x3000, 0xA1A1, 0x3000, "U+3000 ->   a1a1\n", "U+3000 ->   a1a1 -> U+3000\n"},
    };
    for (const Dump &d : kDumps) {
        std::unique_ptr<CharsetConverter> cvt = NewCjkConverter(d.from, d.to);
        // The dump methods print to stdout, so the output is captured to compare both lines at
        // once.
        testing::internal::CaptureStdout();
        cvt->DumpMapping(d.code, d.mapped);
        // A back value of -1 makes the round-trip line end in "unknown".
        cvt->DumpRoundTrip(d.code, d.mapped, d.back);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(d.mapping) + d.roundTrip);
    }
}

}  // namespace
}  // namespace clientlib
