/*
 * Checks DiffSequence on files written to a temporary directory: how each line mode cuts units,
 * which bytes each mode's hash folds, that Equal follows the mode and agrees with the hashes, the
 * growth arithmetic and limit of the unit array, failure on a mid-file read error, and what
 * WriteUnits returns. The fixture's Load writes each text to a new file and keeps its FileObject
 * in files_, since a loaded sequence reads the file again for Equal and WriteUnits.
 */
#include "clientlib/files/diff/diff_sequence.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clientlib/files/diff/diff_test_util.h"
#include "clientlib/files/fault_injecting_file_system.h"
#include "clientlib/support/catalogue/messages.h"
#include "testing/error_set_matchers.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using diff_test::BinaryFile;
using testing_support::FormatErrors;
using testing_support::HasNoErrors;
using testing_support::TempDir;

// The hash the tests expect for a unit's folded bytes: h = h * 293 + byte, bytes unsigned,
// wrapping at 32 bits; for "ab" that is 97 * 293 + 98 = 28519. Hash(0) is cast to uint32_t before
// the comparison because the sequence stores the same bits in an int32_t.
uint32_t HashOf(const std::string &folded) {
    uint32_t h = 0;
    for (unsigned char c : folded) h = h * 293 + c;
    return h;
}

class DiffSequenceTest : public ::testing::Test {
protected:
    // Loads text in the mode into seq (a fresh file each time).
    void Load(DiffSequence &seq, const std::string &text, LineMode mode) {
        // Each call gets a new name (f0, f1, ...) so two sequences in one test never share a file;
        // files_ belongs to the fixture and so outlives every sequence declared in a test body.
        files_.push_back(BinaryFile(dir_.write("f" + std::to_string(files_.size()), text)));
        DiffFlags flags;
        flags.lineMode = mode;
        ErrorSet errors;
        seq.Load(*files_.back(), flags, errors);
        // A failed ASSERT here ends only this helper; the test body goes on, so its later
        // expectations may fail as well.
        ASSERT_THAT(errors, HasNoErrors());
    }
    // The units of text in the mode, as strings.
    std::vector<std::string> Units(const std::string &text, LineMode mode) {
        DiffSequence seq;
        Load(seq, text, mode);
        std::vector<std::string> units;
        for (size_t i = 0; i < seq.Count(); ++i)
            units.push_back(text.substr(static_cast<size_t>(seq.Offset(i)),
                                        static_cast<size_t>(seq.Offset(i + 1) - seq.Offset(i))));
        return units;
    }

    TempDir dir_;
    std::vector<std::unique_ptr<FileObject>> files_;
};

