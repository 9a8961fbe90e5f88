// Round trips through real tools: GNU patch applies our normal, context and unified
// output, GNU diff --minimal bounds the size of our result, and an applier of our own
// takes the RCS form. The pairs are generated in-process from fixed seeds.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "clientlib/files/diff/diff_appliers.h"
#include "clientlib/files/diff/diff_test_util.h"
#include "testing/error_set_matchers.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using diff_test::RunDiff;
using testing_support::HasNoErrors;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

struct Pair {
    std::string name, a, b;
};

// A file of n lines from a small vocabulary, so that lines repeat.
std::string RandomLines(std::mt19937 &rng, size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += "line " + std::to_string(rng() % 12) + "\n";
    return text;
}

// Edits at the start, in the middle and at the end: deletions, insertions, replacements.
std::string Edit(std::mt19937 &rng, const std::string &a) {
    std::vector<std::string> lines = diff_test::SplitLines(a);
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        const size_t size = lines.size();
        size_t at;
        switch (rng() % 3) {
            case 0:
                at = 0;
                break;
            case 1:
                at = size / 2;
                break;
            default:
                at = size;
                break;
        }
        const size_t del = std::min<size_t>(rng() % 4, size - std::min(at, size));
        lines.erase(lines.begin() + static_cast<long>(at), lines.begin() + static_cast<long>(at + del));
        const size_t ins = rng() % 4;
        for (size_t k = 0; k < ins; ++k)
            lines.insert(lines.begin() + static_cast<long>(at), "new " + std::to_string(rng() % 5) + "\n");
    }
    std::string b;
    for (const auto &l : lines) b += l;
    return b;
}

std::string DropFinalLf(const std::string &s) {
    return !s.empty() && s.back() == '\n' ? s.substr(0, s.size() - 1) : s;
}

std::vector<Pair> GeneratePairs(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Pair> pairs = {
        {"both empty", "", ""},
        {"first empty", "", "a\nb\n"},
        {"second empty", "a\nb\n", ""},
        {"single lines", "a\n", "b\n"},
    };
    for (int i = 0; i < count; ++i) {
        const std::string a = RandomLines(rng, rng() % 40);
        pairs.push_back({"pair " + std::to_string(i), a, Edit(rng, a)});
    }
    return pairs;
}

// Runs a command line; its exit status, or -1 when it did not exit normally.
int RunCommand(const std::string &command) {
    const int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class DiffPatchTest : public ::testing::Test {
protected:
    // Writes the diff of a and b in the form, applies it to a with GNU patch and returns
    // what patch made (or a note on failure).
    std::string PatchWith(const Pair &p, const char *flags, const char *patchOption) {
        const std::string fa = dir_.write("a", p.a), fb = dir_.write("b", p.b);
        diff_test::DiffResult r = RunDiff(fa, fb, flags);
        EXPECT_THAT(r.errors, HasNoErrors());
        if (r.output.empty()) return p.a;  // nothing to apply: patch refuses an empty script
        const std::string script = dir_.write("script", r.output), out = dir_.file("out");
        ::unlink(out.c_str());
        const int rc = RunCommand("timeout 20 patch --batch --silent --no-backup-if-mismatch " +
                                  std::string(patchOption) + " -o '" + out + "' -r '" + dir_.file("rejects") +
                                  "' '" + fa + "' '" + script + "' >'" + dir_.file("patch.log") + "' 2>&1");
        if (rc != 0)
            return "<patch failed " + std::to_string(rc) + ": " + ReadWholeFile(dir_.file("patch.log")) +
                   ">\n" + r.output;
        return ReadWholeFile(out);
    }

    TempDir dir_;
};

TEST_F(DiffPatchTest, GnuPatchAppliesNormalContextAndUnified) {
    for (const Pair &p : GeneratePairs(26, 1234)) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(PatchWith(p, "", "--normal"), p.b);
        EXPECT_EQ(PatchWith(p, "c", "--context"), p.b);
        EXPECT_EQ(PatchWith(p, "u", "--unified"), p.b);
    }
}

