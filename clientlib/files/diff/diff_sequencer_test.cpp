/*
 * Tests DiffSequencer, which turns two loaded DiffSequences into an ordered list of common runs;
 * the gaps between the runs are the changes. Each test writes two texts to a temporary folder
 * through the fixture's Load and runs a sequencer on the loaded sequences. It then checks the runs
 * against exact expectations or against the shape rules in ExpectWellFormed. SetUp saves the whole
 * Configurables table and TearDown restores it, so a test that lowers the cost limits leaves the
 * next test unaffected. CostBound is a static function and is checked on its own with explicit
 * limits.
 */
#include "clientlib/files/diff/diff_sequencer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "clientlib/files/diff/diff_sequence.h"
#include "clientlib/files/diff/diff_test_util.h"
#include "clientlib/support/configurables.h"
#include "testing/error_set_matchers.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using diff_test::BinaryFile;
using testing_support::HasNoErrors;
using testing_support::TempDir;

// Makes one line per character, so "abc" gives "a\nb\nc\n", which is three units under ExactLines.
std::string Lines(const std::string &letters) {
    std::string text;
    for (char c : letters) text += std::string(1, c) + "\n";
    return text;
}

// Checks the run list's shape and that the runs really are common units, in order.
void ExpectWellFormed(const std::vector<CommonRun> &runs, DiffSequence &a, DiffSequence &b) {
    ASSERT_FALSE(runs.empty());
    // The first run begins at unit 0 of both sides even when it is empty, as in the both-empty and
    // first-empty cases below.
    EXPECT_EQ(runs.front().startA, 0u);
    EXPECT_EQ(runs.front().startB, 0u);
    EXPECT_EQ(runs.back().endA, a.Count());
    EXPECT_EQ(runs.back().endB, b.Count());
    for (size_t i = 0; i < runs.size(); ++i) {
        const CommonRun &r = runs[i];
        // A run pairs unit k of one side with unit k of the other, so both sides must span the
        // same count.
        ASSERT_EQ(r.endA - r.startA, r.endB - r.startB);
        // Equal compares the units themselves rather than their hashes, so lines whose hashes
        // collide cannot pass as common.
        for (size_t k = 0; k < r.Length(); ++k) ASSERT_TRUE(a.Equal(r.startA + k, b, r.startB + k));
        if (i + 1 < runs.size()) {
            // Runs may touch but never overlap or go backwards; the units between two runs are the
            // change.
            ASSERT_LE(r.endA, runs[i + 1].startA);
            ASSERT_LE(r.endB, runs[i + 1].startB);
        }
    }
}

class DiffSequencerTest : public ::testing::Test {
protected:
    // saved_ has one slot per table entry, so the copy holds every setting; TearDown writes them
    // back after each test.
    void SetUp() override { std::copy(std::begin(Configurables), std::end(Configurables), saved_); }
    void TearDown() override { std::copy(std::begin(saved_), std::end(saved_), Configurables); }

    void Load(DiffSequence &a, DiffSequence &b, const std::string &textA, const std::string &textB,
              LineMode mode = ExactLines) {
        // The names carry files_.size(), so a second Load in one test writes a2 and b3 instead of
        // reusing a0 and b1. The file objects stay in files_ for the fixture's life, so they
        // outlive the sequences loaded from them.
        files_.push_back(BinaryFile(dir_.write("a" + std::to_string(files_.size()), textA)));
        files_.push_back(BinaryFile(dir_.write("b" + std::to_string(files_.size()), textB)));
        DiffFlags flags;
        flags.lineMode = mode;
        ErrorSet errors;
        // The first of the two objects just pushed holds the first text.
        a.Load(*files_[files_.size() - 2], flags, errors);
        b.Load(*files_.back(), flags, errors);
        ASSERT_THAT(errors, HasNoErrors());
    }

    TempDir dir_;
    std::vector<std::unique_ptr<FileObject>> files_;
    ConfigEntry saved_[ConfigurableCount + 1];
};

