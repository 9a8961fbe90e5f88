/*
 * Table-driven GoogleTest cases for TextOps and IntegerText. CaseModeScope sets the process-wide
 * CaseMode for a block and restores the earlier mode on exit, so each case runs under a known mode
 * without affecting later tests. Span overloads get strings with extra bytes past the span's
 * length, which shows those bytes are never read. Functions writing to an out buffer start from
 * stale or prefixed contents, which shows whether they replace or append. DumpBytes output is
 * captured by installing a collecting trace sink on the thread.
 */
#include "clientlib/support/text_ops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "clientlib/support/case_mode.h"
#include "clientlib/support/copying_var_dict.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {
namespace {

class CaseModeScope {
public:
    // The current mode is read before the new one is set, so nested scopes restore in reverse
    // order.
    explicit CaseModeScope(CaseMode mode) : saved_(GetCaseMode()) { SetCaseMode(mode); }
    ~CaseModeScope() { SetCaseMode(saved_); }

private:
    CaseMode saved_;
};

// ComparePrefixByMode is checked by sign only, whereas CompareByMode is checked against exact
// differences.
int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

TEST(TextOpsTest, CompareByMode) {
    struct Case {
        const char *a;
        const char *b;
        int sensitive, insensitive, hybrid;  // exact values where they matter
    } cases[] = {
        {"abc", "ABC", 32, 0, 32},
        {"ABC", "abc", -32, 0, -32},
        {"abd", "ABC", 32, 1, 1},
        {"abc", "abc", 0, 0, 0},
        {"ab", "abc", -'c', -'c', -'c'},
        {"", "", 0, 0, 0},
        {"a[", "A{", 32, '[' - '{', '[' - '{'},   // '[' sits between the cases
        {"\xE9", "\xC9", 0x20, 0x20, 0x20},       // no folding above 0x7F
        {"Zeta", "alpha", 'Z' - 'a', 'z' - 'a', 'z' - 'a'},
    };
    // Each case runs under all three modes, and CompareNoCase must match the insensitive column
    // whatever mode is set. "ab" vs "abc" gives 0 - 'c' everywhere, since the NUL meets 'c'.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        {
            CaseModeScope m(CaseSensitive);
            EXPECT_EQ(TextOps::CompareByMode(c.a, c.b), c.sensitive);
        }
        {
            CaseModeScope m(CaseInsensitive);
            EXPECT_EQ(TextOps::CompareByMode(c.a, c.b), c.insensitive);
            EXPECT_EQ(TextOps::CompareNoCase(c.a, c.b), c.insensitive);
        }
        {
            CaseModeScope m(CaseHybrid);
            EXPECT_EQ(TextOps::CompareByMode(c.a, c.b), c.hybrid);
            EXPECT_EQ(TextOps::CompareNoCase(c.a, c.b), c.insensitive);
        }
    }
}

TEST(TextOpsTest, CharComparisonsByMode) {
    {
        CaseModeScope m(CaseSensitive);
        EXPECT_FALSE(TextOps::EqualCharByMode('a', 'A'));
        EXPECT_EQ(TextOps::CompareCharByMode('a', 'A'), 32);
    }
    {
        CaseModeScope m(CaseInsensitive);
        EXPECT_TRUE(TextOps::EqualCharByMode('a', 'A'));
        EXPECT_EQ(TextOps::CompareCharByMode('a', 'A'), 0);
        // 0xE9 and 0xC9 differ by 0x20 like a case pair but lie above 0x7F, so they do not fold.
        EXPECT_FALSE(TextOps::EqualCharByMode(0xE9, 0xC9));
    }
    {
        // Under CaseHybrid ordering folds but equality does not, so 'a' and 'A' compare 0 yet are
        // unequal.
        CaseModeScope m(CaseHybrid);
        EXPECT_FALSE(TextOps::EqualCharByMode('a', 'A'));
        EXPECT_EQ(TextOps::CompareCharByMode('a', 'A'), 0);
    }
}

