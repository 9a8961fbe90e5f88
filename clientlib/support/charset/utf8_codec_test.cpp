// Strict UTF-8 reading: DecodeUtf8 accepts exactly what glibc iconv accepts, and every
// converter family that reads UTF-8 refuses ill-formed input at the right byte (trailing
// bytes that are not continuation bytes, overlong forms, encoded surrogates, values above
// U+10FFFF) instead of turning it into some other character.
#include "clientlib/support/charset/utf8_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clientlib/support/charset/converter_factory.h"
#include "clientlib/support/charset/converter_test_util.h"
#include "clientlib/support/charset/iconv_reference.h"

namespace clientlib {
namespace {

using charset_testing::Bytes;
using charset_testing::Hex;
using charset_testing::IconvReference;
using charset_testing::RunOnce;

// Any status other than Ok counts as refusal, Incomplete included, so a truncated sequence counts
// as refused just as iconv fails on it.
bool OursAccepts(const std::string &s) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data());
    const unsigned char *end = p + s.size();
    while (p < end) {
        uint32_t v;
        size_t n;
        if (DecodeUtf8(p, end, &v, &n) != Utf8Status::Ok) return false;
        p += n;
    }
    return true;
}

TEST(Utf8CodecTest, AcceptsExactlyWhatIconvAccepts) {
    // Every scalar value has a UTF-32LE form, so iconv's success or failure decides whether the
    // UTF-8 was well formed.
    IconvReference iconv("UTF-8", "UTF-32LE");
    std::vector<std::string> inputs;
    // Every one- and two-byte string: 256 + 65536 = 65792 inputs.
    for (int a = 0; a < 256; ++a) {
        inputs.push_back(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b) inputs.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
    // Longer sequences: every lead with trailing bytes from around each boundary.
    const int edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    // Leads E0-FF with three or four bytes give 32 × 11 × 11 = 3872 three-byte and 32 × 11 × 11 ×
    // 11 = 42592 four-byte strings. The trailing bytes come from values below, at and above the
    // lo/hi limits of kLeadInfo.
    for (int lead = 0xE0; lead <= 0xFF; ++lead)
        for (int b : edges)
            for (int c : edges) {
                inputs.push_back({static_cast<char>(lead), static_cast<char>(b), static_cast<char>(c)});
                for (int d : edges)
                    inputs.push_back(
                        {static_cast<char>(lead), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)});
            }
    int checked = 0;
    for (const std::string &in : inputs) {
        std::string out;
        bool theirs = iconv.Convert(in, &out);
        // ASSERT stops at the first mismatch and shows the input's hex bytes.
        ASSERT_EQ(OursAccepts(in), theirs) << Hex(in);
        ++checked;
    }
    // A count above 65536 shows that at least the two-byte loop ran; the full count is 65792 +
    // 3872 + 42592 = 112256.
    EXPECT_GT(checked, 65536);
}

// "A", the bad bytes, "B": every family that reads UTF-8 stops after "A" with
// CvtUntranslatable, and ConvertWithQuestionMarks gives one "?" per ill-formed part.
const struct {
    const char *name;
    const char *bad;
    // One ? per maximal ill-formed part. E2 82 41 fails as a single Invalid part of length 2,
    // giving one ? before A. E0 80 80 fails on its first trail, since E0 needs A0-BF, so E0 and
    // each 80 give one ? apiece.
    const char *withQuestionMarks;
} kIllFormed[] = {
    {"lead C0 (overlong)", "C0 80", "A??B"},
    {"lead C1 (overlong)", "C1 BF", "A??B"},
    {"overlong three bytes", "E0 80 80", "A???B"},
    {"overlong three bytes, top", "E0 9F BF", "A???B"},
    {"surrogate D800", "ED A0 80", "A???B"},
    {"surrogate DFFF", "ED BF BF", "A???B"},
    {"overlong four bytes", "F0 8F BF BF", "A????B"},
    {"above U+10FFFF", "F4 90 80 80", "A????B"},
    {"lead F5", "F5 80 80 80", "A????B"},
    {"five-byte form", "F8 88 80 80 80", "A?????B"},
    {"lead FF", "FF", "A?B"},
    {"continuation byte as lead", "80", "A?B"},
    {"C3 then a letter", "C3 41", "A?AB"},
    {"C2 then another lead", "C2 C2 41", "A??AB"},
    {"three-byte lead then a letter", "E2 41 41", "A?AAB"},
    {"three-byte lead, one trail, letter", "E2 82 41", "A?AB"},
    {"four-byte lead, two trails, letter", "F0 9F 98 41", "A?AB"},
};

