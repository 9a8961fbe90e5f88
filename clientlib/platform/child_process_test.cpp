#include "clientlib/platform/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace clientlib::platform {
namespace {

std::string ReadAll(int fd) {
    std::string out;
    char buf[4096];
    size_t got = 0;
    while (ReadPipe(fd, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    return out;
}

// Runs a shell script as the child with its output piped back; returns exit code and output.
int RunScript(const std::string &script, std::string *output, bool errorToOutput = true) {
    ChildStdio stdio;
    stdio.pipeOutput = true;
    stdio.errorToOutput = errorToOutput;
    ChildProcess child;
    SysError err;
    if (!StartChild({"/bin/sh", "-c", script}, stdio, &child, &err)) return -1000 - err.code;
    *output = ReadAll(child.outputFd);
    ClosePipe(&child.outputFd);
    int code = -1;
    EXPECT_TRUE(WaitChild(&child, &code, nullptr));
    return code;
}

TEST(ChildProcessTest, ExitCodesAndSignals) {
    struct Case {
        const char *name;
        const char *script;
        int code;
    } cases[] = {
        {"success", "exit 0", 0},
        {"plain failure", "exit 3", 3},
        {"largest code", "exit 255", 255},
        {"killed by a signal", "kill -TERM $$", 128 + SIGTERM},
        {"killed by interrupt", "kill -INT $$", 128 + SIGINT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(c.code, RunScript(c.script, &out));
    }
}

TEST(ChildProcessTest, ChildGetsDefaultSignalsAndNoneOfOurDescriptors) {
    // Our own state that must not reach the child: ignored signals, a blocked signal, and an
    // inheritable descriptor that somebody else opened without close-on-exec.
    struct sigaction ignore {}, oldInt {}, oldQuit {}, oldPipe {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    sigaction(SIGPIPE, &ignore, &oldPipe);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &oldMask);
    int opened = open("/dev/null", O_RDONLY);
    int leaked = fcntl(opened, F_DUPFD, 20);  // no close-on-exec, on purpose
    close(opened);
    ASSERT_GE(leaked, 20);

    std::string out;
    // SigIgn and SigBlk of the child itself, then the descriptors it holds.
    int code = RunScript(
        "grep -E '^Sig(Ign|Blk)' /proc/self/status | tr -d ' \\t'; ls /proc/self/fd | tr '\\n' ' '", &out,
        false);

    close(leaked);
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);

    EXPECT_EQ(0, code);
    // grep itself: SIGINT, SIGQUIT and SIGPIPE neither ignored nor blocked (bit n-1 of the
    // masks stands for signal n).
    auto mask = [&](const char *name) {
        size_t at = out.find(name);
        return at == std::string::npos ? ~0ull : std::stoull(out.substr(at + 7, 16), nullptr, 16);
    };
    const unsigned long long ours = (1ull << (SIGINT - 1)) | (1ull << (SIGQUIT - 1)) | (1ull << (SIGPIPE - 1));
    EXPECT_EQ(0u, mask("SigIgn:") & ours) << out;
    EXPECT_EQ(0u, mask("SigBlk:") & (ours | (1ull << (SIGTERM - 1)))) << out;
    // ls: the standard descriptors and its own directory descriptor, nothing of ours.
    size_t listAt = out.rfind('\n');
    std::istringstream fds(out.substr(listAt == std::string::npos ? 0 : listAt + 1));
    int fd, above2 = 0;
    while (fds >> fd) {
        EXPECT_NE(leaked, fd) << out;
        if (fd > 2) ++above2;
    }
    EXPECT_LE(above2, 1) << out;
}

TEST(ChildProcessTest, MissingProgramIsReportedAndLeavesNothingOpen) {
    const char *programs[] = {"/nonexistent/program", "no-such-program-on-path"};
    for (const char *p : programs) {
        SCOPED_TRACE(p);
        ChildStdio stdio;
        stdio.pipeInput = stdio.pipeOutput = true;
        ChildProcess child;
        SysError err;
        EXPECT_FALSE(StartChild({p}, stdio, &child, &err));
        EXPECT_NE(0, err.code);
        EXPECT_EQ(0, child.id);
        EXPECT_EQ(-1, child.inputFd);
        EXPECT_EQ(-1, child.outputFd);
    }
}

TEST(ChildProcessTest, ArgumentsReachTheChildUnchanged) {
    // Texts a shell would expand or split, passed as argv entries.
    std::vector<std::string> argv = {"/bin/sh", "-c", "for a; do printf '[%s]' \"$a\"; done", "sh",
                                     "a b", "$(touch x)", "*", "'q'", ""};
    ChildStdio stdio;
    stdio.pipeOutput = true;
    ChildProcess child;
    ASSERT_TRUE(StartChild(argv, stdio, &child, nullptr));
    std::string out = ReadAll(child.outputFd);
    ClosePipe(&child.outputFd);
    int code = -1;
    ASSERT_TRUE(WaitChild(&child, &code, nullptr));
    EXPECT_EQ("[a b][$(touch x)][*]['q'][]", out);
}

TEST(ChildProcessTest, WritingToAChildThatStoppedReadingIsAnErrorNotASignal) {
    ChildStdio stdio;
    stdio.pipeInput = true;
    ChildProcess child;
    ASSERT_TRUE(StartChild({"/bin/sh", "-c", "exit 0"}, stdio, &child, nullptr));
    int code = -1;
    ASSERT_TRUE(WaitChild(&child, &code, nullptr));
    std::string data(1 << 16, 'x');
    size_t written = 0;
    SysError err;
    EXPECT_FALSE(WritePipe(child.inputFd, data.data(), data.size(), &written, &err));
    EXPECT_TRUE(IsBrokenPipe(err));
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    ClosePipe(&child.inputFd);
}

TEST(ChildProcessTest, BoundedWaitAndStopRequests) {
    struct Case {
        const char *name;
        const char *script;
        bool endsWithinWait;  // within the first 200 ms
        StopRequest request;  // sent when it did not
        int code;
    } cases[] = {
        {"ends by itself", "echo ready; exit 3", true, StopRequest::Terminate, 3},
        {"asked to end", "echo ready; exec sleep 30", false, StopRequest::Terminate, 128 + SIGTERM},
        {"refuses the request, is ended", "trap '' TERM; echo ready; exec sleep 30", false, StopRequest::Kill,
         128 + SIGKILL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChildStdio stdio;
        stdio.pipeOutput = true;
        ChildProcess child;
        ASSERT_TRUE(StartChild({"/bin/sh", "-c", c.script}, stdio, &child, nullptr));
        // Nothing is decided before the script has set itself up.
        std::string said;
        char byte;
        size_t got = 0;
        while (said.find('\n') == std::string::npos && ReadPipe(child.outputFd, &byte, 1, &got, nullptr) &&
               got == 1)
            said += byte;
        ClosePipe(&child.outputFd);
        EXPECT_EQ("ready\n", said);
        bool ended = false;
        int code = -1;
        ASSERT_TRUE(WaitChildFor(&child, c.endsWithinWait ? 5000 : 200, &ended, &code, nullptr));
        EXPECT_EQ(c.endsWithinWait, ended);
        if (!ended) {
            EXPECT_NE(0, child.id);
            if (c.request == StopRequest::Kill) {
                // The refusal first: still running after the request.
                ASSERT_TRUE(StopChild(child, StopRequest::Terminate, nullptr));
                ASSERT_TRUE(WaitChildFor(&child, 300, &ended, &code, nullptr));
                EXPECT_FALSE(ended);
            }
            ASSERT_TRUE(StopChild(child, c.request, nullptr));
            ASSERT_TRUE(WaitChildFor(&child, 5000, &ended, &code, nullptr));
            EXPECT_TRUE(ended);
            if (!ended) {  // leave nothing running behind a failed case
                StopChild(child, StopRequest::Kill, nullptr);
                WaitChild(&child, &code, nullptr);
            }
        }
        EXPECT_EQ(c.code, code);
        EXPECT_EQ(0, child.id);  // forgotten: reaped
        SysError err;
        EXPECT_FALSE(WaitChildFor(&child, 0, &ended, &code, &err));
    }
}

TEST(ChildProcessTest, NullDeviceTakesAStandardSlotsPlace) {
    struct Case {
        const char *name;
        bool slotOpen;  // otherwise the number is free and the null device's open lands on it
    } cases[] = {{"slot held a pipe", true}, {"slot was free", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
        ASSERT_EQ(1, write(fds[1], "x", 1));           // what the slot would give without the change
        int slot = fcntl(fds[0], F_DUPFD_CLOEXEC, 0);  // the lowest free number
        if (!c.slotOpen) close(slot);
        ASSERT_TRUE(ReplaceWithNullDevice(slot, nullptr));
        EXPECT_EQ(0, fcntl(slot, F_GETFD) & FD_CLOEXEC);  // a standard slot is inherited
        char byte;
        EXPECT_EQ(0, read(slot, &byte, 1));  // the null device: the end of the data at once
        close(slot);
        close(fds[0]);
        close(fds[1]);
    }
}

}  // namespace
}  // namespace clientlib::platform
