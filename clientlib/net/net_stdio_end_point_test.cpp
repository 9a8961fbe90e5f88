#include "clientlib/net/net_stdio_end_point.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "clientlib/net/net_stdio_test_util.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/trace_output.h"
#include "testing/error_set_matchers.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using stdio_test::Deadline;
using stdio_test::ReceiveAll;
using stdio_test::RunForked;
using testing_support::FormatErrors;
using testing_support::HasNoErrors;

std::unique_ptr<NetTransportBase> ConnectTo(const char *command, ErrorSet &errors,
                                            NetStdioEndPoint::Prefix prefix = NetStdioEndPoint::Prefix::Rsh) {
    NetStdioEndPoint endPoint(command, prefix);
    return endPoint.Connect(errors);
}

// Every byte value, repeated and cut to n bytes.
std::string Pattern(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    return bytes;
}

TEST(NetStdioEndPointTest, EchoThroughCatGivesTheExactBytesBack) {
    struct Case {
        const char *name;
        NetStdioEndPoint::Prefix prefix;
        std::string bytes;
    } cases[] = {
        {"one byte", NetStdioEndPoint::Prefix::Rsh, "x"},
        {"line ends and NUL are data", NetStdioEndPoint::Prefix::Rsh, std::string("a\r\nb\0c\n\r", 8)},
        {"every byte value", NetStdioEndPoint::Prefix::Jsh, Pattern(256)},
        // Below what the two pipes hold together, so Send may finish before we read.
        {"many pieces' worth", NetStdioEndPoint::Prefix::Jsh, Pattern(60000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ErrorSet errors;
        auto transport = ConnectTo("cat", errors, c.prefix);
        ASSERT_THAT(errors, HasNoErrors());
        ASSERT_TRUE(transport);
        Deadline deadline(20);
        transport->SetBreak(&deadline);
        EXPECT_FALSE(transport->IsAccepted());
        EXPECT_FALSE(transport->IsSocket());

        transport->Send(c.bytes.data(), c.bytes.size(), errors);
        ASSERT_THAT(errors, HasNoErrors());
        std::string back;
        char buffer[8192];
        while (back.size() < c.bytes.size()) {
            int n = transport->Receive(buffer, sizeof buffer, errors);
            if (n <= 0) break;
            back.append(buffer, static_cast<size_t>(n));
        }
        EXPECT_THAT(errors, HasNoErrors());
        EXPECT_TRUE(back == c.bytes) << "got " << back.size() << " of " << c.bytes.size() << " bytes";
        transport->Close();
    }
}

// Four MiB each way at once: with blocking ends, our write would wait for cat to read while
// cat waits for us to read what it wrote back, once both pipes are full.
TEST(NetStdioEndPointTest, LargeTransferInBothDirectionsAtOnceDoesNotDeadlock) {
    const size_t size = 4u << 20;
    ErrorSet errors;
    auto transport = ConnectTo("echo $$; exec cat", errors);
    ASSERT_TRUE(transport) << FormatErrors(errors);
    Deadline deadline(60);
    transport->SetBreak(&deadline);
    std::string pid = stdio_test::ReceiveUntil(*transport, "\n", errors, 1);
    ASSERT_THAT(errors, HasNoErrors());
    // With blocking ends the test would hang in a write; the child's end ends it.
    stdio_test::Watchdog watchdog(std::stoi(pid), 60);

    std::string out = Pattern(size), in(size, '\0');
    IoWindow window;
    window.sendPtr = out.data();
    window.sendEnd = out.data() + size;
    window.recvPtr = &in[0];
    window.recvEnd = &in[0] + size;
    ErrorSet sendErrors, recvErrors;
    bool bothAtOnce = false;  // bytes came back while some of ours were still to go
    while (window.WantsRecv()) {
        char *receivedBefore = window.recvPtr;
        if (!transport->SendOrReceive(window, sendErrors, recvErrors)) break;
        if (window.WantsSend() && window.recvPtr > receivedBefore) bothAtOnce = true;
    }
    EXPECT_FALSE(watchdog.fired());
    EXPECT_THAT(sendErrors, HasNoErrors());
    EXPECT_THAT(recvErrors, HasNoErrors());
    EXPECT_FALSE(window.WantsSend());
    ASSERT_EQ(size, static_cast<size_t>(window.recvPtr - in.data()));
    EXPECT_TRUE(in == out);
    EXPECT_TRUE(bothAtOnce);
}

// Standard error of this process goes to a file while the object lives.
class StandardErrorToFile {
public:
    explicit StandardErrorToFile(const std::string &path) {
        fflush(stderr);
        saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StandardErrorToFile() {
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }

private:
    int saved_;
};

TEST(NetStdioEndPointTest, ChildErrorOutputGoesToOurStandardErrorNotTheConnection) {
    testing_support::TempDir dir;
    const std::string errorFile = dir.file("stderr");
    std::string received;
    ErrorSet errors;
    {
        StandardErrorToFile redirect(errorFile);
        auto transport = ConnectTo("echo complaint >&2; echo data", errors);
        ASSERT_TRUE(transport);
        Deadline deadline(20);
        transport->SetBreak(&deadline);
        received = ReceiveAll(*transport, errors);
        transport->Close();
    }
    EXPECT_THAT(errors, HasNoErrors());
    EXPECT_EQ("data\n", received);
    EXPECT_EQ("complaint\n", testing_support::ReadWholeFile(errorFile));
}

// Signal state of this test process that must not reach the child, restored at the end.
class IgnoredAndBlockedSignals {
public:
    IgnoredAndBlockedSignals() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGINT, &ignore, &oldInt_);
        sigaction(SIGPIPE, &ignore, &oldPipe_);
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGINT);
        sigaddset(&block, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &block, &oldMask_);
    }
    ~IgnoredAndBlockedSignals() {
        pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGPIPE, &oldPipe_, nullptr);
    }