// The targets of every converter family that reads UTF-8: single-byte and multibyte code pages and
// every UTF-16 and UTF-32 form.
const CharsetId kUtf8Readers[] = {
    CharsetIso8859_1, CharsetUtf16NoBom, CharsetShiftJis,  CharsetEucJp,      CharsetWinAnsi,    CharsetWinOem,
    CharsetMacOsRoman, CharsetIso8859_15, CharsetIso8859_5, CharsetKoi8R,      CharsetCp1251,     CharsetUtf16Le,
    CharsetUtf16Be,   CharsetUtf16LeBom, CharsetUtf16BeBom, CharsetUtf16,      CharsetUtf32NoBom, CharsetUtf32Le,
    CharsetUtf32Be,   CharsetUtf32LeBom, CharsetUtf32BeBom, CharsetUtf32,      CharsetCp949,      CharsetCp936,
    CharsetCp950,     CharsetCp850,      CharsetCp858,      CharsetCp1253,     CharsetCp737,      CharsetIso8859_7,
    CharsetCp1250,    CharsetCp852,      CharsetIso8859_2,
};

TEST(Utf8CodecTest, EveryFamilyReadingUtf8RefusesIllFormedInput) {
    for (CharsetId id : kUtf8Readers) {
        auto enc = NewConverter(CharsetUtf8, id);
        ASSERT_TRUE(enc) << CharsetName(id);
        // head is what the converter writes for A alone, including the BOM for the forms that
        // write one.
        auto head = RunOnce(*enc, "A").out;  // "A" in the target, with any BOM
        for (const auto &c : kIllFormed) {
            SCOPED_TRACE(std::string(CharsetName(id)) + ": " + c.name);
            auto o = RunOnce(*enc, "A" + Bytes(c.bad) + "B");
            EXPECT_EQ(o.error, CvtUntranslatable);
            // Consumed 1 means src stops on the first bad byte rather than after it.
            EXPECT_EQ(o.consumed, 1u);
            EXPECT_EQ(o.out, head);
        }
    }
}

TEST(Utf8CodecTest, QuestionMarksReplaceEachIllFormedPart) {
    for (CharsetId id : {CharsetIso8859_1, CharsetWinAnsi, CharsetShiftJis, CharsetCp936}) {
        auto enc = NewConverter(CharsetUtf8, id);
        auto dec = NewConverter(id, CharsetUtf8);
        for (const auto &c : kIllFormed) {
            SCOPED_TRACE(std::string(CharsetName(id)) + ": " + c.name);
            std::string in = "A" + Bytes(c.bad) + "B";
            int32_t n = -1;
            // n receives the output length, which is then passed back as the input length for the
            // round trip.
            const char *out = enc->ConvertWithQuestionMarks(in.data(), in.size(), &n);
            ASSERT_NE(out, nullptr);
            // Compare in UTF-8 so that the é of one case reads the same in every target.
            const char *back = dec->ConvertShared(out, static_cast<size_t>(n), &n);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(std::string(back, static_cast<size_t>(n)), c.withQuestionMarks);
        }
    }
}

TEST(Utf8CodecTest, SequenceCutByTheEndIsPartialNotUntranslatable) {
    for (CharsetId id : kUtf8Readers) {
        auto enc = NewConverter(CharsetUtf8, id);
        for (const char *cut : {"E2", "E2 82", "F0 9F 98", "C3"}) {
            SCOPED_TRACE(std::string(CharsetName(id)) + ": " + cut);
            // A cut sequence is well formed so far, so each family reports CvtPartial and leaves
            // the cursor on the lead byte after A.
            auto o = RunOnce(*enc, "A" + Bytes(cut));
            EXPECT_EQ(o.error, CvtPartial);
            EXPECT_EQ(o.consumed, 1u);
        }
    }
}

TEST(Utf8CodecTest, BeyondTheBasicPlaneOnlyUnicodeTargetsAccept) {
    const std::string grin = Bytes("F0 9F 98 80");
    for (CharsetId id : kUtf8Readers) {
        SCOPED_TRACE(CharsetName(id));
        // U+1F600 lies beyond the basic plane. Unicode targets take all 4 bytes; the others stop
        // with nothing consumed.
        auto o = RunOnce(*NewConverter(CharsetUtf8, id), grin);
        if (IsUnicodeCharset(id)) {
            EXPECT_EQ(o.error, CvtOk);
            EXPECT_EQ(o.consumed, 4u);
        } else {
            EXPECT_EQ(o.error, CvtUntranslatable);
            EXPECT_EQ(o.consumed, 0u);
        }
    }
}

}  // namespace
}  // namespace clientlib
