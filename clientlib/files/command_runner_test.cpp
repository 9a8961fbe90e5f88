/*
 * Tests CommandRunner against real children run by /bin/sh. They cover exit codes (including 128
 * plus a signal number), trimming of captured output, start failures, refusal to exchange after an
 * earlier error, pending output and a transport-style pipe pair. Tests that would hang if input
 * and output were not pumped together run in a forked child under WithinTimeLimit. A deadlock then
 * shows as a failing code instead of a stuck test run.
 */
#include "clientlib/files/command_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "clientlib/support/error_set.h"
#include "clientlib/support/system_errors.h"
#include "testing/error_set_matchers.h"

namespace clientlib {
namespace {

using testing_support::FormatErrors;

// The script is a single argument to sh -c, so the shell parses it.
ArgList Sh(const std::string &script) { return ArgList{"/bin/sh", "-c", script}; }

TEST(CommandRunnerTest, CaptureResultsAndOutputShaping) {
    struct Case {
        const char *name;
        std::string script;
        std::string input;
        int code;
        std::string output;
    } cases[] = {
        {"output with its final newline dropped", "echo hello", "", 0, "hello"},
        {"CR LF dropped", "printf 'line\\r\\n'", "", 0, "line"},
        {"only one LF dropped", "printf 'a\\n\\n'", "", 0, "a\n"},
        {"silent failure", "exit 3", "", 3, "no error message"},
        {"failure with a message", "echo oops; exit 2", "", 2, "oops"},
        {"standard error is captured too", "echo err >&2; exit 1", "", 1, "err"},
        {"input reaches the child", "tr a-z A-Z", "shout\n", 0, "SHOUT"},
        {"killed by a signal", "kill -KILL $$", "", 128 + SIGKILL, "no error message"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CommandRunner runner;
        TextBuffer out;
        ErrorSet errors;
        // The input span carries its length; an empty case gives an empty span, so the child's
        // input is closed at once.
        EXPECT_EQ(c.code, runner.RunCapture(Sh(c.script), TextSpan(c.input.data(), c.input.size()), out, errors));
        EXPECT_EQ(c.output, out.ToString());
        EXPECT_THAT(errors, testing_support::HasNoErrors());
    }
}

TEST(CommandRunnerTest, AProgramThatCannotStart) {
    CommandRunner runner;
    TextBuffer out;
    ErrorSet errors;
    EXPECT_EQ(-1, runner.RunCapture(ArgList{"/nonexistent/prog", "arg one"}, TextSpan("x"), out, errors));
    EXPECT_TRUE(errors.Failed());
    std::string text = FormatErrors(errors);
    EXPECT_NE(std::string::npos, text.find("Execution Failed")) << text;
    // The command appears as ArgList::Text quotes it; "arg one" holds a space and is quoted.
    EXPECT_NE(std::string::npos, text.find("/nonexistent/prog \"arg one\"")) << text;
    // A failed start leaves no child, so waiting returns 0.
    EXPECT_EQ(0, runner.WaitForExit());

    ErrorSet again;
    EXPECT_EQ(-1, CommandRunner().RunAndWait(ArgList{"/nonexistent/prog"}, again));
    EXPECT_TRUE(again.Failed());
}

TEST(CommandRunnerTest, ExchangeRefusesToRunAfterAFailure) {
    CommandRunner runner;
    ErrorSet errors;
    runner.RunPiped(Sh("cat"), 0, errors);
    ASSERT_FALSE(errors.Failed());
    ErrorSet failed;
    RaiseSystemError(failed, "earlier", "x", platform::SysError{EIO});
    TextBuffer out;
    // cat is left running with its pipes; the destructor closes them, so cat ends and is reaped.
    EXPECT_EQ(-1, runner.Exchange("in", out, failed));
}

// Runs body in a child process with a time limit, so a deadlock fails instead of hanging.
int WithinTimeLimit(const std::function<int()> &body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    // 3000 rounds of 10 ms allow about 30 seconds; 100 reports a body that did not exit normally
    // and 99 a timeout.
    for (int i = 0; i < 3000; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return 99;  // timed out
}

TEST(CommandRunnerTest, LargeInputAndOutputAtOnceDoNotDeadlock) {
    // cat writes while it reads: written strictly one after the other, both pipes would fill.
    EXPECT_EQ(0, WithinTimeLimit([] {
        // 4 MiB plus "end\n" is far more than a pipe holds, so neither side could finish its
        // writes without the other reading.
        std::string input(4 << 20, 'x');
        input += "end\n";
        CommandRunner runner;
        TextBuffer out;
        ErrorSet errors;
        int code = runner.RunCapture(ArgList{"cat"}, TextSpan(input.data(), input.size()), out, errors);
        // Only the final newline is dropped from captured output, so the expected text is the
        // input without it.
        input.pop_back();
        return code == 0 && out.ToString() == input ? 0 : 1;
    }));
}

TEST(CommandRunnerTest, AChildThatStopsReadingGivesTheWriteErrorFirstInTheOutput) {
    EXPECT_EQ(0, WithinTimeLimit([] {
        std::string input(1 << 20, 'x');
        CommandRunner runner;
        TextBuffer out;
        ErrorSet errors;
        // The shell closes its standard input before reading, so writing the megabyte fails. The
        // run still gives exit code 4 and "done", with the write message first and errors cleared.
        int code = runner.RunCapture(Sh("exec 0<&-; echo done; exit 4"), TextSpan(input.data(), input.size()), out,
                                     errors);
        std::string text = out.ToString();
        bool ok = code == 4 && text.rfind("write: command", 0) == 0 && text.find("done") != std::string::npos &&
                  !errors.Failed();
        return ok ? 0 : 1;
    }));
}

TEST(CommandRunnerTest, PipesForATransportPeer) {
    CommandRunner runner;
    ErrorSet errors;
    // RunErrorToConsole keeps "noise" out of the read pipe.
    runner.RunPiped(Sh("read line; echo \"got $line\"; echo noise >&2"), RunErrorToConsole, errors);
    ASSERT_FALSE(errors.Failed()) << FormatErrors(errors);
    ASSERT_GE(runner.WriteFd(), 0);
    ASSERT_GE(runner.ReadFd(), 0);
    ASSERT_EQ(5, write(runner.WriteFd(), "ping\n", 5));
    std::string got;
    char buf[64];
    ssize_t n;
    while ((n = read(runner.ReadFd(), buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    EXPECT_EQ("got ping\n", got);  // standard error went to ours, not into the pipe
    EXPECT_EQ(0, runner.WaitForExit());
}

TEST(CommandRunnerTest, PendingOutputIsDeliveredFirst) {
    CommandRunner runner;
    ErrorSet errors;
    runner.RunPiped(Sh("echo tail"), 0, errors);
    // Set after the start but before Exchange, which hands pending text over ahead of the child's
    // output.
    runner.Pending().Set("head ");
    TextBuffer out;
    EXPECT_EQ(0, runner.Exchange(TextSpan(), out, errors));
    EXPECT_EQ("head tail", out.ToString());
}

TEST(CommandRunnerTest, RunAndWaitGivesTheExitCode) {
    struct Case {
        const char *script;
        int code;
    } cases[] = {{"exit 0", 0}, {"exit 7", 7}, {"kill -TERM $$", 128 + SIGTERM}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        ErrorSet errors;
        EXPECT_EQ(c.code, CommandRunner().RunAndWait(Sh(c.script), errors));
    }
}

}  // namespace
}  // namespace clientlib