TEST_F(DiffSequenceTest, CutsUnitsByLineMode) {
    using V = std::vector<std::string>;
    // Words cut after every white space byte, so a second space is a unit of its own;
    // IgnoreLineEnds also cuts after a lone CR; tokens group bytes by class, with a run of CRs
    // ending in LF as one unit but each LF alone, and bytes above 0x7F count as word bytes.
    const struct {
        const char *name;
        LineMode mode;
        std::string text;
        V units;
    } cases[] = {
        {"exact: after each LF", ExactLines, "a\r\nb\n\nc", V{"a\r\n", "b\n", "\n", "c"}},
        {"exact: empty file", ExactLines, "", V{}},
        {"exact: lone CR stays inside", ExactLines, "a\rb\n", V{"a\rb\n"}},
        {"words: after each white space byte", WordUnits, "one two  three\tx\n",
         V{"one ", "two ", " ", "three\t", "x\n"}},
        {"words: no final space", WordUnits, "a b", V{"a ", "b"}},
        {"line ends: CR LF, lone CR, LF", IgnoreLineEnds, "a\r\nb\rc\nd", V{"a\r\n", "b\r", "c\n", "d"}},
        {"line ends: CR at the end", IgnoreLineEnds, "a\r", V{"a\r"}},
        {"line ends: CR CR LF", IgnoreLineEnds, "\r\r\n", V{"\r", "\r\n"}},
        {"space change: same cuts", IgnoreSpaceChange, "a  b\r\n \r", V{"a  b\r\n", " \r"}},
        {"all space: same cuts", IgnoreAllSpace, "x\ny", V{"x\n", "y"}},
        {"tokens: classes", TokenUnits, "ab12 +-\tc", V{"ab12", " ", "+-", "\t", "c"}},
        {"tokens: CR LF is one unit", TokenUnits, "a\r\nb", V{"a", "\r\n", "b"}},
        {"tokens: two LFs are two units", TokenUnits, "a\n\nb", V{"a", "\n", "\n", "b"}},
        {"tokens: CRs then LF join", TokenUnits, "\r\r\nx\r", V{"\r\r\n", "x", "\r"}},
        {"tokens: high bytes are word bytes", TokenUnits, "a\xC3\xA9z.", V{"a\xC3\xA9z", "."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Units(c.text, c.mode), c.units);
    }
}

TEST_F(DiffSequenceTest, HashesFoldTheModesBytes) {
    // IgnoreLineEnds folds any line end, or none at end of file, as one LF; IgnoreSpaceChange
    // folds a blank run to one space and drops blanks before the line end together with the line
    // end; IgnoreAllSpace drops every blank and the line end.
    const struct {
        const char *name;
        LineMode mode;
        std::string text;
        std::string folded;  // the bytes the first unit's hash folds
    } cases[] = {
        {"exact folds everything", ExactLines, "a\r\n", "a\r\n"},
        {"high bytes unsigned", ExactLines, "\xFF\n", "\xFF\n"},
        {"line ends fold one LF", IgnoreLineEnds, "ab\r\n", "ab\n"},
        {"lone CR folds as LF", IgnoreLineEnds, "ab\rc", "ab\n"},
        {"last line folds an LF", IgnoreLineEnds, "ab", "ab\n"},
        {"blank runs fold one space", IgnoreSpaceChange, "a \t b\n", "a b"},
        {"trailing blanks fold nothing", IgnoreSpaceChange, "a b \t\r\n", "a b"},
        {"blanks before the end of file", IgnoreSpaceChange, "a  ", "a"},
        {"leading blanks fold one space", IgnoreSpaceChange, "  a\n", " a"},
        {"all blanks dropped", IgnoreAllSpace, " a \tb \n", "ab"},
        {"words fold their space", WordUnits, "ab ", "ab "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DiffSequence seq;
        Load(seq, c.text, c.mode);
        ASSERT_GE(seq.Count(), 1u);
        EXPECT_EQ(static_cast<uint32_t>(seq.Hash(0)), HashOf(c.folded));
    }
}

TEST_F(DiffSequenceTest, EqualityFollowsTheLineMode) {
    // Each text is one unit, so Equal(0, b, 0) compares exactly the case's pair. In "lengths two
    // apart" both units fold to "abc\n" and hash alike yet are unequal, which is allowed: only
    // equal units must hash alike.
    const struct {
        const char *name;
        LineMode mode;
        std::string a, b;
        bool equal;
    } cases[] = {
        {"exact same", ExactLines, "abc\n", "abc\n", true},
        {"exact CR LF differs", ExactLines, "abc\r\n", "abc\n", false},
        {"exact same length differs", ExactLines, "abd\n", "abc\n", false},
        {"line ends: CR LF vs LF", IgnoreLineEnds, "abc\r\n", "abc\n", true},
        {"line ends: lone CR vs LF", IgnoreLineEnds, "abc\r", "abc\n", true},
        {"line ends: no line end vs LF", IgnoreLineEnds, "abc", "abc\n", true},
        {"line ends: text differs", IgnoreLineEnds, "abd\n", "abc\n", false},
        {"line ends: lengths two apart", IgnoreLineEnds, "abc\r\n", "abc", false},
        {"space change: a two spaces b", IgnoreSpaceChange, "a  b\n", "a b \n", true},
        {"space change: tab for space", IgnoreSpaceChange, "a\tb\n", "a b\n", true},
        {"space change: a b vs a space b", IgnoreSpaceChange, "ab\n", "a b\n", false},
        {"space change: CR LF vs LF", IgnoreSpaceChange, "a b\r\n", "a b\n", true},
        {"space change: trailing blanks", IgnoreSpaceChange, "a \t\n", "a", true},
        {"all space: a space b", IgnoreAllSpace, "a b\n", "ab\n", true},
        {"all space: leading blanks", IgnoreAllSpace, "  ab\n", "a b  \n", true},
        {"all space: text differs", IgnoreAllSpace, "a c\n", "ab\n", false},
        {"words", WordUnits, "two ", "two ", true},
        {"tokens", TokenUnits, "abc", "abd", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DiffSequence a, b;
        Load(a, c.a, c.mode);
        Load(b, c.b, c.mode);
        ASSERT_EQ(a.Count(), 1u);
        ASSERT_EQ(b.Count(), 1u);
        // Both directions are checked, since Equal uses the mode and bytes of the sequence it is
        // called on.
        EXPECT_EQ(a.Equal(0, b, 0), c.equal);
        EXPECT_EQ(b.Equal(0, a, 0), c.equal);
        // Units that are equal must hash alike, or the search could never pair them.
        if (c.equal) {
            EXPECT_EQ(a.Hash(0), b.Hash(0));
        }
    }
}

// The array sizes are 64-bit: 16 bytes times a capacity from 2^28 on does not fit 32 bits.
TEST_F(DiffSequenceTest, CapacityArithmeticIs64Bit) {
    const size_t limit = DiffSequence::kMaxUnits;
    // First growth 3200 / 32 + 200 = 300; second, mean unit length 1000 / 100 = 10 gives 1.3 *
    // 1000 / 10 = 130; with mean 1000 / 90 the estimate is about 12, below the floor count + 2 =
    // 92; later growths double; doubling 2^30 + 1 stops at limit + 1, whose extra entry holds
    // Offset(limit); at count == limit the result is 0.
    const struct {
        const char *name;
        int grows;
        int64_t fileSize;
        size_t count;
        int64_t endOffset;
        size_t capacity;
        size_t expected;
    } cases[] = {
        {"first: size / 32 + 200", 0, 3200, 0, 0, 0, 300},
        {"first: 256 MiB of empty lines", 0, int64_t{1} << 28, 0, 0, 0, (size_t{1} << 23) + 200},
        {"first: huge file is capped at the limit", 0, int64_t{1} << 40, 0, 0, 0, limit + 1},
        {"second: 1.3 x size / mean", 1, 1000, 100, 1000, 300, 130},
        {"second: 2^28 one-byte units", 1, int64_t{1} << 28, size_t{1} << 24, int64_t{1} << 24,
         size_t{1} << 24, static_cast<size_t>(((int64_t{1} << 28) / 10) * 13)},
        {"second: estimate too small still grows", 1, 100, 90, 1000, 91, 92},
        {"later: doubles past 2^28", 2, 0, (size_t{1} << 28) - 1, 0, size_t{1} << 28, size_t{1} << 29},
        {"later: stops at the limit", 3, 0, size_t{1} << 30, 0, (size_t{1} << 30) + 1, limit + 1},
        {"full: no growth", 3, 0, limit, 0, limit + 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DiffSequence::NextCapacity(c.grows, c.fileSize, c.count, c.endOffset, c.capacity, limit),
                  c.expected);
    }
}

TEST_F(DiffSequenceTest, MoreUnitsThanTheLimitAreRefusedAsOutOfMemory) {
    // 2000 one-byte lines against a limit of 1000: the load stops with the out-of-memory system
    // error, keeps 1000 units, and unit 999 ends at offset 1000.
    const std::string text(2000, '\n');
    auto file = BinaryFile(dir_.write("empty-lines", text));
    DiffSequence seq;
    EXPECT_EQ(seq.UnitLimit(), (size_t{1} << 31) - 2);
    seq.SetUnitLimit(size_t{1} << 40);
    EXPECT_EQ(seq.UnitLimit(), (size_t{1} << 31) - 2);
    seq.SetUnitLimit(1000);
    ErrorSet errors;
    seq.Load(*file, DiffFlags(), errors);
    EXPECT_THAT(errors, testing_support::FirstErrorIs(MsgSystem::SystemError));
    EXPECT_THAT(FormatErrors(errors), ::testing::StartsWith("malloc: out of memory: "));
    EXPECT_EQ(seq.Count(), 1000u);  // what was read is kept
    EXPECT_EQ(seq.Offset(1000), 1000);
}

TEST_F(DiffSequenceTest, GrowsFromTheEstimateWithFewReallocations) {
    std::string text;
    // About 539,000 bytes: the first estimate, about 17,000 units, falls short, and the second,
    // 1.3 times the size over a mean line of about 10 bytes, is roughly 68,000 and holds all
    // 50,000.
    for (int i = 0; i < 50000; ++i) text += "line " + std::to_string(i) + "\n";
    DiffSequence seq;
    Load(seq, text, ExactLines);
    EXPECT_EQ(seq.Count(), 50000u);
    EXPECT_LE(seq.GrowCount(), 3);
    EXPECT_EQ(seq.Offset(seq.Count()), static_cast<int64_t>(text.size()));
}

// A read failure in the middle of a file fails the load (the caller must not compare a
// truncated file as if it were whole).
TEST_F(DiffSequenceTest, AReadFailureMidFileFailsTheLoad) {
    std::string text;
    while (text.size() < 3 * FileBufferSize()) text += "some line\n";
    FaultInjectingFileSystem fs;
    auto file = BinaryFile(dir_.write("f", text), &fs);
    fs.FailOnly("Read");
    fs.FailCall(2);
    DiffSequence seq;
    ErrorSet errors;
    seq.Load(*file, DiffFlags(), errors);
    EXPECT_TRUE(errors.Failed());
    EXPECT_TRUE(fs.Failed());
}

TEST_F(DiffSequenceTest, WriteUnitsReportsTheLastByte) {
    DiffSequence seq;
    Load(seq, "a\r\nb", ExactLines);
    DiffOutput out;
    char *memory = nullptr;
    size_t size = 0;
    std::FILE *stream = open_memstream(&memory, &size);
    out.UseStream(stream);
    // WriteUnits copies from the reader's current position, so the reader is placed at unit 0
    // first.
    seq.Reader().Seek(seq.Offset(0));
    // On "a\r\nb" the units end at 3 and 4: to 1 copies "a\r\n" as "a\n" and ends on LF, true; to
    // 99 clips to 2 and copies "b", false; to 2 again copies nothing, true.
    EXPECT_TRUE(seq.WriteUnits(out, 1, CrLfToLf));
    EXPECT_FALSE(seq.WriteUnits(out, 99, CrLfToLf));  // clipped to the count
    EXPECT_TRUE(seq.WriteUnits(out, 2, CrLfToLf));    // nothing left to copy
    ErrorSet errors;
    // The output is closed before fclose so its bytes reach the stream; fclose sets memory and
    // size, and memory is then the caller's to free.
    out.Close(errors);
    std::fclose(stream);
    EXPECT_EQ(std::string(memory, size), "a\nb");
    std::free(memory);
}

}  // namespace
}  // namespace clientlib
