/*
 * Table tests for the ignore-rule compiler. Single lines go through CompileIgnoreLine, the default
 * list through CompileIgnoreDefaults, and whole files through IgnoreTextCompiler, fed block by
 * block by CompileText. Texts reduces entries to their listed text, so each expectation reads as
 * the ignore list shows it. Whole-file cases run at several block sizes, so a line split across
 * Feed calls must give the same list as one fed whole.
 */
#include "clientlib/files/map/ignore_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clientlib/files/map/map_test_support.h"

namespace clientlib {
namespace {

// Only the text is compared here; negated and literalLength are checked on their own where a case
// needs them.
std::vector<std::string> Texts(const std::vector<IgnoreEntry> &entries) {
    std::vector<std::string> out;
    for (const auto &e : entries) out.push_back(e.text);
    return out;
}

using Lines = std::vector<std::string>;

TEST(IgnoreRules, CompilesOneLine) {
    struct Case {
        const char *name, *line, *directory;
        Lines expected;
    };
    // The prefix of the patterns made from a line holding "*****" or "...". Building expectations
    // from it leaves the rest of each pattern visible in the case.
    const std::string s = "### SENSELESS JUXTAPOSITION ";
    const Case cases[] = {
        {"suffix at any depth", "*.o", "/d", {"/d/....o", "/d/....o/...", "#LINE 7:*.o"}},
        {"name at any depth, and its contents",
         "core",
         "/d",
         {"/d/core", "/d/.../core", "/d/core/...", "/d/.../core/...", "#LINE 7:core"}},
        {"directory at any depth", "build/", "/d", {"/d/build/...", "/d/.../build/...", "#LINE 7:build/"}},
        {"rooted directory", "/build/", "/d", {"/d/build/...", "#LINE 7:/build/"}},
        {"rooted file", "/notes.txt", "/d", {"/d/notes.txt", "/d/notes.txt/...", "#LINE 7:/notes.txt"}},
        {"negated",
         "!keep.o",
         "/d",
         {"!/d/keep.o", "!/d/.../keep.o", "!/d/keep.o/...", "!/d/.../keep.o/...", "#LINE 7:!keep.o"}},
        {"star inside the line keeps A",
         "src/*.c",
         "/d",
         {"/d/src/*.c", "/d/.../src/*.c", "/d/src/*.c/...", "/d/.../src/*.c/...", "#LINE 7:src/*.c"}},
        {"double star becomes three dots",
         "src/**/gen",
         "/d",
         {"/d/src/.../gen", "/d/.../src/.../gen", "/d/src/.../gen/...", "/d/.../src/.../gen/...",
          "#LINE 7:src/**/gen"}},
        {"trailing double star: no contents patterns",
         "tmp**",
         "/d",
         {"/d/tmp...", "/d/.../tmp...", "#LINE 7:tmp**"}},
        {"stars only: everything below", "***", "/d", {"/d/...", "#LINE 7:***"}},
        {"three dots never match",
         "a...b",
         "/d",
         {s + "/d/a...b", s + "/d/.../a...b", s + "/d/a...b/...", s + "/d/.../a...b/...", "#LINE 7:a...b"}},
        {"five stars never match", "*****x", "/d", {s + "/d/...x", s + "/d/...x/...", "#LINE 7:*****x"}},
        {"backslash separates in a line",
         "a\\b",
         "/d",
         {"/d/a/b", "/d/.../a/b", "/d/a/b/...", "/d/.../a/b/...", "#LINE 7:a/b"}},
        {"no directory: applies at any place", "*.tmp", "", {"....tmp", "....tmp/...", "#LINE 7:*.tmp"}},
        {"root directory", "x", "/", {"/x", "/.../x", "/x/...", "/.../x/...", "#LINE 7:x"}},
        {"directory with a trailing slash",
         "x",
         "/d/",
         {"/d/x", "/d/.../x", "/d/x/...", "/d/.../x/...", "#LINE 7:x"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<IgnoreEntry> out;
        CompileIgnoreLine(7, c.line, c.directory, true, &out);
        EXPECT_EQ(Texts(out), c.expected);
        for (const auto &e : out) {
            if (e.kind != IgnoreEntry::Pattern) continue;
            // negated must follow the line's leading '!' on every pattern; markers are skipped, as
            // the flag only has meaning for patterns.
            EXPECT_EQ(e.negated, c.line[0] == '!');
        }
    }
}

TEST(IgnoreRules, DirectoryBytesAreLiteral) {
    // The directory is a real name: its '*' and '\' stay bytes, and the entry says how many
    // bytes after the '!' are literal.
    std::vector<IgnoreEntry> out;
    CompileIgnoreLine(1, "!**x", "/a*b\\c...", true, &out);
    // Two patterns and the "#LINE" marker.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].text, "!/a*b\\c.../...x");
    // The directory "/a*b\c..." is 9 bytes, and the '/' that joins it to the line makes 10. The
    // '!' in front is not counted.
    EXPECT_EQ(out[0].literalLength, 10u);
    EXPECT_EQ(out[0].PatternText(), "/a*b\\c.../...x");
    // The marker keeps the line as written, '!' and "**" included; the directory appears only in
    // the patterns.
    EXPECT_EQ(out[2].text, "#LINE 1:!**x");
}

TEST(IgnoreRules, Defaults) {
    EXPECT_EQ(Texts(CompileIgnoreDefaults(".vzcfg")),
              (Lines{"#FILE - defaults", "#LINE 2:**/.vzroot", ".../.vzroot/...", ".../.vzroot",
                     "#LINE 1:**/.vzcfg", ".../.vzcfg"}));
    EXPECT_EQ(Texts(CompileIgnoreDefaults("")),
              (Lines{"#FILE - defaults", "#LINE 1:**/.vzroot", ".../.vzroot/...", ".../.vzroot"}));
}

// Splits text into Feed calls of block bytes, the last one shorter. maxLine defaults to 4096, so
// only the overlong-line test reaches the limit.
std::vector<std::string> CompileText(const std::string &text, size_t block, size_t maxLine = 4096) {
    IgnoreTextCompiler compiler("/d/.ign", "/d", maxLine);
    for (size_t i = 0; i < text.size(); i += block)
        compiler.Feed(text.data() + i, std::min(block, text.size() - i));
    return Texts(compiler.Finish());
}

TEST(IgnoreRules, FileTextInReverseWithLineNumbers) {
    struct Case {
        const char *name;
        std::string text;
        Lines expected;
    };
    // "/a" yields "/d/a" then "/d/a/..."; the list shows them reversed, after their marker, and
    // below the entries of the later line.
    const Case cases[] = {
        {"last line first, markers before their patterns",
         "/a\n/b/\n",
         {"#FILE /d/.ign", "#LINE 2:/b/", "/d/b/...", "#LINE 1:/a", "/d/a/...", "/d/a"}},
        {"blanks, comments and spaces; numbers count every line",
         "\n# note\n   \n  /a  \n",
         {"#FILE /d/.ign", "#LINE 4:/a", "/d/a/...", "/d/a"}},
        {"\\# starts a literal '#'",
         "\\#x\n",
         {"#FILE /d/.ign", "#LINE 1:#x", "/d/.../#x/...", "/d/#x/...", "/d/.../#x", "/d/#x"}},
        {"a comment after blanks is a comment", "  # x\n", {"#FILE /d/.ign"}},
        {"last line without a line feed",
         "/a\n/b",
         {"#FILE /d/.ign", "#LINE 2:/b", "/d/b/...", "/d/b", "#LINE 1:/a", "/d/a/...", "/d/a"}},
        {"empty file", "", {"#FILE /d/.ign"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Block sizes cover one byte per call, splits that land inside lines and on line feeds,
        // and the whole text in one call.
        for (size_t block : {1, 3, 4096}) {
            SCOPED_TRACE(block);
            EXPECT_EQ(CompileText(c.text, block), c.expected);
        }
    }
}

TEST(IgnoreRules, OverlongLineIsDroppedWhole) {
    map_test::GlobalsScope globals;
    // Level 1 enables the skip trace line; GlobalsScope puts the configurables back when the test
    // ends.
    globals.SetMapLevel(1);
    map_test::TraceCapture trace;
    // Cut at 16 bytes, the tail "*" would be a rule ignoring everything.
    const std::string text = "/a\n" + std::string(16, 'x') + "*\n/b\n" + std::string(17, 'y');
    for (size_t block : {1, 5, 100}) {
        SCOPED_TRACE(block);
        EXPECT_EQ(CompileText(text, block, 16), (Lines{"#FILE /d/.ign", "#LINE 3:/b", "/d/b/...", "/d/b",
                                                       "#LINE 1:/a", "/d/a/...", "/d/a"}));
    }
    // Each dropped line is reported under its own number, including the last one, which only
    // Finish ends.
    EXPECT_TRUE(trace.Holds("map: /d/.ign: line 2 is longer than 16 bytes: skipped\n")) << trace.All();
    EXPECT_TRUE(trace.Holds("map: /d/.ign: line 4 is longer than 16 bytes: skipped\n")) << trace.All();
    // Exactly at the limit is still a line.
    EXPECT_EQ(CompileText("/" + std::string(15, 'z'), 4, 16).size(), 4u);
}

}  // namespace
}  // namespace clientlib
