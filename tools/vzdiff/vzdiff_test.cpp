// Runs the vzdiff program from outside: exit statuses and messages, both output targets,
// GNU patch on its output, and the best-match mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "testing/built_program.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::ReadWholeFile;
using testing_support::TempDir;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class VzdiffTest : public ::testing::Test {
protected:
    // Runs vzdiff with args (quoted as needed), bounded in time.
    Outcome Vzdiff(const std::string &args) {
        // Arguments are pasted into the shell line unquoted, so callers quote paths through Q. The
        // stdout and stderr files are overwritten on every call, so each Outcome holds only its
        // own run. timeout ends a hung run with status 124 instead of blocking the test.
        const std::string cmd = "timeout 30 '" + testing_support::BuiltProgram(VZDIFF_PATH) + "' " + args +
                                " >'" + dir_.file("stdout") + "' 2>'" + dir_.file("stderr") + "' </dev/null";
        const int rc = std::system(cmd.c_str());
        // The status is -1 when the shell itself did not exit normally. Standard output and
        // standard error are read back from the files they were redirected to, so a test can check
        // both even when one is empty.
        return Outcome{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadWholeFile(dir_.file("stdout")),
                       ReadWholeFile(dir_.file("stderr"))};
    }
    // Wraps the temporary path in single quotes so the shell passes it as one word.
    std::string Q(const std::string &name) { return "'" + dir_.file(name) + "'"; }

    TempDir dir_;
};

