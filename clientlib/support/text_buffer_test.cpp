/*
 * Tests TextBuffer's documented rules: the shared empty byte, growth sizes, where the NUL lands,
 * copies that never share bytes, sources inside the buffer and the size limit. It also covers
 * TextSpan's length-bounded reads and NumberedName's cut-to-fit names. Table rows are named with
 * SCOPED_TRACE so a failure shows which row broke.
 */
#include "clientlib/support/text_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "clientlib/support/numbered_name.h"

namespace clientlib {
namespace {

TEST(TextBufferTest, EmptyBufferUsesTheSharedByteAndAllocatesNothing) {
    TextBuffer b;
    EXPECT_TRUE(b.HoldsSharedEmpty());
    EXPECT_EQ(b.Data(), kSharedEmptyText);
    EXPECT_EQ(b.Length(), 0u);
    EXPECT_EQ(b.Capacity(), 0u);
    EXPECT_STREQ(b.Data(), "");
    // None of these allocates, since each finds an empty buffer and an empty source.
    b.Terminate();
    b.Append("");
    b.Set(TextSpan());
    // A copy of an empty buffer also stays on the shared byte.
    TextBuffer copy(b);
    EXPECT_TRUE(b.HoldsSharedEmpty());
    EXPECT_TRUE(copy.HoldsSharedEmpty());
}

TEST(TextBufferTest, GrowthPolicy) {
    struct Step {
        const char *append;  // null: Alloc(alloc) instead
        size_t alloc;
        uint32_t capacity;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"first text gets its size plus one", {{"abc", 0, 5}}},
        {"second growth takes slack", {{"abc", 0, 5}, {"defg", 0, 57}}},
        {"append within capacity keeps it", {{"abc", 0, 5}, {"d", 0, 5}, {"e", 0, 54}}},
        {"large first allocation is exact", {{nullptr, 5000, 5000}}},
        {"just below 4096 gets one more", {{nullptr, 4095, 4096}}},
        {"terminate after exact allocation grows", {{nullptr, 5000, 5000}, {"", 0, (5001 + 30) * 3 / 2}}},
    };
    // Trace: Append("abc") reserves 3 + 1 bytes, so the first allocation is 5. Then "defg" needs 3
    // + 4 + 1 = 8, giving (8 + 30) * 3 / 2 = 57. In the third row, "d" needs exactly 5 and fits,
    // while "e" needs 6 and gets 54.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextBuffer b;
        for (const Step &s : c.steps) {
            if (s.append)
                b.Append(s.append);
            else
                b.Alloc(s.alloc);
            EXPECT_EQ(b.Capacity(), s.capacity);
        }
    }
}

TEST(TextBufferTest, AppendTerminatesAndExtendDoesNot) {
    TextBuffer b;
    b.Append("abc");
    EXPECT_EQ(b.Data()[b.Length()], '\0');
    // Extend copies only the 2 bytes asked for and writes no NUL after them.
    b.Extend("XYZ", 2);
    EXPECT_EQ(b.Length(), 5u);
    EXPECT_EQ(std::string(b.Data(), b.Length()), "abcXY");
    // Terminate writes the NUL without counting it, so the length stays 5.
    b.Terminate();
    EXPECT_EQ(b.Length(), 5u);
    EXPECT_STREQ(b.Data(), "abcXY");
    EXPECT_LT(b.Length(), b.Capacity());
    b.Extend('!');
    b.Terminate();
    EXPECT_STREQ(b.Data(), "abcXY!");
}

TEST(TextBufferTest, EmbeddedNulStaysInLengthBasedOperations) {
    TextBuffer b;
    b.Append("a\0b", 3);
    EXPECT_EQ(b.Length(), 3u);
    // The copy goes by length, so the NUL at index 1 does not cut it short.
    TextBuffer copy(b);
    EXPECT_EQ(copy.Length(), 3u);
    EXPECT_TRUE(copy.Equals(TextSpan("a\0b", 3)));
}

// Each source lies inside the buffer itself; growth must not make the copy read freed
// storage (the sanitizer build catches that) and the bytes must come out right.
TEST(TextBufferTest, SourcesInsideTheBufferSurviveGrowth) {
    struct Case {
        const char *name;
        void (*op)(TextBuffer &);
        const char *expected;
    } cases[] = {
        {"append whole text to itself", [](TextBuffer &b) { b.Append(b); }, "abcdabcd"},
        {"append a tail of itself", [](TextBuffer &b) { b.Append(b.Data() + 2, 2); }, "abcdcd"},
        {"extend from itself", [](TextBuffer &b) { b.Extend(b.Data(), 4); b.Terminate(); }, "abcdabcd"},
        {"set from own text", [](TextBuffer &b) { b.Set(b); }, "abcd"},
        {"set from a tail", [](TextBuffer &b) { b.Set(TextSpan(b.Data() + 1, 3)); }, "bcd"},
        {"set from a leading part", [](TextBuffer &b) { b.Set(TextSpan(b.Data(), 2)); }, "ab"},
        {"set from own C string", [](TextBuffer &b) { b.Set(b.Data()); }, "abcd"},
    };
    // Appending "abcd" to itself needs 9 bytes, so the storage moves from capacity 5 to 58 while
    // the source still points into the old block.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextBuffer b;
        b.Append("abcd");  // capacity 5: any append grows
        c.op(b);
        EXPECT_STREQ(b.Data(), c.expected);
        EXPECT_EQ(b.Length(), std::strlen(c.expected));
    }
}

