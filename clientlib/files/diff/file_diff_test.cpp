/*
 * Tests FileDiff end to end, through RunDiff and through direct calls. RunCases writes each case's
 * two texts to a temporary folder, runs one comparison with the case's flag text and target, and
 * compares the output with the expected bytes exactly. The case names show the flag letters in
 * use: c, u, n, h, v and s pick the form, l, b and w relax the line comparison, and a number gives
 * the context count. Other tests drive FileDiff directly to inject file-system faults, to shorten
 * an input between comparing and writing, and to check the named output file's descriptor.
 */
#include "clientlib/files/diff/file_diff.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "clientlib/files/diff/diff_test_util.h"
#include "clientlib/files/fault_injecting_file_system.h"
#include "clientlib/support/catalogue/messages.h"
#include "testing/error_set_matchers.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using diff_test::BinaryFile;
using diff_test::RunDiff;
using diff_test::Target;
using testing_support::FormatErrors;
using testing_support::HasNoErrors;
using testing_support::TempDir;

// What the summary writes when nothing differs, since WriteSummary has no early return.
const char kZeroSummary[] = "add 0 chunks 0 lines\ndeleted 0 chunks 0 lines\nchanged 0 chunks 0 / 0 lines\n";

struct FormCase {
    const char *name;
    std::string a, b;
    const char *flags;
    Target target;
    std::string expected;
};

// One folder serves every case: "a" and "b" are rewritten for each case, and "out" is used only by
// named-file cases.
void RunCases(const FormCase *cases, size_t count) {
    TempDir dir;
    for (size_t i = 0; i < count; ++i) {
        const FormCase &c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string a = dir.write("a", c.a), b = dir.write("b", c.b);
        diff_test::DiffResult r = RunDiff(a, b, c.flags, c.target, dir.file("out"));
        EXPECT_THAT(r.errors, HasNoErrors());
        EXPECT_EQ(r.output, c.expected);
    }
}

const Target kStd = Target::StandardOutput;
const Target kFile = Target::NamedFile;

// Equal files give a single run with no gaps, so every form except the summary writes nothing,
// under any target or line mode.
TEST(FileDiffTest, UnchangedFilesWriteNothingButTheSummary) {
    const std::string text = "one\r\ntwo\nthree";
    const FormCase cases[] = {
        {"identical normal", text, text, "", kStd, ""},
        {"identical context", text, text, "c", kStd, ""},
        {"identical unified", text, text, "u", kStd, ""},
        {"identical rcs", text, text, "n", kStd, ""},
        {"identical html", text, text, "h", kStd, ""},
        {"identical tokens html", text, text, "v", kFile, ""},
        {"identical summary", text, text, "s", kStd, kZeroSummary},
        {"both empty normal", "", "", "", kStd, ""},
        {"both empty unified", "", "", "u", kFile, ""},
        {"both empty summary", "", "", "s", kFile, kZeroSummary},
        {"line ends ignored", "a\r\nb\r\nc", "a\nb\nc\n", "lu", kStd, ""},
        {"space change ignored", "a  b\n", "a b \n", "b", kStd, ""},
        {"all space ignored", "a b\n", "ab\n", "w", kStd, ""},
    };
    // The count is taken from the array's size, so adding a case needs no other change.
    RunCases(cases, sizeof cases / sizeof cases[0]);
}