// The unified form marks a last line without LF, so patch rebuilds such files exactly; a
// zero-context insertion lands where it belongs.
TEST_F(DiffPatchTest, GnuPatchAppliesUnifiedWithoutFinalLineFeeds) {
    std::vector<Pair> pairs;
    for (const Pair &p : GeneratePairs(12, 99)) {
        pairs.push_back({p.name + ", first without final LF", DropFinalLf(p.a), p.b});
        pairs.push_back({p.name + ", second without final LF", p.a, DropFinalLf(p.b)});
        pairs.push_back({p.name + ", neither", DropFinalLf(p.a), DropFinalLf(p.b)});
    }
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(PatchWith(p, "u", "--unified"), p.b);
    }
    for (const Pair &p : GeneratePairs(10, 5)) {
        SCOPED_TRACE(p.name + ", zero context");
        EXPECT_EQ(PatchWith(p, "u0", "--unified"), p.b);
    }
}

TEST_F(DiffPatchTest, TheRcsAndUnifiedAppliersRebuildTheSecondFile) {
    std::vector<Pair> pairs = GeneratePairs(120, 77);
    for (int i = 0; i < 40; ++i)
        pairs.push_back({pairs[static_cast<size_t>(i)].name + " no LF",
                         DropFinalLf(pairs[static_cast<size_t>(i)].a),
                         DropFinalLf(pairs[static_cast<size_t>(i)].b)});
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.name);
        const std::string fa = dir_.write("a", p.a), fb = dir_.write("b", p.b);
        std::string rebuilt;
        diff_test::DiffResult rcs = RunDiff(fa, fb, "n");
        ASSERT_TRUE(diff_test::ApplyRcs(p.a, rcs.output, &rebuilt)) << rcs.output;
        EXPECT_EQ(rebuilt, p.b);
        diff_test::DiffResult unified = RunDiff(fa, fb, "u2");
        ASSERT_TRUE(diff_test::ApplyUnified(p.a, unified.output, &rebuilt)) << unified.output;
        EXPECT_EQ(rebuilt, p.b);
    }
}

// Counts "< " and "> " lines of a normal-form diff.
size_t ChangedLines(const std::string &normal) {
    size_t n = 0;
    for (const std::string &l : diff_test::SplitLines(normal))
        if (l.compare(0, 2, "< ") == 0 || l.compare(0, 2, "> ") == 0) ++n;
    return n;
}

TEST_F(DiffPatchTest, NoMoreChangedLinesThanGnuDiffMinimal) {
    for (const Pair &p : GeneratePairs(30, 4321)) {
        SCOPED_TRACE(p.name);
        const std::string fa = dir_.write("a", p.a), fb = dir_.write("b", p.b);
        diff_test::DiffResult ours = RunDiff(fa, fb, "");
        const int rc =
            RunCommand("timeout 20 diff --minimal '" + fa + "' '" + fb + "' >'" + dir_.file("gnu") + "'");
        ASSERT_TRUE(rc == 0 || rc == 1);
        EXPECT_LE(ChangedLines(ours.output), ChangedLines(ReadWholeFile(dir_.file("gnu"))));
        EXPECT_EQ(ours.changed, rc == 1);
    }
}

// The cost bound: two unrelated 20,000-line files finish quickly, and the (non-minimal)
// result still turns one into the other.
TEST_F(DiffPatchTest, UnrelatedLargeFilesFinishQuicklyAndStillApply) {
    std::mt19937 rng(2024);
    Pair p{"unrelated", "", ""};
    for (int i = 0; i < 20000; ++i) {
        p.a += "first " + std::to_string(rng() % 5000) + "\n";
        p.b += "second " + std::to_string(rng() % 5000) + "\n";
        if (rng() % 50 == 0) p.a += "common\n", p.b += "common\n";
    }
    const auto start = std::chrono::steady_clock::now();
    const std::string fa = dir_.write("a", p.a), fb = dir_.write("b", p.b);
    diff_test::DiffResult r = RunDiff(fa, fb, "u");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 60.0);  // a hang guard: about 1 s here, several under the sanitizers
    EXPECT_EQ(PatchWith(p, "u", "--unified"), p.b);
}

}  // namespace
}  // namespace clientlib