// The three limits are slimit1, slimit2 and the threshold, as the numbers show. An average of
// 30000 is below the threshold of 50000, giving 100000000 / 30000 = 3333. An average of 50000
// reaches the threshold, giving 10000000 / 50000 = 200. An average of 1000000 gives 10, which is
// raised to the floor of 42. Averages of 0 and 15 are first capped at the average and then raised
// to 42.
TEST_F(DiffSequencerTest, CostBound) {
    const struct {
        const char *name;
        size_t countA, countB;
        int64_t expected;
    } cases[] = {
        {"empty: at least 42", 0, 0, 42},
        {"small: at most avg, at least 42", 10, 20, 42},
        {"below the threshold: slimit2 / avg, at most avg", 30000, 30000, 3333},
        {"at the threshold: slimit1 / avg", 50000, 50000, 200},
        {"large: never below 42", 1000000, 1000000, 42},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DiffSequencer::CostBound(c.countA, c.countB, 10000000, 100000000, 50000), c.expected);
    }
    // avg 1000 under the threshold: min(100000000 / 1000, 1000).
    EXPECT_EQ(DiffSequencer::CostBound(1000, 1000, 10000000, 100000000, 50000), 1000);
}

TEST_F(DiffSequencerTest, RunsStartAndEndWithSentinels) {
    using R = std::vector<CommonRun>;
    // Each expected run is {startA, endA, startB, endB}. Inserting X into "abcd" gives a run over
    // a and b at [0,2) on both sides, then one over c and d at [2,4) in the first file and [3,5)
    // in the second. Against an empty first file, an empty run at the start is followed by an
    // empty end run at [0,0) and [3,3).
    const struct {
        const char *name;
        std::string a, b;
        R runs;
    } cases[] = {
        {"identical: one run", Lines("abc"), Lines("abc"), R{{0, 3, 0, 3}}},
        {"both empty: one empty run", "", "", R{{0, 0, 0, 0}}},
        {"first empty", "", Lines("xyz"), R{{0, 0, 0, 0}, {0, 0, 3, 3}}},
        {"change at both ends", Lines("xbcy"), Lines("zbcw"), R{{0, 0, 0, 0}, {1, 3, 1, 3}, {4, 4, 4, 4}}},
        {"middle insertion", Lines("abcd"), Lines("abXcd"), R{{0, 2, 0, 2}, {2, 4, 3, 5}}},
        {"middle deletion", Lines("abXcd"), Lines("abcd"), R{{0, 2, 0, 2}, {3, 5, 2, 4}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DiffSequence a, b;
        Load(a, b, c.a, c.b);
        DiffSequencer s(a, b);
        s.Run();
        ASSERT_EQ(s.Runs().size(), c.runs.size());
        for (size_t i = 0; i < c.runs.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(s.Runs()[i].startA, c.runs[i].startA);
            EXPECT_EQ(s.Runs()[i].endA, c.runs[i].endA);
            EXPECT_EQ(s.Runs()[i].startB, c.runs[i].startB);
            EXPECT_EQ(s.Runs()[i].endB, c.runs[i].endB);
        }
        // Under ExactLines the texts differ exactly when some unit differs, so HasChanges must
        // match plain string inequality.
        EXPECT_EQ(s.HasChanges(), c.a != c.b);
    }
}

// Units with equal hashes that are not equal (possible under any hash) never become
// common text.
TEST_F(DiffSequencerTest, HashCollisionsAreNotCommonText) {
    // Two different lines with the same 32-bit hash (found by a search).
    const std::string one = ",S/[{4R0\n", two = "rYU<QdJ7\n";
    // Unit 1 of each side is the colliding line, placed between equal "k" lines.
    DiffSequence a0, b0;
    Load(a0, b0, "k\n" + one + "k\n", "k\n" + two + "k\n");
    // Checks the data itself: if the hash ever changes, the test fails here rather than passing
    // without testing a collision.
    ASSERT_EQ(a0.Hash(1), b0.Hash(1)) << "test data: the two lines must collide";
    DiffSequencer s(a0, b0);
    s.Run();
    ExpectWellFormed(s.Runs(), a0, b0);
    // Only the middle units differ, yet they must still be reported as a change.
    EXPECT_TRUE(s.HasChanges());
}

// The loop must move on in every pass, whatever the middle snake reports.
TEST_F(DiffSequencerTest, ASnakeThatMakesNoProgressIsForcedToSplit) {
    // Overrides MiddleSnake to report an empty snake at the lower corner of every region. No call
    // ever narrows the problem, so Run must split the region by itself.
    class StuckSequencer : public DiffSequencer {
    public:
        using DiffSequencer::DiffSequencer;
        int calls = 0;

    protected:
        DiffSnake MiddleSnake(size_t xlo, size_t ylo, size_t, size_t) override {
            ++calls;
            return DiffSnake{xlo, ylo, xlo, ylo};
        }
    };
    DiffSequence a, b;
    Load(a, b, Lines("abcdefgh"), Lines("abXdefYh"));
    StuckSequencer s(a, b);
    s.Run();  // would never return without the forced split
    EXPECT_GT(s.calls, 0);
    // With eight units on each side, splits that shrink the region finish well under 64 calls; a
    // loop that never moves on would go past that.
    EXPECT_LT(s.calls, 64);
    ExpectWellFormed(s.Runs(), a, b);
}

TEST_F(DiffSequencerTest, ExtensionPassJoinsWhatTheSplitsLeftApart) {
    // A forced split at a tiny cost bound leaves runs that the extension pass grows.
    Configurables[DiffSlimit1].value = 1;
    Configurables[DiffSlimit2].value = 1;
    std::string a, b;
    // The fixed seed keeps the texts the same on every run. About four in five lines are copied to
    // the second text, and one iteration in seven adds a new line there. The numbers repeat often,
    // so many units match in several places.
    std::mt19937 rng(7);
    for (int i = 0; i < 400; ++i) {
        const std::string line = std::to_string(rng() % 50) + "\n";
        a += line;
        if (rng() % 5) b += line;
        if (rng() % 7 == 0) b += "new " + std::to_string(i) + "\n";
    }
    DiffSequence sa, sb;
    Load(sa, sb, a, b);
    DiffSequencer s(sa, sb);
    s.Run();
    EXPECT_EQ(s.MaxCost(), 42);
    ExpectWellFormed(s.Runs(), sa, sb);
    // After the pass no run can be extended by one more equal pair.
    for (size_t i = 0; i + 1 < s.Runs().size(); ++i) {
        const CommonRun &r = s.Runs()[i];
        // The next pair of units is checked only when both sides have a unit after the run.
        if (r.endA < sa.Count() && r.endB < sb.Count()) {
            EXPECT_FALSE(sa.Equal(r.endA, sb, r.endB)) << "run " << i;
        }
    }
}

TEST_F(DiffSequencerTest, UnrelatedLargeInputsFinishWithinTheBound) {
    std::string a, b;
    std::mt19937 rng(11);
    // The "a" and "b" prefixes keep the random lines from ever matching. "shared" is added on both
    // sides at i = 0, 97, 194 and so on, 207 times in all.
    for (int i = 0; i < 20000; ++i) {
        a += "a" + std::to_string(rng()) + "\n";
        b += "b" + std::to_string(rng()) + "\n";
        if (i % 97 == 0) a += "shared\n", b += "shared\n";
    }
    DiffSequence sa, sb;
    Load(sa, sb, a, b);
    const auto start = std::chrono::steady_clock::now();
    DiffSequencer s(sa, sb);
    s.Run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 60.0);  // a hang guard: about 1 s here, several under the sanitizers
    // About 20,000 units on average, under diff.sthresh: slimit2 / avg.
    EXPECT_EQ(s.MaxCost(), 100000000 / static_cast<int64_t>((sa.Count() + sb.Count()) / 2));
    ExpectWellFormed(s.Runs(), sa, sb);
}

}  // namespace
}  // namespace clientlib