TEST(FileDiffTest, WritesEachFormByteForByte) {
    // With c0 the common "c" between two changes is longer than 2 * 0, so the changes get two
    // hunks; with c1 its length 1 is within 2 and they share one. In the deletion case, "a b c d"
    // against "a d" has one gap deleting units 1 and 2, written as "2,3d1". The saturated cases
    // pass a context count far above the file's length and expect one hunk spanning every line.
    const FormCase cases[] = {
        {"normal: empty first file", "", "a\nb\nc\n", "", kStd, "0a1,3\n> a\n> b\n> c\n"},
        {"normal: deletion", "a\nb\nc\nd\n", "a\nd\n", "", kStd, "2,3d1\n< b\n< c\n"},
        {"normal: change", "a\nb\nc\n", "a\nX\nY\nc\n", "", kStd, "2c2,3\n< b\n---\n> X\n> Y\n"},
        {"normal: all deleted", "a\nb\n", "", "", kStd, "1,2d0\n< a\n< b\n"},
        {"normal: space change differs", "ab\n", "a b\n", "b", kStd, "1c1\n< ab\n---\n> a b\n"},
        // No marker in the normal and context forms: the next output follows on the line.
        {"normal: last line without LF", "x\ny\nold", "x\ny\nnew", "", kStd, "3c3\n< old---\n> new"},
        {"context: last line without LF", "x\ny\nold", "x\ny\nnew", "c", kStd,
         "***************\n*** 1,3 ****\n  x\n  y\n! old--- 1,3 ----\n  x\n  y\n! new"},
        {"context: insertion only", "a\nb\n", "a\nX\nb\n", "c", kStd,
         "***************\n*** 1,2 ****\n--- 1,3 ----\n  a\n+ X\n  b\n"},
        {"context: deletion only", "a\nX\nb\n", "a\nb\n", "c", kStd,
         "***************\n*** 1,3 ****\n  a\n- X\n  b\n--- 1,2 ----\n"},
        {"context 0: a common unit between splits the hunks", "a\nb\nc\nd\ne\n", "a\nX\nc\nY\ne\n", "c0",
         kStd,
         "***************\n*** 2,2 ****\n! b\n--- 2,2 ----\n! X\n"
         "***************\n*** 4,4 ****\n! d\n--- 4,4 ----\n! Y\n"},
        {"context 1: the changes share a hunk", "a\nb\nc\nd\ne\n", "a\nX\nc\nY\ne\n", "c1", kStd,
         "***************\n*** 1,5 ****\n  a\n! b\n  c\n! d\n  e\n--- 1,5 ----\n  a\n! X\n  c\n! Y\n  e\n"},
        {"unified: both last lines without LF", "x\ny\nold", "x\ny\nnew", "u", kStd,
         "@@ -1,3 +1,3 @@\n x\n y\n-old\n\\ No newline at end of file\n+new\n\\ No newline at end of file\n"},
        {"unified: only the new side lacks LF", "a\nb\n", "a\nb", "u", kStd,
         "@@ -1,2 +1,2 @@\n a\n-b\n+b\n\\ No newline at end of file\n"},
        {"unified: context line without LF", "a\nb\r\nc", "a\nB\nc", "lu", kStd,
         "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n\\ No newline at end of file\n"},
        // An empty side names the line before it: patch needs this to place the lines.
        {"unified 0: insertion", "a\nb\n", "a\nX\nb\n", "u0", kStd, "@@ -1,0 +2,1 @@\n+X\n"},
        {"unified 0: deletion", "a\nX\nb\n", "a\nb\n", "u0", kStd, "@@ -2,1 +1,0 @@\n-X\n"},
        {"unified: into an empty file", "", "a\nb\n", "u", kStd, "@@ -0,0 +1,2 @@\n+a\n+b\n"},
        {"unified: everything deleted", "a\nb\n", "", "u", kStd, "@@ -1,2 +0,0 @@\n-a\n-b\n"},
        {"unified: two hunks", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "1\nX\n3\n4\n5\n6\n7\n8\nY\n10\n", "u1",
         kStd, "@@ -1,3 +1,3 @@\n 1\n-2\n+X\n 3\n@@ -8,3 +8,3 @@\n 8\n-9\n+Y\n 10\n"},
        {"unified: hunks joined across 2 x ctx", "1\n2\n3\n4\n5\n", "1\nX\n3\n4\nY\n", "u1", kStd,
         "@@ -1,5 +1,5 @@\n 1\n-2\n+X\n 3\n 4\n-5\n+Y\n"},
        // The count from the flag text saturates at 2^30; 2 x ctx and start + ctx must not
        // wrap, or the hunks would split and their ranges go wrong.
        {"unified: saturated context spans the file", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n",
         "1\nX\n3\n4\n5\n6\n7\n8\nY\n10\n", "u99999999999999", kStd,
         "@@ -1,10 +1,10 @@\n 1\n-2\n+X\n 3\n 4\n 5\n 6\n 7\n 8\n-9\n+Y\n 10\n"},
        {"context: saturated context spans the file", "1\n2\n3\n", "1\nX\n3\n", "c1073741824", kStd,
         "***************\n*** 1,3 ****\n  1\n! 2\n  3\n--- 1,3 ----\n  1\n! X\n  3\n"},
        {"rcs", "a\nb\nc\n", "a\nX\nc\nd\n", "n", kStd, "d2 1\na2 1\nX\na3 1\nd\n"},
        {"rcs: insertion at the start", "b\n", "a\nb\n", "n", kStd, "a0 1\na\n"},
        {"html: words", "one two three", "one 2 three", "h", kStd,
         "one <font color=red>two </font><font color=blue>2 </font>three"},
        {"html: tokens", "x=1;", "x=2;", "v", kStd, "x=<font color=red>1</font><font color=blue>2</font>;"},
        {"summary", "a\nb\nc\nd\n", "A\nb\nd\ne\nf\n", "s", kStd,
         "add 1 chunks 2 lines\ndeleted 1 chunks 1 lines\nchanged 1 chunks 1 / 1 lines\n"},
    };
    // Each case runs in a fresh comparison, so a failure names its case through SCOPED_TRACE.
    RunCases(cases, sizeof cases / sizeof cases[0]);
}

