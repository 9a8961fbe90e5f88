/*
 * Table-driven gtest checks for PathName in both styles. Each case builds a path, runs one
 * operation and compares the text, plus the removed component or remainder where one is given.
 * Most inputs pass through Padded, so the span stops before junk bytes and any read past its
 * length changes a result.
 */
#include "clientlib/files/path_name.h"

#include <gtest/gtest.h>

#include <string>

namespace clientlib {
namespace {

constexpr PathStyle W = PathStyle::Windows;
constexpr PathStyle P = PathStyle::Posix;

// A span over the bytes of s followed by garbage, so code that reads past the length shows.
struct Padded {
    // storage is declared before span, so it is built first and span points into it. The junk
    // holds separators and "..", so an over-read alters the outcome instead of going unnoticed.
    explicit Padded(const std::string &s) : storage(s + "#GARBAGE/..\\x") , span(storage.data(), s.size()) {}
    std::string storage;
    TextSpan span;
};

// A directory ending in either separator gets no extra one, and its trailing '/' stays as written,
// because directory bytes are copied unchanged. An empty or "null" directory yields the name
// alone.
TEST(PathNameTest, Join) {
    struct Case {
        PathStyle style;
        const char *dir, *name, *expected;
    } cases[] = {
        {W, "C:\\dir", "a/b", "C:\\dir\\a\\b"},
        {W, "C:\\dir\\", "a", "C:\\dir\\a"},
        {W, "C:\\dir/", "a", "C:\\dir/a"},
        {W, "", "a/b", "a\\b"},
        {W, "null", "a/b", "a\\b"},
        {P, "/dir", "a/b", "/dir/a/b"},
        {P, "/dir/", "a", "/dir/a"},
        {P, "/", "a", "/a"},
        {P, "dir", "a\\b", "dir/a\\b"},  // a backslash is an ordinary byte here
        {P, "null", "a", "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " + " + c.name);
        PathName p(c.style);
        Padded dir(c.dir), name(c.name);
        p.Join(dir.span, name.span);
        EXPECT_EQ(c.expected, p.Text().ToString());
    }
}

// ResolvePath normalises every result. For example, "/a/b" + "x/../../y" joins to
// "/a/b/x/../../y": the first ".." pops x, the second pops b, giving "/a/y".
TEST(PathNameTest, NormalizeAndResolve) {
    struct Case {
        PathStyle style;
        const char *base, *name, *expected;
    } cases[] = {
        {P, "/a/b", "c", "/a/b/c"},
        {P, "/a/b", "../c", "/a/c"},
        {P, "/a/b", "./././c", "/a/b/c"},
        {P, "/a/b", "x/../../y", "/a/y"},            // ".." in the middle, not only leading
        {P, "/a/b", "../../../../etc", "/etc"},      // ".." stops at the root
        {P, "/a/b", "/abs/./x/..", "/abs"},          // an absolute name stands alone
        {P, "a", "../../x", "../x"},                 // leading ".." of a relative path kept
        {P, "a", "..", "."},
        {P, "//a//b/", "", "/a/b"},
        {W, "C:\\a\\b", "..\\c", "C:\\a\\c"},
        {W, "C:\\a\\b", "x/./y", "C:\\a\\b\\x\\y"},
        {W, "C:\\a", "D:\\x\\..\\y", "D:\\y"},       // a drive letter is kept
        {W, "C:\\a", "\\top", "\\top"},
        {W, "C:\\", "..\\..", "C:\\"},
        {W, "\\\\srv\\share\\a", "..\\..\\x", "\\\\srv\\share\\x"},  // the share is a root
        {W, "c:/a/b", "../c", "c:\\a\\c"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.name);
        PathName p(c.style);
        Padded base(c.base), name(c.name);
        p.ResolvePath(base.span, name.span);
        EXPECT_EQ(c.expected, p.Text().ToString());
    }
}

// last is only checked when removed is true, because Parent returns false before writing it. For
// "a/b//", the trailing separators are dropped before the cut.
TEST(PathNameTest, Parent) {
    struct Case {
        PathStyle style;
        const char *path;
        bool removed;
        const char *rest, *last;
    } cases[] = {
        {P, "/a/b", true, "/a", "b"},
        {P, "/a", true, "/", "a"},
        {P, "/", false, "/", ""},
        {P, "a", true, "", "a"},
        {P, "a/b//", true, "a", "b"},
        {P, "", false, "", ""},
        {W, "C:\\a\\b", true, "C:\\a", "b"},
        {W, "C:\\a", true, "C:\\", "a"},
        {W, "C:\\", false, "C:\\", ""},
        {W, "C:", false, "C:", ""},
        {W, "C:a", true, "C:", "a"},
        {W, "\\\\srv\\share\\x", true, "\\\\srv\\share", "x"},
        {W, "\\\\srv\\share", false, "\\\\srv\\share", ""},
        {W, "a/b", true, "a", "b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        PathName p(c.style, CharsetUtf8, Padded(c.path).span);
        TextBuffer last;
        EXPECT_EQ(c.removed, p.Parent(&last));
        EXPECT_EQ(c.rest, p.Text().ToString());
        if (c.removed) {
            EXPECT_EQ(c.last, last.ToString());
        }
    }
}

// Only Shift-JIS stepping keeps this 0x5C trail byte from counting as a separator in
// EndsWithSeparator, Parent and Join. The UTF-8 PathName over the same bytes shows the difference.
TEST(PathNameTest, ADoubleByteTrailByteIsNoSeparator) {
    // Shift-JIS 0x95 0x5C is one character whose second byte is '\'.
    const std::string dir = "C:\\\x95\x5C";
    PathName p(W, CharsetShiftJis, TextSpan(dir.data(), dir.size()));
    EXPECT_FALSE(p.EndsWithSeparator());
    TextBuffer last;
    ASSERT_TRUE(p.Parent(&last));
    EXPECT_EQ("C:\\", p.Text().ToString());
    EXPECT_EQ("\x95\x5C", last.ToString());

    PathName joined(W, CharsetShiftJis);
    joined.Join(TextSpan(dir.data(), dir.size()), "f");
    EXPECT_EQ(dir + "\\f", joined.Text().ToString());

    PathName latin(W, CharsetUtf8, TextSpan(dir.data(), dir.size()));  // without stepping: a separator
    EXPECT_TRUE(latin.EndsWithSeparator());
}

TEST(PathNameTest, AStrayHighByteNeverHidesASeparator) {
    // Latin-1 names are bytes like any other: the separator after 0xE9 still separates, in
    // either style and whatever the charset says.
    struct Case {
        PathStyle style;
        CharsetId charset;
        const char *path, *parent, *last;
    } cases[] = {
        {P, CharsetUtf8, "/d/caf\xE9/x", "/d/caf\xE9", "x"},
        {P, CharsetShiftJis, "/d/caf\xE9/x", "/d/caf\xE9", "x"},
        {W, CharsetUtf8, "C:\\caf\xE9\\x", "C:\\caf\xE9", "x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // The Posix Shift-JIS case splits at '/' because CharLength returns 1 for every byte
        // outside the Windows style, whatever the charset.
        PathName p(c.style, c.charset, TextSpan(c.path));
        TextBuffer last;
        ASSERT_TRUE(p.Parent(&last));
        EXPECT_EQ(c.parent, p.Text().ToString());
        EXPECT_EQ(c.last, last.ToString());
        PathName n(c.style, c.charset, TextSpan(c.path));
        // IsUnder needs the byte after the matched prefix to be a separator, so this confirms that
        // the parent Parent produced is a prefix in that sense.
        EXPECT_TRUE(n.IsUnder(TextSpan(c.parent)));
    }
}

// Both sides are normalised before comparing, so "/root/../etc/passwd" becomes "/etc/passwd" and
// fails. "/rootx/a" matches "/root" byte for byte but fails on the 'x' that follows. An empty
// prefix is rejected outright.
TEST(PathNameTest, IsUnder) {
    struct Case {
        PathStyle style;
        const char *path, *prefix;
        bool under;
        const char *remainder;
    } cases[] = {
        {P, "/root/a/b", "/root", true, "a/b"},
        {P, "/root", "/root", true, ""},
        {P, "/root/", "/root", true, ""},
        {P, "/rootx/a", "/root", false, ""},
        {P, "/root/../etc/passwd", "/root", false, ""},   // resolved before comparing
        {P, "/root/a/../b", "/root", true, "b"},
        {P, "/root/a", "/root/./", true, "a"},
        {P, "/Root/a", "/root", false, ""},              // exact comparison here
        {P, "/a", "/", true, "a"},
        {P, "/a", "", false, ""},
        {W, "C:\\Root\\a", "c:/root", true, "a"},         // ASCII folding, both separators
        {W, "C:\\root\\..\\x", "C:\\root", false, ""},
        {W, "C:\\a", "C:\\", true, "a"},
        {W, "D:\\root\\a", "C:\\root", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " under " + c.prefix);
        PathName p(c.style, CharsetUtf8, Padded(c.path).span);
        TextBuffer rest;
        EXPECT_EQ(c.under, p.IsUnder(Padded(c.prefix).span, &rest));
        if (c.under) {
            EXPECT_EQ(c.remainder, rest.ToString());
        }
    }
}

}  // namespace
}  // namespace clientlib