TEST_F(VzdiffTest, ExitStatusFollowsTheDiffConvention) {
    dir_.write("a", "one\ntwo\n");
    dir_.write("a2", "one\ntwo\n");
    dir_.write("b", "one\n2\n");
    ::mkdir(dir_.file("folder").c_str(), 0700);
    const struct {
        const char *name;
        std::string args;
        int status;
        std::string out;
        // Only a prefix is checked because messages built from library errors, as for "missing
        // file", carry text the test does not fix.
        std::string errStart;  // what standard error starts with ("" for nothing)
    } cases[] = {
        {"same", Q("a") + " " + Q("a2"), 0, "", ""},
        {"different", Q("a") + " " + Q("b"), 1, "2c2\n< two\n---\n> 2\n", ""},
        {"flags", "-f u0 " + Q("a") + " " + Q("b"), 1, "@@ -2,1 +2,1 @@\n-two\n+2\n", ""},
        {"flags joined", "-fs " + Q("a") + " " + Q("b"), 1,
         "add 0 chunks 0 lines\ndeleted 0 chunks 0 lines\nchanged 1 chunks 1 / 1 lines\n", ""},
        {"missing file", Q("a") + " " + Q("missing"), 2, "", "vzdiff: "},
        {"directory", Q("a") + " " + Q("folder"), 2, "",
         "vzdiff: " + dir_.file("folder") + ": Is a directory"},
        {"standard input", "- " + Q("b"), 2, "", "vzdiff: -: standard input cannot be compared"},
        {"bad option", "-q " + Q("a") + " " + Q("b"), 2, "", "vzdiff: unknown option -q"},
        {"one file", Q("a"), 2, "", "vzdiff: two files are needed"},
        {"-f without value", "-f", 2, "", "vzdiff: -f needs"},
        {"best match without candidates", "--best-match " + Q("a"), 2, "", "vzdiff: --best-match needs"},
        {"help", "--help", 0, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Vzdiff(c.args);
        EXPECT_EQ(o.status, c.status);
        // Help goes to standard output, not standard error, so only its start is compared and the
        // expected out is skipped.
        if (std::string(c.name) == "help") {
            EXPECT_THAT(o.out, ::testing::StartsWith("usage: vzdiff"));
            continue;
        }
        EXPECT_EQ(o.out, c.out);
        if (c.errStart.empty()) {
            EXPECT_EQ(o.err, "");
        } else {
            EXPECT_THAT(o.err, ::testing::StartsWith(c.errStart));
        }
    }
    const Outcome v = Vzdiff("--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_THAT(v.out, ::testing::MatchesRegex("vzdiff [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

TEST_F(VzdiffTest, OutputTargetsAndPatch) {
    // Both files end lines in CR LF, so the two output targets can be told apart by how they treat
    // it.
    dir_.write("a", "a\r\nb\r\nc\r\n");
    dir_.write("b", "a\r\nB\r\nc\r\n");
    {
        SCOPED_TRACE("standard output: LF after headers, CR LF as LF");
        const Outcome o = Vzdiff("-f u " + Q("a") + " " + Q("b"));
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n");
    }
    {
        SCOPED_TRACE("named file: CR LF after headers, bytes unchanged");
        const Outcome o = Vzdiff("-f u -o " + Q("out") + " " + Q("a") + " " + Q("b"));
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(ReadWholeFile(dir_.file("out")), "@@ -1,3 +1,3 @@\r\n a\r\n-b\r\n+B\r\n c\r\n");
    }
    {
        SCOPED_TRACE("an output file that cannot be made");
        // The parent folders do not exist, so opening the output fails before any comparison and
        // the status is 2.
        const Outcome o = Vzdiff("-o " + Q("no/such/out") + " " + Q("a") + " " + Q("b"));
        EXPECT_EQ(o.status, 2);
        EXPECT_THAT(o.err, ::testing::StartsWith("vzdiff: write: " + dir_.file("no/such/out")));
    }
    {
        SCOPED_TRACE("GNU patch applies what vzdiff wrote");
        std::string a, b;
        // Line i is dropped from b when i % 37 == 5 (5, 42, 79, ...). "added i" follows line i
        // when i % 53 == 0 (0, 53, 106, ...). This gives several separate changes for patch to
        // apply.
        for (int i = 0; i < 300; ++i) {
            a += "line " + std::to_string(i) + "\n";
            if (i % 37 != 5) b += "line " + std::to_string(i) + "\n";
            if (i % 53 == 0) b += "added " + std::to_string(i) + "\n";
        }
        dir_.write("pa", a);
        dir_.write("pb", b + "tail without LF");  // only the unified form marks it
        dir_.write("pb_lf", b + "tail\n");
        const struct {
            const char *form, *target;
        } runs[] = {{"u", "pb"}, {"u1", "pb"}, {"c", "pb_lf"}, {"", "pb_lf"}};
        for (const auto &r : runs) {
            SCOPED_TRACE(r.form);
            const Outcome s = Vzdiff(std::string("-f '") + r.form + "' " + Q("pa") + " " + Q(r.target));
            // Without a script with changes there is nothing for patch to apply, so this run stops
            // here.
            ASSERT_EQ(s.status, 1) << s.err;
            dir_.write("script", s.out);
            // -o writes the patched result to "patched" and leaves pa unchanged. --batch keeps
            // patch from asking questions.
            const std::string cmd = "timeout 30 patch --batch --silent -o " + Q("patched") + " " + Q("pa") +
                                    " " + Q("script") + " >/dev/null 2>&1";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            EXPECT_EQ(ReadWholeFile(dir_.file("patched")), ReadWholeFile(dir_.file(r.target)));
        }
    }
}

TEST_F(VzdiffTest, BestMatchPrintsTheWinner) {
    // c1 shares a, b and d with r, c2 shares only a, and c0 shares nothing. So index 1 is expected
    // to win.
    dir_.write("r", "a\nb\nc\nd\n");
    dir_.write("c0", "x\n");
    dir_.write("c1", "a\nb\nX\nd\n");
    dir_.write("c2", "a\n");
    const Outcome o = Vzdiff("--best-match " + Q("r") + " " + Q("c0") + " " + Q("c1") + " " + Q("c2"));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "1\t" + dir_.file("c1") + "\t3\t5\n");
    // Ignoring all space still leaves x with nothing in common with r, so no line is printed and
    // the status is 1.
    const Outcome w = Vzdiff("-f w --best-match " + Q("r") + " " + Q("c0"));
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.out, "");
    // The missing candidate is rejected by the readability check before any matching, giving
    // trouble status 2.
    const Outcome m = Vzdiff("--best-match " + Q("r") + " " + Q("missing"));
    EXPECT_EQ(m.status, 2);
}

}  // namespace