TEST(TextBufferTest, SetOwnTextKeepsStorage) {
    TextBuffer b;
    b.Append("hello");
    const char *data = b.Data();
    uint32_t capacity = b.Capacity();
    // A source starting at the buffer's own data takes Set's same-start path, so nothing is copied
    // or allocated.
    b.Set(b);
    EXPECT_EQ(b.Data(), data);
    EXPECT_EQ(b.Capacity(), capacity);
    EXPECT_STREQ(b.Data(), "hello");
}

TEST(TextBufferTest, CutClearAndFillKeepStorage) {
    TextBuffer b;
    b.Append("abcdef");
    uint32_t capacity = b.Capacity();
    b.SetLength(3);
    b.Terminate();
    EXPECT_STREQ(b.Data(), "abc");
    b.SetLength(10);  // never lengthens
    EXPECT_EQ(b.Length(), 3u);
    // Fill stops at the 3-byte length, so the NUL stays where it was.
    b.Fill('b', 100);
    EXPECT_STREQ(b.Data(), "bbb");
    b.Fill('x', 1);
    EXPECT_STREQ(b.Data(), "xbb");
    // Clear resets only the length, so the allocated storage stays for reuse.
    b.Clear();
    EXPECT_EQ(b.Length(), 0u);
    EXPECT_EQ(b.Capacity(), capacity);
    EXPECT_FALSE(b.HoldsSharedEmpty());
}

TEST(TextBufferTest, CopiesNeverShareStorage) {
    TextBuffer a;
    a.Append("one");
    TextBuffer b(a);
    TextBuffer c;
    c = a;
    // Changing a after both copies shows that each copy has its own bytes.
    a.Data()[0] = 'X';
    EXPECT_STREQ(b.Data(), "one");
    EXPECT_STREQ(c.Data(), "one");
    EXPECT_NE(b.Data(), a.Data());
    // The move hands over a's storage, change included, and leaves a on the shared byte.
    TextBuffer moved(std::move(a));
    EXPECT_STREQ(moved.Data(), "Xne");
    EXPECT_TRUE(a.HoldsSharedEmpty());  // NOLINT: moved-from state is documented
}

TEST(TextBufferTest, SizesBeyondThirtyTwoBitsAreRefused) {
    TextBuffer b;
    b.Append("abc");
    // Both sizes are refused before anything changes, as the unchanged text and length below
    // confirm.
    EXPECT_THROW(b.Alloc(size_t{0x100000000}), std::bad_alloc);
    EXPECT_THROW(b.Alloc(size_t{0xFFFFFFFF}), std::bad_alloc);  // 3 + this wraps 32 bits
    EXPECT_STREQ(b.Data(), "abc");
    EXPECT_EQ(b.Length(), 3u);
    // The span constructor rejects the same size too, but with length_error.
    EXPECT_THROW(TextSpan("x", size_t{0x100000000}), std::length_error);
}

TEST(TextSpanTest, SpanReadsOnlyItsLength) {
    const char bytes[] = "abcGARBAGE";
    // The span covers only the first 3 bytes, so comparisons and the copy stop there.
    TextSpan s(bytes, 3);
    EXPECT_EQ(s.View(), "abc");
    EXPECT_TRUE(s.Equals("abc"));
    EXPECT_FALSE(s.Equals("abcG"));
    TextBuffer b(s);
    EXPECT_STREQ(b.Data(), "abc");
    // A null C string counts as empty.
    EXPECT_EQ(TextSpan(nullptr).Length(), 0u);
}

TEST(NumberedNameTest, BuildsNameAndIndex) {
    struct Case {
        std::string name;
        int64_t index;
        std::string expected;
    } cases[] = {
        {"fmt", 12, "fmt12"},
        {"code", 0, "code0"},
        {"x", -3, "x-3"},
        {"", 7, "7"},
        {std::string(60, 'n'), 123, std::string(60, 'n') + "123"},
        // Cut to fit: 63 characters and the NUL, the digits kept whole.
        {std::string(70, 'n'), 12345, std::string(58, 'n') + "12345"},
        {std::string(100, 'n'), INT64_MIN, std::string(43, 'n') + "-9223372036854775808"},
    };
    // The cut rows keep 63 characters. Next to 5 digits, 58 letters remain; the 20-character
    // INT64_MIN leaves 43.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        NumberedName n(TextSpan(c.name.data(), c.name.size()), c.index);
        EXPECT_EQ(n.View(), c.expected);
        EXPECT_STREQ(n.Text(), c.expected.c_str());
        NumberedName copy(n);
        EXPECT_EQ(copy.View(), c.expected);
        // The copy has its own storage rather than sharing the original's.
        EXPECT_NE(copy.Data(), n.Data());
    }
}

}  // namespace
}  // namespace clientlib