private:
    struct sigaction oldInt_ {
    }, oldPipe_{};
    sigset_t oldMask_;
};

TEST(NetStdioEndPointTest, ChildSharesOurSessionAndGroupWithDefaultSignalsAndOnlyItsPipes) {
    // A second connection open at the same time: its pipe ends must not reach the first child.
    ErrorSet errors;
    auto other = ConnectTo("exec cat", errors);
    ASSERT_TRUE(other);
    std::string report;
    {
        IgnoredAndBlockedSignals signals;
        auto transport = ConnectTo(
            "cut -d' ' -f5,6 /proc/$$/stat; grep -E '^Sig(Ign|Blk)' /proc/self/status | tr -d ' \\t';"
            " ls /proc/self/fd | tr '\\n' ' '",
            errors);
        ASSERT_TRUE(transport) << FormatErrors(errors);
        Deadline deadline(20);
        transport->SetBreak(&deadline);
        report = ReceiveAll(*transport, errors);
    }
    EXPECT_THAT(errors, HasNoErrors());
    std::istringstream lines(report);
    long groupOfChild = -1, sessionOfChild = -1;
    lines >> groupOfChild >> sessionOfChild;
    EXPECT_EQ(static_cast<long>(getpgrp()), groupOfChild) << report;
    EXPECT_EQ(static_cast<long>(getsid(0)), sessionOfChild) << report;

    auto mask = [&](const char *name) {
        size_t at = report.find(name);
        return at == std::string::npos ? ~0ull : std::stoull(report.substr(at + 7, 16), nullptr, 16);
    };
    const unsigned long long ours = (1ull << (SIGINT - 1)) | (1ull << (SIGPIPE - 1));
    EXPECT_EQ(0u, mask("SigIgn:") & ours) << report;
    EXPECT_EQ(0u, mask("SigBlk:") & ours) << report;

    // ls: 0, 1, 2 and its own directory descriptor.
    std::istringstream fds(report.substr(report.rfind('\n') + 1));
    int fd, above2 = 0;
    while (fds >> fd)
        if (fd > 2) ++above2;
    EXPECT_LE(above2, 1) << report;
}

