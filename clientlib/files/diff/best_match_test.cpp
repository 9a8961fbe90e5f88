/*
 * Runs CloseMatch end to end, with candidate files on disk and a CopyingVarDict, and checks what
 * it stores. Each case writes files c0, c1, ... and records "toFile<n>" and "index<n>". The
 * null-dictionary test checks the required-parameter error.
 */
#include "clientlib/files/diff/best_match.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "clientlib/files/diff/diff_test_util.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/copying_var_dict.h"
#include "testing/error_set_matchers.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using diff_test::BinaryFile;
using testing_support::TempDir;

// "<absent>" lets a missing entry be told apart from an empty one.
std::string Value(VarDict &dict, const char *name) {
    const TextSpan *v = dict.Lookup(name);
    return v ? v->ToString() : "<absent>";
}

// The received file has the lines a to e. "a b X d e" shares four lines with it, so lower is 4.
// With flag "w", "a \nb\nc\n" matches a, b and c for 3, while "A\nB\n" differs by case.
TEST(BestMatchTest, PicksTheCandidateWithMostCommonUnits) {
    TempDir dir;
    const std::string received = dir.write("r", "a\nb\nc\nd\ne\n");
    const struct {
        const char *name;
        std::vector<std::string> candidates;  // contents; "<missing>" for no file
        const char *flags;
        std::string index, toFile, lower, upper;  // "<absent>": nothing stored
    } cases[] = {
        {"the closest wins", {"x\n", "a\nb\nX\nd\ne\n", "a\nb\n"}, "", "i1", "c1", "4", "6"},
        {"the earliest of equal scores", {"a\nb\n", "d\ne\n"}, "", "i0", "c0", "2", "6"},
        {"missing candidates are skipped", {"<missing>", "c\n"}, "", "i1", "c1", "1", "6"},
        {"flags apply", {"A\nB\n", "a \nb\nc\n"}, "w", "i1", "c1", "3", "6"},
        {"no common unit: nothing stored", {"x\n", ""}, "", "<absent>", "<absent>", "<absent>", "<absent>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CopyingVarDict dict;
        dict.Store("diffFlags", c.flags);
        for (size_t n = 0; n < c.candidates.size(); ++n) {
            // Every case reuses the same directory and names. A "<missing>" case therefore has to
            // unlink any c<n> that an earlier case left behind.
            const std::string path = dir.file("c" + std::to_string(n));
            if (c.candidates[n] != "<missing>")
                testing_support::WriteWholeFile(path, c.candidates[n]);
            else
                ::unlink(path.c_str());
            dict.Store("toFile", static_cast<int>(n), TextSpan(path.data(), path.size()));
            const std::string index = "i" + std::to_string(n);
            dict.Store("index", static_cast<int>(n), TextSpan(index.data(), index.size()));
        }
        auto r = BinaryFile(received);
        ErrorSet errors;
        CloseMatch(
            &dict, *r, [](const TextSpan &path, ErrorSet &) { return BinaryFile(path.ToString()); }, errors);
        EXPECT_FALSE(errors.Failed());
        EXPECT_EQ(Value(dict, "index"), c.index);
        const std::string toFile = Value(dict, "toFile");
        // toFile is stored as the full path, so only the part after the last '/' is compared with
        // "c<n>".
        EXPECT_EQ(c.toFile == "<absent>" ? toFile : toFile.substr(toFile.rfind('/') + 1), c.toFile);
        EXPECT_EQ(Value(dict, "lower"), c.lower);
        EXPECT_EQ(Value(dict, "upper"), c.upper);
    }
}

// With no dictionary, CloseMatch raises the error before it makes any candidate.
TEST(BestMatchTest, WithoutADictionaryRequiresTheParameter) {
    TempDir dir;
    auto r = BinaryFile(dir.write("r", "a\n"));
    ErrorSet errors;
    CloseMatch(
        nullptr, *r, [](const TextSpan &, ErrorSet &) { return std::unique_ptr<FileObject>(); }, errors);
    EXPECT_THAT(errors, testing_support::FirstErrorIs(MsgSupport::RequiredParameter));
    EXPECT_EQ(testing_support::FormatErrors(errors), "Required parameter 'clientCloseMatch' not set!");
}

}  // namespace
}  // namespace clientlib
