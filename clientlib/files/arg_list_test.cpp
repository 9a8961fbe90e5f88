#include "clientlib/files/arg_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "clientlib/files/command_runner.h"
#include "clientlib/support/error_set.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

TEST(ArgListTest, AppendQuotedAndAppendProgram) {
    struct Case {
        const char *name;
        const char *line;  // before
        const char *text;
        bool program;      // AppendProgram, else AppendQuoted
        const char *expected;
    } cases[] = {
        {"first argument", "", "a b", false, "\"a b\""},
        {"a space before later ones", "x", "y", false, "x \"y\""},
        {"already quoted is left alone", "x", "\"q r\"", false, "x \"q r\""},
        {"path with spaces and one option", "", "C:\\Program Files\\Ed\\ed.exe -w", true,
         "\"C:\\Program Files\\Ed\\ed.exe\" \"-w\""},
        {"several options", "", "vim -f +10 /x", true, "\"vim\" \"-f\" \"+10\" \"/x\""},
        {"no option: one argument even with spaces", "", "C:\\My Tools\\edit me.exe", true,
         "\"C:\\My Tools\\edit me.exe\""},
        {"plain program", "", "notepad", true, "\"notepad\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextBuffer line(c.line);
        if (c.program)
            AppendProgram(line, c.text);
        else
            AppendQuoted(line, c.text);
        EXPECT_EQ(c.expected, line.ToString());
    }
}

TEST(ArgListTest, WindowsArgumentQuotingSurvivesQuotesAndBackslashes) {
    struct Case {
        const char *arg, *quoted;
    } cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"C:\\dir\\", "C:\\dir\\"},             // no quoting needed: backslashes stay
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},  // before the closing quote: doubled
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},           // a backslash before a quote
        {"x\" & calc & \"y", "\"x\\\" & calc & \\\"y\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(c.quoted, QuoteWindowsArgument(c.arg));
    }
    TextBuffer text;
    ArgList{"prog", "a b", "c"}.Text(text);
    EXPECT_EQ("prog \"a b\" c", text.ToString());
}

TEST(ArgListTest, AUserProgramGetsTheLibrarysArgumentsUnchanged) {
    testing_support::TempDir dir;
    std::string marker = dir.file("injected");
    // Arguments a shell would split, expand or run if they were spliced into its text.
    ArgList args{"two words", "$(touch " + marker + ")", "`touch " + marker + "`", "*", "a'b\"c", ""};
    // The setting is the user's own shell text: a program with an option of its own.
    ArgList run = ArgList::ForUserProgram("printf '[%s]'", args);
    CommandRunner runner;
    TextBuffer out;
    ErrorSet errors;
    EXPECT_EQ(0, runner.RunCapture(run, TextSpan(), out, errors));
    EXPECT_EQ("[two words][$(touch " + marker + ")][`touch " + marker + "`][*][a'b\"c][]", out.ToString());
    EXPECT_NE(0, access(marker.c_str(), F_OK));  // nothing was run
}

}  // namespace
}  // namespace clientlib