TEST(TextOpsTest, ComparePrefixByMode) {
    struct Case {
        const char *a, *b;
        CaseMode mode;
        // Only the expected sign is given. For hybrid, "//DEPOT/" matches "//depot/..." when
        // folded and falls back to 'D' - 'd', which is negative.
        int sign;
    } cases[] = {
        {"//depot/", "//depot/main/x", CaseSensitive, 0},
        {"//DEPOT/", "//depot/main/x", CaseSensitive, -1},
        {"//DEPOT/", "//depot/main/x", CaseInsensitive, 0},
        {"//DEPOT/", "//depot/main/x", CaseHybrid, -1},
        {"abcd", "abc", CaseSensitive, 1},
        {"abcd", "ABC", CaseInsensitive, 1},
        {"", "anything", CaseSensitive, 0},
        {"abd", "abc", CaseInsensitive, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b + " mode " + std::to_string(c.mode));
        CaseModeScope m(c.mode);
        // b's bytes after its length must not count.
        std::string b = std::string(c.b) + "zzzz";
        // The span's length excludes the "zzzz" suffix, so "abcd" vs "abc" must see b end rather
        // than meet 'z'.
        EXPECT_EQ(Sign(TextOps::ComparePrefixByMode(c.a, TextSpan(b.data(), std::strlen(c.b)))), c.sign);
    }
}

TEST(TextOpsTest, ParseIntegerAndIsNumeric) {
    struct Case {
        const char *text;
        int64_t value;
        // This is the expected IsNumeric result. "  -42xyz" still parses to -42 because parsing
        // stops at the first non-digit, but it is not numeric.
        bool numeric;
    } cases[] = {
        {"  -42xyz", -42, false},
        {"x", 0, false},
        {"", 0, false},
        {" +7", 7, true},
        {"7 ", 7, false},
        {"-", 0, false},
        {"\t\n\v\f\r12", 12, true},
        {"\xA0" "5", 0, false},  // bytes above 0x7F are not white space
        {"9223372036854775807", INT64_MAX, true},
        {"-9223372036854775808", INT64_MIN, true},
        // Twenty digits wrap in unsigned arithmetic: 10^19 mod 2^64 read as signed.
        {"10000000000000000000", static_cast<int64_t>(UINT64_C(10000000000000000000)), true},
        {"99999999999999999999999", 200376420520689663, true},  // mod 2^64
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextOps::ParseInteger(c.text), c.value);
        EXPECT_EQ(TextOps::IsNumeric(c.text), c.numeric);
        // The span form reads no further than its length.
        std::string padded = std::string(c.text) + "123";
        // The length excludes the "123" suffix; reading past it would turn "" into 123.
        TextSpan span(padded.data(), std::strlen(c.text));
        EXPECT_EQ(TextOps::ParseInteger(span), c.value);
        EXPECT_EQ(TextOps::IsNumeric(span), c.numeric);
    }
}

