// The 8-bit code pages (and ISO 8859-1) against glibc iconv over the whole code space:
// every byte decoded, every scalar value of the Basic Multilingual Plane encoded.
#include "clientlib/support/charset/single_byte_converters.h"

#include <gtest/gtest.h>

#include <set>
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

struct ReferenceCase {
    CharsetId id;
    const char *iconvName;
    // Differences from iconv that are intended, as "decode XX: ours / iconv" and
    // "encode U+XXXX: ours / iconv" lines (see Difference below).
    std::set<std::string> expected;
};

std::string Show(bool ok, const std::string &bytes) { return ok ? Hex(bytes) : std::string("none"); }

std::string Difference(const char *what, uint32_t code, bool ours, const std::string &ourOut, bool theirs,
                       const std::string &theirOut) {
    char head[32];
    std::snprintf(head, sizeof head, what[0] == 'd' ? "%s %02X: " : "%s U+%04X: ", what, code);
    return head + Show(ours, ourOut) + " / " + Show(theirs, theirOut);
}

// The ISO 8859 tables start at 0xA0: the C1 control bytes 0x80-0x9F, which iconv maps to
// U+0080-U+009F, are untranslatable here, and those characters have no byte.
std::set<std::string> IsoControls() {
    std::set<std::string> out;
    for (uint32_t b = 0x80; b < 0xA0; ++b) {
        out.insert(Difference("decode", b, false, "", true, Utf8Of(b)));
        out.insert(Difference("encode", b, false, "", true, std::string(1, static_cast<char>(b))));
    }
    return out;
}

const ReferenceCase kCases[] = {
    {CharsetIso8859_1, "ISO-8859-1", {}},
    {CharsetWinAnsi, "CP1252", {}},
    {CharsetWinOem, "IBM437", {}},
    // glibc's MACINTOSH predates Apple's mapping of 0xC6 (U+2206 INCREMENT, glibc U+0394)
    // and 0xF0 (the Apple logo at U+F8FF, glibc U+E01E).
    {CharsetMacOsRoman,
     "MACINTOSH",
     {"decode C6: E2 88 86 / CE 94", "decode F0: EF A3 BF / EE 80 9E", "encode U+0394: none / C6",
      "encode U+2206: C6 / none", "encode U+E01E: none / F0", "encode U+F8FF: F0 / none"}},
    {CharsetIso8859_15, "ISO-8859-15", IsoControls()},
    {CharsetIso8859_5, "ISO-8859-5", IsoControls()},
    {CharsetKoi8R, "KOI8-R", {}},
    {CharsetCp1251, "CP1251", {}},
    {CharsetCp850, "IBM850", {}},
    {CharsetCp858, "IBM858", {}},
    {CharsetCp1253, "CP1253", {}},
    {CharsetCp737, "CP737", {}},
    {CharsetIso8859_7, "ISO-8859-7", IsoControls()},
    {CharsetCp1250, "CP1250", {}},
    {CharsetCp852, "IBM852", {}},
    {CharsetIso8859_2, "ISO-8859-2", IsoControls()},
};

TEST(SingleByteConvertersTest, EveryByteAndEveryBmpCharacterMatchIconv) {
    for (const ReferenceCase &c : kCases) {
        SCOPED_TRACE(CharsetName(c.id));
        auto decoder = NewConverter(c.id, CharsetUtf8);
        auto encoder = NewConverter(CharsetUtf8, c.id);
        ASSERT_TRUE(decoder && encoder);
        IconvReference iconvDecode(c.iconvName, "UTF-8");
        IconvReference iconvEncode("UTF-8", c.iconvName);
        ASSERT_TRUE(iconvDecode.ok() && iconvEncode.ok());

        std::set<std::string> differences;
        for (uint32_t b = 0; b < 256; ++b) {
            std::string in(1, static_cast<char>(b));
            auto ours = RunOnce(*decoder, in);
            bool ourOk = ours.error == CvtOk && ours.consumed == 1;
            std::string theirs;
            bool theirOk = iconvDecode.Convert(in, &theirs);
            if (ourOk != theirOk || (ourOk && ours.out != theirs))
                differences.insert(Difference("decode", b, ourOk, ours.out, theirOk, theirs));
            if (!ourOk) {
                EXPECT_EQ(ours.error, CvtUntranslatable) << "byte " << b;
            }
        }
        for (uint32_t v = 0; v < 0x10000; ++v) {
            if (v >= 0xD800 && v <= 0xDFFF) continue;
            std::string in = Utf8Of(v);
            auto ours = RunOnce(*encoder, in);
            bool ourOk = ours.error == CvtOk && ours.consumed == in.size();
            // A leading U+FEFF is a byte order mark and is dropped: encode it after a letter.
            if (v == 0xFEFF) continue;
            std::string theirs;
            bool theirOk = iconvEncode.Convert(in, &theirs);
            if (ourOk != theirOk || (ourOk && ours.out != theirs))
                differences.insert(Difference("encode", v, ourOk, ours.out, theirOk, theirs));
            if (!ourOk) {
                EXPECT_EQ(ours.error, CvtUntranslatable) << "U+" << std::hex << v;
                EXPECT_EQ(ours.consumed, 0u);
            }
        }
        std::set<std::string> unexpected, missing;
        for (const auto &d : differences)
            if (!c.expected.count(d)) unexpected.insert(d);
        for (const auto &d : c.expected)
            if (!differences.count(d)) missing.insert(d);
        std::string report;
        for (const auto &d : unexpected) report += "  unexpected: " + d + "\n";
        for (const auto &d : missing) report += "  expected but agreed: " + d + "\n";
        EXPECT_TRUE(report.empty()) << report;
    }
}

TEST(SingleByteConvertersTest, PagesAndPairsAreTheSameInverse) {
    for (int i = 0; i < kSingleByteTableCount; ++i) {
        const SingleByteTable &t = kSingleByteTables[i];
        SCOPED_TRACE(CharsetName(t.charset));
        for (uint32_t v = 0; v < 0x10000; ++v) {
            int byPairs = SingleByteLookup(t, v);
            unsigned byPages = SingleBytePageLookup(t, v);
            ASSERT_EQ(byPairs < 0 ? 0u : static_cast<unsigned>(byPairs), byPages) << std::hex << v;
            if (byPairs >= 0) {
                ASSERT_EQ(t.bytes[byPairs - t.start], v);
            }
        }
    }
}

}  // namespace
}  // namespace clientlib
