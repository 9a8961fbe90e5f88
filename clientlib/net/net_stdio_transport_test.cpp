#include "clientlib/net/net_stdio_transport.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "clientlib/net/net_stdio_end_point.h"
#include "clientlib/net/net_stdio_test_util.h"
#include "clientlib/support/catalogue/messages.h"
#include "testing/error_set_matchers.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using stdio_test::Deadline;
using stdio_test::GiveUpAfter;
using stdio_test::ReceiveAll;
using stdio_test::ReceiveUntil;
using stdio_test::SecondsSince;
using testing_support::FormatErrors;
using testing_support::HasNoErrors;
using testing_support::HoldsError;

std::unique_ptr<NetTransportBase> ConnectTo(const char *command, ErrorSet &errors) {
    NetStdioEndPoint endPoint(command, NetStdioEndPoint::Prefix::Rsh);
    return endPoint.Connect(errors);
}

// True when this process has no child at all, running or unreaped.
bool NoChildrenLeft() {
    int status;
    return waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

TEST(NetStdioTransportTest, ChildThatExitsEndsTheStreamForGood) {
    ErrorSet errors;
    auto transport = ConnectTo("printf abc", errors);
    ASSERT_TRUE(transport) << FormatErrors(errors);
    Deadline deadline(20);
    transport->SetBreak(&deadline);
    EXPECT_EQ("abc", ReceiveAll(*transport, errors));
    EXPECT_THAT(errors, HasNoErrors());
    // Every later Receive reports the end again, at once, without an error.
    char buffer[8];
    for (int i = 0; i < 3; ++i) {
        auto start = stdio_test::Clock::now();
        EXPECT_EQ(0, transport->Receive(buffer, sizeof buffer, errors));
        EXPECT_LT(SecondsSince(start), 0.5);
    }
    EXPECT_THAT(errors, HasNoErrors());
    EXPECT_FALSE(transport->IsAlive());
    transport->Close();
    EXPECT_TRUE(NoChildrenLeft());
}

// A restored broken-pipe disposition at its default, so that a raised signal would end the
// test process.
class DefaultBrokenPipeSignal {
public:
    DefaultBrokenPipeSignal() {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &dfl, &old_);
    }
    ~DefaultBrokenPipeSignal() { sigaction(SIGPIPE, &old_, nullptr); }

private:
    struct sigaction old_ {};
};

// A pipe takes 64 KiB at most, so each Send below is many short writes; all of them must go,
// in order, while the child reads at its own pace.
TEST(NetStdioTransportTest, SendDeliversEverythingThroughShortWrites) {
    ErrorSet errors;
    auto transport = ConnectTo("sleep 0.2; head -c 3145728 | md5sum", errors);
    ASSERT_TRUE(transport) << FormatErrors(errors);
    Deadline deadline(30);
    transport->SetBreak(&deadline);
    std::string data(1 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
    for (int round = 0; round < 3; ++round) {
        transport->Send(data.data(), data.size(), errors);
        ASSERT_THAT(errors, HasNoErrors());
    }
    std::string sum = ReceiveAll(*transport, errors);
    EXPECT_THAT(errors, HasNoErrors());
    // The same three MiB through md5sum straight from a file.
    testing_support::TempDir dir;
    std::string file = dir.write("data", data + data + data);
    std::string expected;
    FILE *pipe = popen(("md5sum < '" + file + "'").c_str(), "r");
    ASSERT_TRUE(pipe);
    char line[128];
    while (fgets(line, sizeof line, pipe)) expected += line;
    pclose(pipe);
    EXPECT_EQ(expected, sum);
}

TEST(NetStdioTransportTest, PeerThatStopsReadingFailsTheSendWithoutASignal) {
    struct Case {
        const char *name;
        const char *command;
    } cases[] = {
        {"closes its input and lives on", "exec 0</dev/null; echo ready; sleep 1"},
        {"exits", "echo ready"},
    };
    DefaultBrokenPipeSignal defaultAction;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ErrorSet errors;
        auto transport = ConnectTo(c.command, errors);
        ASSERT_TRUE(transport) << FormatErrors(errors);
        Deadline deadline(20);
        transport->SetBreak(&deadline);
        ASSERT_EQ("ready\n", ReceiveUntil(*transport, "ready\n", errors));

        // More than a pipe holds, so the write cannot all vanish into the pipe.
        std::string data(1 << 20, 'x');
        transport->Send(data.data(), data.size(), errors);
        EXPECT_THAT(errors, HoldsError(MsgRpc::TcpSendFailed));
        EXPECT_NE(std::string::npos, FormatErrors(errors).find("write: socket stdio: "))
            << FormatErrors(errors);
        sigset_t pending;
        sigpending(&pending);
        EXPECT_FALSE(sigismember(&pending, SIGPIPE));
        transport->Close();
    }
    EXPECT_TRUE(NoChildrenLeft());
}