TEST(NetStdioEndPointTest, StartFailuresAreReportedWithTheirOperation) {
    struct Case {
        const char *name;
        bool noDescriptorsLeft;  // otherwise the shell program does not exist
        const char *expectedStart;
    } cases[] = {
        {"the program cannot be started", false, "Execution Failed: echo hello: "},
        {"no pipe can be made", true, "pipe: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // In a child of its own: the descriptor limit must not reach the rest of the tests.
        int rc = RunForked(
            [&]() {
                NetStdioEndPoint endPoint("echo hello", NetStdioEndPoint::Prefix::Rsh);
                ErrorSet errors;
                std::vector<int> fillers;
                fillers.reserve(64);
                if (c.noDescriptorsLeft) {
                    // One failing run first: the undefined-behaviour sanitizer checks each
                    // object type once, and needs a pipe of its own for that.
                    endPoint.SetShellProgram("/nonexistent/sh");
                    endPoint.Connect(errors);
                    errors.Clear();
                    endPoint.SetShellProgram("/bin/sh");
                    struct rlimit limit;
                    getrlimit(RLIMIT_NOFILE, &limit);
                    limit.rlim_cur = 64;
                    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 20;
                    for (int fd; fillers.size() < 64 && (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                        fillers.push_back(fd);
                } else {
                    endPoint.SetShellProgram("/nonexistent/sh");
                }
                auto transport = endPoint.Connect(errors);
                for (int fd : fillers) close(fd);  // before any destructor runs
                if (transport) return 21;
                if (!errors.Failed()) return 22;
                if (FormatErrors(errors).rfind(c.expectedStart, 0) != 0) return 23;
                return 0;
            },
            10000);
        EXPECT_EQ(0, rc);
    }
}

// Collects the calling thread's trace lines while it lives, at a chosen "net" level.
class NetTraceCapture : public TraceSink {
public:
    explicit NetTraceCapture(int level) {
        SetThreadDebugLevel(DebugNet, level);
        previous_ = SetThreadTraceSink(this);
    }
    ~NetTraceCapture() override {
        SetThreadTraceSink(previous_);
        SetThreadDebugLevel(DebugNet, -1);
    }
    TextBuffer &Buffer() override { return buffer_; }
    void ReceiveLine(const TextSpan &line) override { lines_ += line.ToString(); }
    const std::string &lines() const { return lines_; }

private:
    TraceSink *previous_;
    TextBuffer buffer_;
    std::string lines_;
};

TEST(NetStdioEndPointTest, TraceLinesFollowTheNetLevel) {
    struct Case {
        const char *name;
        int level;
        const char *lines;
    } cases[] = {
        {"level 0: nothing", 0, ""},
        {"level 1: the command", 1, "NetStdioEndPoint: cmd='cat'\n"},
        {"level 4: every transfer", 4,
         "NetStdioEndPoint: cmd='cat'\nNetStdioTransport send 5 bytes\nNetStdioTransport recv 5 bytes\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (ConfigValue(DebugNet) > c.level) GTEST_SKIP() << "the table's net level is above " << c.level;
        std::string lines;
        {
            NetTraceCapture capture(c.level);
            ErrorSet errors;
            auto transport = ConnectTo("cat", errors);
            ASSERT_TRUE(transport);
            Deadline deadline(20);
            transport->SetBreak(&deadline);
            transport->Send("hello", 5, errors);
            char buffer[16];
            EXPECT_EQ(5, transport->Receive(buffer, sizeof buffer, errors));
            EXPECT_THAT(errors, HasNoErrors());
            transport->Close();
            lines = capture.lines();
        }
        EXPECT_EQ(c.lines, lines);
    }
}

bool IsNullDevice(int fd) {
    struct stat slot, null;
    return fstat(fd, &slot) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(slot.st_mode) &&
           slot.st_rdev == null.st_rdev;
}

// The server side: a child whose descriptors 0 and 1 lead to us listens, accepts, echoes
// until the end of its input and closes.
TEST(NetStdioEndPointTest, AcceptingSideTalksOverStandardInputAndOutput) {
    struct Case {
        const char *name;
        bool socketPair;
    } cases[] = {
        {"a socket pair", true},
        {"two pipes", false},
    };
    const std::string message("request\0with NUL\n", 17);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // ours: where we write and read; childIn/childOut: what becomes the child's 0 and 1.
        int ourWrite, ourRead, childIn, childOut;
        if (c.socketPair) {
            int pair[2];
            ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair));
            ourWrite = pair[0];
            ourRead = fcntl(pair[0], F_DUPFD_CLOEXEC, 3);
            childIn = pair[1];
            childOut = fcntl(pair[1], F_DUPFD_CLOEXEC, 3);
        } else {
            int in[2], out[2];
            ASSERT_EQ(0, pipe2(in, O_CLOEXEC));
            ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
            childIn = in[0];
            ourWrite = in[1];
            ourRead = out[0];
            childOut = out[1];
        }

        int pid = stdio_test::StartForked([&]() {
            if (dup2(childIn, 0) != 0 || dup2(childOut, 1) != 1) return 30;
            // None of the test's own ends may stay open here, or our input never ends.
            for (int fd : {ourWrite, ourRead, childIn, childOut}) close(fd);
            NetStdioEndPoint endPoint("", NetStdioEndPoint::Prefix::Rsh);
            ErrorSet errors;
            endPoint.Listen(errors);
            if (!endPoint.IsListening()) return 31;
            raise(SIGINT);  // ignored from Listen on
            auto transport = endPoint.Accept(errors);
            if (!transport || !transport->IsAccepted() || errors.Failed()) return 32;
            char buffer[7];  // several rounds for one message
            for (;;) {
                int n = transport->Receive(buffer, sizeof buffer, errors);
                if (n <= 0) break;
                transport->Send(buffer, static_cast<size_t>(n), errors);
                if (errors.Failed()) return 33;
            }
            if (errors.Failed()) return 34;
            transport->Close();
            // The slots are taken by the null device, not left for the next open.
            if (!IsNullDevice(0) || !IsNullDevice(1)) return 35;
            return 0;
        });
        ASSERT_GT(pid, 0);
        // The child's input end stays open here for the pipes, to look at its blocking mode
        // afterwards: the open file is shared with the child.
        if (c.socketPair) close(childIn);
        close(childOut);

        ASSERT_EQ(static_cast<ssize_t>(message.size()), write(ourWrite, message.data(), message.size()));
        if (c.socketPair)
            shutdown(ourWrite, SHUT_WR);
        else
            close(ourWrite);
        std::string echoed;
        char buffer[256];
        for (;;) {
            struct pollfd p = {ourRead, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) break;
            ssize_t n = read(ourRead, buffer, sizeof buffer);
            if (n <= 0) break;
            echoed.append(buffer, static_cast<size_t>(n));
        }
        EXPECT_EQ(0, stdio_test::WaitForked(pid, 10000));
        EXPECT_TRUE(echoed == message) << echoed;
        if (!c.socketPair) {
            EXPECT_EQ(0, fcntl(childIn, F_GETFL) & O_NONBLOCK)
                << "the shared input's blocking mode stayed changed";
            close(childIn);
        } else {
            close(ourWrite);
        }
        close(ourRead);
    }
}

}  // namespace
}  // namespace clientlib