// Standard output: "\n" after headers and CR LF copied as LF. A named file: "\r\n" after
// headers and the bytes as they are.
TEST(FileDiffTest, OutputTargetsDifferInLineEnds) {
    // Every line ends in CR LF, so the two targets' line-end rules show in each line.
    const std::string a = "a\r\nb\r\nc\r\n", b = "a\r\nB\r\nc\r\n";
    const FormCase cases[] = {
        {"normal to standard output", a, b, "", kStd, "2c2\n< b\n---\n> B\n"},
        {"normal to a file", a, b, "", kFile, "2c2\r\n< b\r\n---\r\n> B\r\n"},
        {"context to a file", a, b, "c", kFile,
         "***************\r\n*** 1,3 ****\r\n  a\r\n! b\r\n  c\r\n--- 1,3 ----\r\n  a\r\n! B\r\n  c\r\n"},
        {"unified to standard output", a, b, "u", kStd, "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
        {"unified to a file", a, b, "u", kFile, "@@ -1,3 +1,3 @@\r\n a\r\n-b\r\n+B\r\n c\r\n"},
        {"rcs to a file", a, b, "n", kFile, "d2 1\r\na2 1\r\nB\r\n"},
        {"html keeps raw bytes in a file", "x\r\ny", "x\r\nz", "h", kFile,
         "x\r\n<font color=red>y</font><font color=blue>z</font>"},
        // The summary's line feeds are its own, not the newline text.
        {"summary to a file", a, b, "s", kFile,
         "add 0 chunks 0 lines\ndeleted 0 chunks 0 lines\nchanged 1 chunks 1 / 1 lines\n"},
        // A lone CR in standard-output mode is kept.
        {"lone CR kept", "a\rb\n", "a\rc\n", "", kStd, "1c1\n< a\rb\n---\n> a\rc\n"},
    };
    RunCases(cases, sizeof cases / sizeof cases[0]);
}

// Each failure must stop CompareFiles before a sequencer exists, so nothing is written and no
// change is reported.
TEST(FileDiffTest, FailuresStopTheComparisonAndAreReported) {
    TempDir dir;
    const std::string a = dir.write("a", "a\n");
    {
        SCOPED_TRACE("missing second file");
        // The second file cannot be opened: the output stays empty and changed stays false.
        diff_test::DiffResult r = RunDiff(a, dir.file("missing"), "u");
        EXPECT_TRUE(r.errors.Failed());
        EXPECT_EQ(r.output, "");
        EXPECT_FALSE(r.changed);
    }
    {
        SCOPED_TRACE("output folder missing");
        // OpenOutput fails in a folder that does not exist; the error names the "write" call and
        // the full path.
        diff_test::DiffResult r = RunDiff(a, a, "", Target::NamedFile, dir.file("no/such/out"));
        EXPECT_THAT(r.errors, testing_support::FirstErrorIs(MsgSystem::SystemError));
        EXPECT_THAT(FormatErrors(r.errors),
                    ::testing::StartsWith("write: " + dir.file("no/such/out") + ": "));
    }
    {
        SCOPED_TRACE("read failure in the middle of the second file");
        std::string big;
        while (big.size() < 3 * FileBufferSize()) big += "line\n";
        const std::string b = dir.write("big", big);
        FaultInjectingFileSystem fs;
        fs.FailOnly("Read");
        fs.FailCall(2);
        // Only the second file reads through the faulty file system.
        auto fa = BinaryFile(a), fb = BinaryFile(b, &fs);
        FileDiff diff;
        ErrorSet errors;
        DiffFlags flags;
        diff.CompareFiles(*fa, *fb, flags, errors);
        EXPECT_TRUE(errors.Failed()) << "a truncated file must not be diffed as if whole";
        // Without a sequencer HasChanges is false, so a partly read file is never reported as
        // changed.
        EXPECT_FALSE(diff.HasChanges());
    }
}

// Output reads the units again: a file cut short in between must end the output early,
// not make it loop or read past what is there.
TEST(FileDiffTest, AFileCutShortBeforeWritingEndsItsUnitsEarly) {
    TempDir dir;
    // The second file is larger than the reader's buffer, so its units are read again.
    const size_t lines = 3 * FileBufferSize() / 8;
    std::string big = "a\n";
    for (size_t i = 0; i < lines; ++i) big += "xxxxxxx\n";
    const std::string a = dir.write("a", "a\n"), b = dir.write("b", big);
    auto fa = BinaryFile(a), fb = BinaryFile(b);
    DiffFlags flags;
    flags.Parse("u");
    FileDiff diff;
    char *memory = nullptr;
    size_t size = 0;
    std::FILE *stream = open_memstream(&memory, &size);
    diff.UseStandardOutput(stream);
    ErrorSet errors;
    diff.CompareFiles(*fa, *fb, flags, errors);
    ASSERT_THAT(errors, HasNoErrors());
    // The file is cut to its first line after the comparison and before writing, so the writers
    // find most units' bytes gone.
    ASSERT_EQ(::truncate(b.c_str(), 2), 0);
    diff.WriteForm(flags);
    diff.CloseOutput(errors);
    std::fclose(stream);
    // What was still buffered is written; past it the units' bytes are gone and only their
    // prefixes remain.
    const std::string out(memory, size);
    // The header still counts lines + 1 units from the comparison. The first inserted line's bytes
    // were still buffered, so it is written whole.
    EXPECT_EQ(out.rfind("@@ -1,1 +1," + std::to_string(lines + 1) + " @@\n a\n+xxxxxxx\n", 0), 0u);
    EXPECT_LT(out.size(), big.size());
    // Units past the end of the shortened file are written as bare "+" prefixes, so the output
    // ends in "+++".
    EXPECT_EQ(out.substr(out.size() - 3), "+++");
    std::free(memory);
}

TEST(FileDiffTest, WriteFailuresAreReportedOnClose) {
    TempDir dir;
    const std::string a = dir.write("a", "a\n"), b = dir.write("b", "b\n");
    auto fa = BinaryFile(a), fb = BinaryFile(b);
    DiffFlags flags;
    // Each pass fails the first call of one operation. Either way, CloseOutput reports the failure
    // as "write: diff: ".
    for (const char *op : {"Write", "Close"}) {
        SCOPED_TRACE(op);
        FaultInjectingFileSystem fs;
        fs.FailOnly(op);
        fs.FailCall(1);
        FileDiff diff;
        diff.SetFileSystem(&fs);
        ErrorSet errors;
        diff.OpenOutput(dir.file("out").c_str(), errors);
        diff.CompareFiles(*fa, *fb, flags, errors);
        ASSERT_THAT(errors, HasNoErrors());
        diff.WriteForm(flags);
        diff.CloseOutput(errors);
        // Confirms that the injected failure really happened, so the error text is not checked in
        // vain.
        EXPECT_TRUE(fs.Failed());
        EXPECT_THAT(FormatErrors(errors), ::testing::StartsWith("write: diff: "));
    }
    {
        SCOPED_TRACE("an earlier failure is kept");
        FaultInjectingFileSystem fs;
        fs.FailOnly("Write");
        fs.FailCall(1);
        FileDiff diff;
        diff.SetFileSystem(&fs);
        ErrorSet errors;
        diff.OpenOutput(dir.file("out").c_str(), errors);
        diff.CompareFiles(*fa, *fb, flags, errors);
        diff.WriteForm(flags);
        // A failure already in errors before closing is kept, and the write failure is not added:
        // the count stays at one.
        errors.Raise(MsgSupport::RequiredParameter).AddArg("x");
        diff.CloseOutput(errors);
        EXPECT_EQ(errors.Count(), 1);
    }
}

TEST(FileDiffTest, NamedOutputIsCloseOnExecWithoutALengthLimit) {
    TempDir dir;
    // A path well past 520 bytes, through nested folders.
    std::string path = dir.path();
    // Each folder name is 100 characters, so the path grows past 700 bytes through nested folders
    // that must each be created.
    while (path.size() < 700) {
        path += "/" + std::string(100, 'd');
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    }
    path += "/out.diff";
    FileDiff diff;
    ErrorSet errors;
    diff.OpenOutput(path.c_str(), errors);
    ASSERT_THAT(errors, HasNoErrors());
    const int fd = diff.Output().Descriptor();
    ASSERT_GE(fd, 0);
    // The descriptor must not leak into child processes.
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    diff.CloseOutput(errors);
    EXPECT_THAT(errors, HasNoErrors());
    // No form was written, so the created file is empty after closing.
    EXPECT_TRUE(testing_support::ReadWholeFile(path).empty());
}

}  // namespace
}  // namespace clientlib
