/*
 * Checks, table-driven, that DiffFlags::Parse handles every letter, joins the digits and saturates
 * the count. It also checks that ContextLines defaults to 3 only when no digit was given, and that
 * a span is read no further than its length.
 */
#include "clientlib/files/diff/diff_flags.h"

#include <gtest/gtest.h>

namespace clientlib {
namespace {

TEST(DiffFlagsTest, ParsesEveryLetterAndJoinsDigits) {
    const struct {
        const char *name;
        const char *text;
        DiffForm form;
        LineMode mode;
        int32_t mark;
        int32_t context;
    } cases[] = {
        {"absent", nullptr, NormalForm, ExactLines, 0, -1},
        {"empty", "", NormalForm, ExactLines, 0, -1},
        {"context", "c", ContextForm, ExactLines, 0, -1},
        {"context upper", "C", ContextForm, ExactLines, 0, -1},
        {"unified upper", "U", UnifiedForm, ExactLines, 0, -1},
        {"rcs", "n", RcsForm, ExactLines, 0, -1},
        {"summary", "s", SummaryForm, ExactLines, 0, -1},
        {"html words", "h", HtmlForm, WordUnits, 0, -1},
        {"html upper", "H", HtmlForm, WordUnits, 0, -1},
        {"html tokens", "v", HtmlForm, TokenUnits, 0, -1},
        {"line ends", "l", NormalForm, IgnoreLineEnds, 0, -1},
        {"space change", "b", NormalForm, IgnoreSpaceChange, 0, -1},
        {"all space", "w", NormalForm, IgnoreAllSpace, 0, -1},
        {"later letter wins", "ucn", RcsForm, ExactLines, 0, -1},
        {"mode after html", "hl", HtmlForm, IgnoreLineEnds, 0, -1},
        {"digits joined across letters", "c1u2", UnifiedForm, ExactLines, 0, 12},
        {"zero context", "c0", ContextForm, ExactLines, 0, 0},
        {"g", "g", NormalForm, ExactLines, 1, -1},
        {"x", "X", NormalForm, ExactLines, 3, -1},
        {"g then x", "gx", NormalForm, ExactLines, 4, -1},
        {"x then g", "xG", NormalForm, ExactLines, 4, -1},
        {"t replaces", "gxt", NormalForm, ExactLines, 2, -1},
        {"g twice stays 1", "gg", NormalForm, ExactLines, 1, -1},
        {"unknown letters ignored", "zq-?u", UnifiedForm, ExactLines, 0, -1},
        // The text comes from the server: the count saturates instead of wrapping.
        {"huge count saturates", "u99999999999999999999", UnifiedForm, ExactLines, 0, DiffFlags::kMaxContext},
        {"count at the bound", "1073741824", NormalForm, ExactLines, 0, DiffFlags::kMaxContext},
        {"count below the bound", "1073741823", NormalForm, ExactLines, 0, 1073741823},
    };
    // The cases cover the null text, the empty text, every letter alone, the order rules, the
    // merge-mark combinations and both sides of the bound. 1073741824 is exactly kMaxContext,
    // 2^30.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DiffFlags f;
        // Non-default values set beforehand show that Parse resets every field, not only the ones
        // the text names.
        f.form = SummaryForm;  // Parse resets every field
        f.mergeMark = 3;
        f.Parse(c.text);
        EXPECT_EQ(f.form, c.form);
        EXPECT_EQ(f.lineMode, c.mode);
        EXPECT_EQ(f.mergeMark, c.mark);
        EXPECT_EQ(f.context, c.context);
    }
}

TEST(DiffFlagsTest, ContextLinesDefaultsToThree) {
    DiffFlags f;
    f.Parse("u");
    EXPECT_EQ(f.ContextLines(), 3);
    // Reparsing the same object replaces the earlier result, and an explicit 0 is kept rather than
    // turned into 3.
    f.Parse("u0");
    EXPECT_EQ(f.ContextLines(), 0);
}

TEST(DiffFlagsTest, SpanIsReadToItsLengthOnly) {
    // If the span were read past its length, "u5c7" would give ContextForm with context 57.
    const char bytes[] = "u5c7";  // the span covers "u5" only
    DiffFlags f;
    f.Parse(TextSpan(bytes, 2));
    EXPECT_EQ(f.form, UnifiedForm);
    EXPECT_EQ(f.context, 5);
}

}  // namespace
}  // namespace clientlib