TEST(TextOpsTest, FormatIntegerRoundTrips) {
    struct Case {
        int64_t value;
        const char *text;
    } cases[] = {
        {-305, "-305"},
        {0, "0"},
        {7, "7"},
        {INT64_MAX, "9223372036854775807"},
        {INT64_MIN, "-9223372036854775808"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The buffer is exactly kIntegerTextSize bytes, as FormatInteger requires before end.
        // INT64_MIN needs 20 characters plus the NUL.
        char buffer[TextOps::kIntegerTextSize];
        char *end = buffer + sizeof buffer;
        const char *first = TextOps::FormatInteger(c.value, end);
        EXPECT_STREQ(first, c.text);
        // The text runs from first up to the NUL at end - 1.
        EXPECT_EQ(end - 1 - first, static_cast<ptrdiff_t>(std::strlen(c.text)));
        EXPECT_EQ(TextOps::ParseInteger(first), c.value);
        // IntegerText's Span leaves out the NUL.
        EXPECT_EQ(IntegerText(c.value).Span().View(), c.text);
    }
}

TEST(TextOpsTest, BufferEdits) {
    struct Case {
        const char *name;
        std::string input;
        void (*op)(TextBuffer &);
        std::string expected;
    } cases[] = {
        {"trim both ends", "  a b  ", TextOps::TrimBlanks, "a b"},
        {"trim keeps tabs", "\ta\t", TextOps::TrimBlanks, "\ta\t"},
        {"trim all spaces", "   ", TextOps::TrimBlanks, ""},
        {"truncate trailing only", "  a  ", TextOps::TruncateBlanks, "  a"},
        {"chop CR LF", "a\r\n", TextOps::ChopNewline, "a"},
        {"chop LF CR keeps LF", "a\n\r", TextOps::ChopNewline, "a\n"},
        {"chop nothing", "a", TextOps::ChopNewline, "a"},
        {"chop lone LF", "\n", TextOps::ChopNewline, ""},
        {"lower", "AbC\xC9z", TextOps::Lower, "abc\xC9z"},
        {"backslashes", "a/b/c", [](TextBuffer &b) { TextOps::ReplaceChar(b, '/', '\\'); }, "a\\b\\c"},
        {"replace stops at NUL", std::string("a/\0/", 4),
         [](TextBuffer &b) { TextOps::ReplaceChar(b, '/', '+'); }, std::string("a+\0/", 4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextBuffer b;
        b.Append(c.input.data(), c.input.size());
        c.op(b);
        EXPECT_EQ(b.View(), c.expected);
        // The NUL right after Length must still be there after each edit.
        EXPECT_EQ(b.Data()[b.Length()], '\0');
    }
}

TEST(TextOpsTest, TrimWithoutBlanksLeavesBufferUntouched) {
    TextBuffer b;
    b.Append("abc");
    const char *data = b.Data();
    TextOps::TrimBlanks(b);
    // The pointer is the same because TrimBlanks returned before Set when it found no blanks.
    EXPECT_EQ(b.Data(), data);
    EXPECT_STREQ(b.Data(), "abc");
}

TEST(TextOpsTest, EndsWith) {
    TextSpan text("name.txt");
    EXPECT_TRUE(TextOps::EndsWith(text, ".txt", 4));
    // EndsWith compares bytes exactly, so case matters.
    EXPECT_FALSE(TextOps::EndsWith(text, ".TXT", 4));
    EXPECT_FALSE(TextOps::EndsWith(text, "xname.txt", 9));
    // An n of 0 matches any text.
    EXPECT_TRUE(TextOps::EndsWith(text, "", 0));
}

TEST(TextOpsTest, ReplaceAll) {
    struct Case {
        const char *source, *find, *replace, *expected;
    } cases[] = {
        {"a-b-c", "-", "--", "a--b--c"},
        {"aaaa", "aa", "b", "bb"},
        {"aaa", "aa", "", "a"},
        {"abc", "x", "y", "abc"},
        {"abc", "", "y", "abc"},
        {"", "a", "b", ""},
        {"xyzxy", "xy", "Q", "QzQ"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        TextBuffer out;
        // Out starts with "stale" to show that ReplaceAll clears it before writing.
        out.Append("stale");
        TextOps::ReplaceAll(out, c.source, c.find, c.replace);
        EXPECT_EQ(out.View(), c.expected);
    }
    TextBuffer self;
    self.Append("a.b.c");
    // Here source is out itself; Detach copies it first, so clearing out does not lose the text.
    TextOps::ReplaceAll(self, self, ".", "::");
    EXPECT_EQ(self.View(), "a::b::c");
}

TEST(TextOpsTest, Hex) {
    const unsigned char bytes[] = {0x00, 0xAB};
    TextBuffer upper, lower;
    // HexEncode appends, keeping "x=" in front of the digits.
    upper.Append("x=");
    TextOps::HexEncodeUpper(bytes, 2, upper);
    TextOps::HexEncodeLower(TextSpan(reinterpret_cast<const char *>(bytes), 2), lower);
    EXPECT_STREQ(upper.Data(), "x=00AB");
    EXPECT_STREQ(lower.Data(), "00ab");

    struct Digest {
        std::string text;
        bool digest;
    } digests[] = {
        {std::string(32, 'a'), true},
        {"0123456789abcdefABCDEF0123456789", true},
        {std::string(31, 'a'), false},
        {std::string(33, 'a'), false},
        {std::string(31, 'a') + "g", false},
        {"", false},
    };
    for (const Digest &d : digests) {
        SCOPED_TRACE(d.text);
        EXPECT_EQ(TextOps::IsHexDigest(TextSpan(d.text.data(), d.text.size())), d.digest);
    }

    unsigned char decoded[4] = {};
    // Mixed case decodes alike, as "aB" and "fF" show.
    TextOps::HexDecode("00aBfF7e", decoded, 4);
    EXPECT_EQ(decoded[0], 0x00);
    EXPECT_EQ(decoded[1], 0xAB);
    EXPECT_EQ(decoded[2], 0xFF);
    EXPECT_EQ(decoded[3], 0x7E);
}

TEST(TextOpsTest, PercentEscape) {
    struct Case {
        const char *name;
        std::string source;
        bool escapePercent, alnumOnly;
        const char *expected;
    } cases[] = {
        {"defaults", "a\tb%", false, false, "a%09b%"},
        {"escape percent", "a\tb%", true, false, "a%09b%25"},
        {"high byte stays", "\xE9", false, false, "\xE9"},
        {"high byte escaped when alnum only", "\xE9", false, true, "%E9"},
        {"alnum only", "a b-1", false, true, "a%20b%2D1"},
        {"NUL and DEL", std::string("\0\x7F", 2), false, false, "%00%7F"},
        {"empty", "", true, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextBuffer out;
        // The "stale" contents show that PercentEscape also clears out first.
        out.Append("stale");
        TextOps::PercentEscape(TextSpan(c.source.data(), c.source.size()), out, c.escapePercent,
                               c.alnumOnly);
        EXPECT_STREQ(out.Data(), c.expected);
    }
}

TEST(TextOpsTest, ExpandVariables) {
    struct Case {
        const char *templ;
        const char *expected;
        const char *unresolved;  // names stored in the unresolved dictionary, space-separated
    } cases[] = {
        {"x=%x% %y% 100%%", "x=1 %y% 100%", "y"},
        {"%x%%x%", "11", ""},
        {"%empty%|", "|", ""},
        {"no variables", "no variables", ""},
        {"open %x", "open %x", ""},
        {"50% of %x%", "50% of %x%", " of "},
        {"%a%%b%", "%a%%b%", "a b"},
    };
    // In "%a%%b%" the middle signs close "a" and open "b". No "%%" is seen, so both names land in
    // unresolved.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.templ);
        // The values hold "x" and an empty "empty"; the latter must expand to nothing instead of
        // staying as "%empty%".
        CopyingVarDict values, unresolved;
        values.Store("x", "1");
        values.Store("empty", "");
        TextBuffer out;
        // A leading ">" checks that ExpandVariables appends instead of clearing out.
        out.Append(">");
        TextOps::ExpandVariables(out, c.templ, values, &unresolved);
        EXPECT_EQ(out.View(), std::string(">") + c.expected);
        std::string names;
        TextSpan name, value;
        // Stored names are collected in entry order, and each stored value must be empty.
        for (int i = 0; unresolved.EntryAt(i, name, value); ++i) {
            names += (i ? " " : "") + name.ToString();
            EXPECT_TRUE(value.IsEmpty());
        }
        EXPECT_EQ(names, c.unresolved);
        TextBuffer again;
        // Without an unresolved dictionary the output must be the same.
        TextOps::ExpandVariables(again, c.templ, values, nullptr);
        EXPECT_EQ(again.View(), c.expected);
    }
}

TEST(TextOpsTest, StripLiteralMarkers) {
    struct Case {
        const char *templ, *expected;
    } cases[] = {
        {"%'--port (-p)'%: specifies the port.", "--port (-p): specifies the port."},
        {"Can't save in config if %'VZCONFIG'% not set.", "Can't save in config if VZCONFIG not set."},
        {"%name% and %% stay", "%name% and %% stay"},
        {"a %'x'% b %y% c %'z'%", "a x b %y% c z"},
        {"unclosed %'x", "unclosed %'x"},
        {"%''%", ""},
    };
    // Only "%'...'%" markers change, and "%'x" without a closing sign stays as it is.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.templ);
        TextBuffer out;
        TextOps::StripLiteralMarkers(out, c.templ);
        EXPECT_STREQ(out.Data(), c.expected);
    }
}

// This sink keeps each line it receives in lines, and Buffer hands out its own TextBuffer.
class CollectingSink : public TraceSink {
public:
    TextBuffer &Buffer() override { return buffer_; }
    void ReceiveLine(const TextSpan &line) override { lines += line.ToString(); }
    std::string lines;

private:
    TextBuffer buffer_;
};

TEST(TextOpsTest, DumpBytes) {
    CollectingSink sink;
    // The previous sink is restored right after the call, so later tests trace as before.
    TraceSink *previous = SetThreadTraceSink(&sink);
    TextOps::DumpBytes(TextSpan("a\x01 \xFF~", 5));
    SetThreadTraceSink(previous);
    // 0x01 and 0xFF appear as <01> and <ff>, while space and '~' are printable.
    EXPECT_EQ(sink.lines, "a<01> <ff>~\n");
}

}  // namespace
}  // namespace clientlib