TEST(NetStdioTransportTest, CloseEndsTheChildWithinTheBoundAndReapsIt) {
    struct Case {
        const char *name;
        const char *command;     // prints the shell's process id first
        // Seconds Close may take: the waits are 2 s each; the upper bounds leave room for a
        // loaded machine (the sanitizer run) while still catching a wait that never ends.
        double atLeast, atMost;
    } cases[] = {
        {"ends with its input", "echo $$; exec cat >/dev/null", 0.0, 3.0},
        {"ignores its input: asked to end", "echo $$; while :; do sleep 0.1; done", 2.0, 5.0},
        {"refuses to end: ended", "trap '' TERM; echo $$; while :; do sleep 0.1; done", 4.0, 7.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ErrorSet errors;
        auto transport = ConnectTo(c.command, errors);
        ASSERT_TRUE(transport) << FormatErrors(errors);
        Deadline deadline(20);
        transport->SetBreak(&deadline);
        std::string line = ReceiveUntil(*transport, "\n", errors);
        ASSERT_THAT(errors, HasNoErrors());
        pid_t pid = static_cast<pid_t>(std::stol(line));
        ASSERT_GT(pid, 0);

        auto start = stdio_test::Clock::now();
        transport->Close();
        double took = SecondsSince(start);
        EXPECT_GE(took, c.atLeast);
        EXPECT_LE(took, c.atMost);
        // Reaped: gone from the process table, not a zombie waiting for us.
        int rc = kill(pid, 0), error = errno;
        if (rc == 0) kill(pid, SIGKILL);  // a failed run leaves no shell looping for ever
        EXPECT_EQ(-1, rc);
        EXPECT_EQ(ESRCH, error);
        EXPECT_TRUE(NoChildrenLeft());
        // A second Close (and the destructor) finds nothing left to do.
        start = stdio_test::Clock::now();
        transport->Close();
        EXPECT_LT(SecondsSince(start), 0.5);
    }
}

TEST(NetStdioTransportTest, BreakCallbackBoundsTheWaitForInput) {
    struct Case {
        const char *name;
        const char *command;
        int rounds;  // quiet intervals the callback lets pass
        int intervalMs;
        std::string expected;
        bool interrupted;
    } cases[] = {
        {"gives up at the first question", "echo $$; read line", 0, 50, "", true},
        {"gives up after three quiet intervals", "echo $$; read line", 3, 50, "", true},
        {"bytes already on their way are delivered", "echo $$; printf x; read line", 0, 3000, "x", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ErrorSet errors;
        auto transport = ConnectTo(c.command, errors);
        ASSERT_TRUE(transport) << FormatErrors(errors);
        Deadline deadline(20);
        transport->SetBreak(&deadline);
        std::string pid = ReceiveUntil(*transport, "\n", errors, 1);
        ASSERT_THAT(errors, HasNoErrors());
        // Should the callback not be asked, the shell's end ends the wait.
        stdio_test::Watchdog watchdog(std::stoi(pid), 10);
        GiveUpAfter callback(c.rounds, c.intervalMs);
        transport->SetBreak(&callback);

        char buffer[16];
        auto start = stdio_test::Clock::now();
        int n = transport->Receive(buffer, sizeof buffer, errors);
        double took = SecondsSince(start);
        EXPECT_EQ(c.expected, std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0));
        if (c.interrupted) {
            EXPECT_TRUE(errors.CheckId(MsgRpc::TcpReceiveInterrupted)) << FormatErrors(errors);
            EXPECT_EQ(c.rounds + 1, callback.asked());
            // One wait of the callback's interval before each question.
            EXPECT_GE(took, (c.rounds + 1) * c.intervalMs / 1000.0 * 0.9);
            EXPECT_LT(took, (c.rounds + 1) * c.intervalMs / 1000.0 + 1.0);
        } else {
            EXPECT_THAT(errors, HasNoErrors());
        }
        transport->Close();
    }
}

TEST(NetStdioTransportTest, IsAliveWhileInputCanStillArrive) {
    enum class Step { WriterOpen, WriterGoneBytesLeft, WriterGoneAllRead, Closed };
    struct Case {
        const char *name;
        Step step;
        bool alive;
    } cases[] = {
        {"writer open, nothing waiting", Step::WriterOpen, true},
        {"writer gone, bytes still waiting", Step::WriterGoneBytesLeft, true},
        {"writer gone, everything read", Step::WriterGoneAllRead, false},
        {"after Close", Step::Closed, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
        NetStdioTransport transport(fds[0], -1, false);
        Deadline deadline(10);
        transport.SetBreak(&deadline);
        ASSERT_EQ(2, write(fds[1], "ab", 2));
        if (c.step != Step::WriterOpen) close(fds[1]);
        ErrorSet errors;
        if (c.step == Step::WriterGoneAllRead) {
            EXPECT_EQ("ab", ReceiveAll(transport, errors));
        }
        if (c.step == Step::Closed) transport.Close();
        EXPECT_EQ(c.alive, transport.IsAlive());
        EXPECT_THAT(errors, HasNoErrors());
        if (c.step == Step::WriterOpen) close(fds[1]);
    }
}

TEST(NetStdioTransportTest, ClosedTransportFailsTheSendAndReceivesNothing) {
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
    NetStdioTransport transport(fds[0], fds[1], false);
    transport.Close();
    // Both descriptors were ours and are closed now.
    EXPECT_EQ(-1, fcntl(fds[0], F_GETFD));
    EXPECT_EQ(-1, fcntl(fds[1], F_GETFD));
    ErrorSet sendErrors, recvErrors;
    transport.Send("x", 1, sendErrors);
    EXPECT_TRUE(sendErrors.CheckId(MsgRpc::TcpSendFailed)) << FormatErrors(sendErrors);
    char buffer[4];
    EXPECT_EQ(0, transport.Receive(buffer, sizeof buffer, recvErrors));
}

}  // namespace
}  // namespace clientlib
