/*
 * Tests for PathPattern: how Parse classifies elements and numbers wildcards, which spans Matches
 * records for its first match, and how element and process case modes combine. Other tests check
 * agreement with the naive reference search on random inputs, time bounds on patterns that make
 * plain backtracking explode, and the wildcard limit. Paths are matched from heap copies sized to
 * the path, so AddressSanitizer can catch reads past the end. Tests that change the case mode or
 * trace level hold a GlobalsScope, which restores that process-wide state.
 */
#include "clientlib/files/map/path_pattern.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "clientlib/files/map/map_test_support.h"
#include "clientlib/files/map/path_pattern_reference.h"

namespace clientlib {
namespace {

using Clock = std::chrono::steady_clock;

// "n=text n=text ..." for the spans of the last match, or "no match".
std::string Describe(PathPattern &p, const std::string &path) {
    // An exact-size heap copy: a read past the path's end is caught by AddressSanitizer.
    std::unique_ptr<char[]> copy(new char[path.size() + 1]);
    std::memcpy(copy.get(), path.data(), path.size());
    if (!p.Matches(TextSpan(copy.get(), path.size()))) return "no match";
    std::string out = "match";
    for (const auto &s : p.Spans())
        out += " " + std::to_string(s.number) + "=" + path.substr(s.start, s.length);
    return out;
}

TEST(PathPatternParse, ElementClassesNumbersAndFixedParts) {
    struct Case {
        const char *name, *text;
        std::string classes;  // one digit per element, the end element included
        std::vector<int> numbers;
        uint32_t prefix, suffix;
    };
    // "...." is one wildcard and a literal dot, so the prefix is 0 and the suffix is 1. In "%a%%%"
    // no "%%" is followed by a digit, so every byte is literal. Stars, dots and positionals are
    // numbered separately: 10, 20, 11, 3, 21.
    const Case cases[] = {
        {"literals only", "ab/c", "11210", {}, 4, 4},
        {"star", "a/*/c", "124210", {10}, 2, 2},
        {"three dots", "a/.../c", "125210", {20}, 2, 2},
        {"one and two dots are literals", "a.b..c", "1111110", {}, 6, 6},
        {"four dots: wildcard then a dot", "....", "510", {20}, 0, 1},
        {"six dots: two wildcards", "......", "550", {20, 21}, 0, 0},
        {"positional", "%%1/%%9x", "32310", {1, 9}, 0, 1},
        {"percent not followed by percent-digit", "%a%%%", "111110", {}, 5, 5},
        {"numbering by kind", "*...*%%3...", "454350", {10, 20, 11, 3, 21}, 0, 0},
        {"empty", "", "0", {}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PathPattern p;
        p.Parse(c.text);
        std::string classes;
        std::vector<int> numbers;
        for (const auto &e : p.Elements()) {
            classes += static_cast<char>('0' + e.cls);
            // Classes 3 to 5 are exactly the wildcard kinds; the end element is 0 and falls below
            // them.
            if (e.cls >= PathPattern::ClassPositional) numbers.push_back(e.number);
            // The one-argument Parse defaults every element to -1, the process-wide mode.
            EXPECT_EQ(e.caseMode, -1);
        }
        EXPECT_EQ(classes, c.classes);
        EXPECT_EQ(numbers, c.numbers);
        EXPECT_EQ(p.FixedPrefix(), c.prefix);
        EXPECT_EQ(p.FixedSuffix(), c.suffix);
        EXPECT_EQ(p.WildcardCount(), static_cast<int>(c.numbers.size()));
    }
}

TEST(PathPatternParse, LiteralPartKeepsWildcardBytes) {
    PathPattern p;
    // The 13-byte literal part keeps its '*', "%%1" and "..." as bytes, so only the trailing "..."
    // is a wildcard.
    p.Parse("/a*b/%%1/x...", "...", -1);
    ASSERT_EQ(p.WildcardCount(), 1);
    EXPECT_EQ(p.FixedPrefix(), 13u);
    EXPECT_EQ(Describe(p, "/a*b/%%1/x.../in/side"), "match 20=/in/side");
    // A '*' in the literal part matches only a '*' byte.
    EXPECT_EQ(Describe(p, "/aXXb/%%1/x.../in"), "no match");
}

TEST(PathPatternMatch, SpansOfTheFirstMatch) {
    struct Case {
        const char *name, *pattern, *path, *expected;
    };
    // In "*.*" on "a.b.c" the first star tries its longest span, "a.b", first. In "...b...b" on
    // "abab" the first dots give back from "aba" to "a", because the second dots then still leave
    // room for the final 'b'. For "ab...ba" on "aba", the fixed prefix plus suffix, 4, exceeds the
    // path length.
    const Case cases[] = {
        {"star within a component", "a/*/c", "a/b/c", "match 10=b"},
        {"star never crosses a slash", "a/*/c", "a/b/x/c", "no match"},
        {"dots cross slashes", "a/.../c", "a/b/x/c", "match 20=b/x"},
        {"dots may be empty only between the slashes they stand in", "a/.../c", "a/c", "no match"},
        {"longest span first", "*.*", "a.b.c", "match 10=a.b 11=c"},
        {"dots then star", ".../*", "a/b/c", "match 20=a/b 10=c"},
        {"empty spans", "a*b...", "ab", "match 10= 20="},
        {"positional like star", "%%1/%%2", "x/y", "match 1=x 2=y"},
        {"positional stops at slash", "%%1", "x/y", "no match"},
        {"no wildcards: whole path", "abc", "abcd", "no match"},
        {"prefix longer than path", "abcdef...", "abc", "no match"},
        {"prefix and suffix may not overlap", "ab...ba", "aba", "no match"},
        {"prefix and suffix touching", "ab...ba", "abba", "match 20="},
        {"give back, then resume", "*a*", "bab", "match 10=b 11=b"},
        {"earlier wildcard gives back", "...b...b", "abab", "match 20=a 21=a"},
        {"slash is a literal in the run", "...x/y", "a/x/y", "match 20=a/"},
        {"backslash is an ordinary byte", "*", "a\\b", "match 10=a\\b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PathPattern p;
        p.Parse(c.pattern);
        EXPECT_EQ(Describe(p, c.path), c.expected);
    }
    // A NUL inside the path is a byte like any other.
    PathPattern p;
    p.Parse("a...");
    EXPECT_EQ(Describe(p, std::string("a\0b", 3)), "match 20=" + std::string("\0b", 2));
}

TEST(PathPatternMatch, CaseModes) {
    // The case mode is process-wide; this scope restores it after the test.
    map_test::GlobalsScope globals;
    struct Case {
        const char *name;
        CaseMode processMode;
        int elementMode;
        bool matches;
    };
    // Element mode -1 follows the process: it folds only under CaseInsensitive, so CaseHybrid
    // compares exactly. Modes 0 and 1 ignore the process mode.
    const Case cases[] = {
        {"process default folds", CaseInsensitive, -1, true},
        {"process exact", CaseSensitive, -1, false},
        {"hybrid compares exactly", CaseHybrid, -1, false},
        {"element exact under a folding process", CaseInsensitive, 0, false},
        {"element folds under an exact process", CaseSensitive, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetCaseMode(c.processMode);
        PathPattern p;
        p.Parse("/Src/.../*.CPP", c.elementMode);
        EXPECT_EQ(p.Matches("/src/a/B.cpp"), c.matches);
        // A path with the pattern's own case matches under every combination.
        EXPECT_TRUE(p.Matches("/Src/a/B.CPP"));
    }
    // Only ASCII letters fold: bytes that differ by 0x20 elsewhere stay different.
    SetCaseMode(CaseInsensitive);
    PathPattern p;
    p.Parse("[\xC0");
    EXPECT_FALSE(p.Matches("{\xE0"));
}

// The memoised search must find exactly the first match of the literal backtracking, spans
// included, for any pattern and path.
TEST(PathPatternMatch, AgreesWithTheNaiveSearch) {
    map_test::GlobalsScope globals;
    // A fixed seed makes any failure repeat on the next run.
    std::mt19937 rng(20261216);
    // The tokens mix literals, both cases of 'a', separators and every wildcard kind. Up to six
    // tokens and paths of up to 10 bytes keep the naive search small.
    const char *tokens[] = {"a", "b", "A", "/", "*", "...", "%%1", "%%2", ".", "ab", "/a"};
    const char alphabet[] = "aAb/.";
    int matched = 0;
    for (int round = 0; round < 60000; ++round) {
        SetCaseMode(round % 3 == 0 ? CaseSensitive : CaseInsensitive);
        std::string pattern;
        int count = static_cast<int>(rng() % 7);
        for (int i = 0; i < count; ++i) pattern += tokens[rng() % (sizeof tokens / sizeof tokens[0])];
        PathPattern p;
        // Element modes -1, 0 and 1 are drawn at random, crossed with the process mode set above.
        p.Parse(TextSpan(pattern.data(), pattern.size()), static_cast<int>(rng() % 3) - 1);
        for (int k = 0; k < 4; ++k) {
            std::string path;
            size_t len = rng() % 11;
            for (size_t i = 0; i < len; ++i) path += alphabet[rng() % 5];
            std::unique_ptr<char[]> copy(new char[path.size() + 1]);
            std::memcpy(copy.get(), path.data(), path.size());
            std::vector<PathPattern::Span> naiveSpans;
            bool naive = map_reference::NaiveMatches(p, copy.get(), path.size(), &naiveSpans);
            bool fast = p.Matches(TextSpan(copy.get(), path.size()));
            ASSERT_EQ(fast, naive) << "pattern '" << pattern << "' path '" << path << "'";
            if (!fast) continue;
            ++matched;
            ASSERT_EQ(p.Spans().size(), naiveSpans.size());
            for (size_t i = 0; i < naiveSpans.size(); ++i) {
                EXPECT_EQ(p.Spans()[i].number, naiveSpans[i].number);
                ASSERT_EQ(p.Spans()[i].start, naiveSpans[i].start)
                    << "pattern '" << pattern << "' path '" << path << "' wildcard " << i;
                ASSERT_EQ(p.Spans()[i].length, naiveSpans[i].length)
                    << "pattern '" << pattern << "' path '" << path << "' wildcard " << i;
            }
        }
    }
    EXPECT_GT(matched, 10000);  // the comparison covered many matches, not only refusals
}

// Each case holds at most kMaxWildcards wildcards, so Matches runs the memoised search instead of
// refusing at once. The one-second bound would fail under plain backtracking.
TEST(PathPatternMatch, AdversarialPatternsStayFast) {
    struct Case {
        const char *name;
        std::string pattern, path;
        bool matches;
    };
    // The naive search needs about 5*10^13 steps for the first case.
    const Case cases[] = {
        {"ignore line against 200 a's", "...a...a...a...a...a...a...a...a...b...", std::string(200, 'a'),
         false},
        {"20 wildcards against 4 KiB",
         std::string("*a") +
             [] {
                 // "*a", then nine "...a*a", then "b...": 1 + 18 + 1 = 20 wildcards, exactly the
                 // limit. Its fixed suffix is empty, so the cheap suffix refusal cannot help.
                 std::string s;
                 for (int i = 0; i < 9; ++i) s += "...a*a";
                 return s;
             }() +
             "b...",
         std::string(4096, 'a'), false},
        {"20 dots against 4 KiB that match",
         [] {
             std::string s;
             for (int i = 0; i < 20; ++i) s += "...a";
             return s;
         }(),
         std::string(4096, 'a'), true},
        {"20 stars against one 4 KiB component",
         [] {
             std::string s;
             // 18 stars plus the two in "*b*" make 20. No slash in the path means each star may
             // span all of it.
             for (int i = 0; i < 18; ++i) s += "*a";
             return s + "*b*";
         }(),
         std::string(4096, 'a'), false},
        {"stars and dots over many components",
         [] {
             std::string s;
             for (int i = 0; i < 9; ++i) s += ".../*a";
             return s + "/...b...";
         }(),
         [] {
             std::string s;
             // 64 components of '/' plus 63 'a' make 4096 bytes with no 'b', so every case here
             // must fail.
             for (int i = 0; i < 64; ++i) s += "/" + std::string(63, 'a');
             return s;
         }(),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PathPattern p;
        p.Parse(TextSpan(c.pattern.data(), c.pattern.size()));
        // A pattern over the limit would be refused without searching and prove nothing about
        // speed.
        ASSERT_LE(p.WildcardCount(), PathPattern::kMaxWildcards);
        auto start = Clock::now();
        EXPECT_EQ(p.Matches(TextSpan(c.path.data(), c.path.size())), c.matches);
        // The bound is wall-clock time per case.
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 1000);
    }
}

TEST(PathPatternMatch, MoreThanTwentyWildcardsNeverMatch) {
    map_test::GlobalsScope globals;
    globals.SetMapLevel(1);
    map_test::TraceCapture trace;
    PathPattern twenty, more;
    // Twenty stars is exactly kMaxWildcards and still matches "abc", with most spans empty.
    twenty.Parse(std::string(20, '*').c_str());
    more.Parse(std::string(21, '*').c_str());
    // Twenty-one stars fail at once, before any search, and Parse writes the trace line.
    EXPECT_TRUE(twenty.Matches("abc"));
    EXPECT_FALSE(more.Matches("abc"));
    EXPECT_TRUE(more.TooManyWildcards());
    EXPECT_TRUE(trace.Holds("has 21 wildcards, more than 20: it matches nothing\n")) << trace.All();
    // Parse writes the trace line only for patterns above the limit, so the 20-star pattern leaves
    // none.
    EXPECT_FALSE(trace.Holds("has 20 wildcards"));
}

}  // namespace
}  // namespace clientlib
