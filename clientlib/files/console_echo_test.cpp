/*
 * Tests ConsoleEcho in forked children whose standard input is a pseudo-terminal slave or a pipe.
 * The ECHO flag is checked in the child and again in the parent, since the setting belongs to the
 * terminal and outlives the child.
 */
#include "clientlib/files/console_echo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "clientlib/support/interrupt_handlers.h"

namespace clientlib {
namespace {

bool EchoOn(int fd) {
    struct termios t;
    return tcgetattr(fd, &t) == 0 && (t.c_lflag & ECHO) != 0;
}

// A pseudo-terminal whose slave side a child takes as standard input.
struct Pty {
    int master = -1, slave = -1;
    Pty() {
        // O_NOCTTY keeps the test process from taking the pseudo-terminal as its controlling
        // terminal.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
};

int RunWithTerminalInput(int slave, void (*body)()) {
    pid_t pid = fork();
    if (pid == 0) {
        dup2(slave, 0);
        int null = open("/dev/null", O_WRONLY);
        // Standard output goes to /dev/null, so Restore's line feed stays out of the test output.
        dup2(null, 1);  // the line feed of Restore
        body();
        _exit(0);
    }
    int status = 0;
    // 1000 rounds of 10 ms give about 10 seconds; a child still alive then is killed (-1), and -2
    // reports an abnormal end.
    for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(10000);
    if (kill(pid, 0) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

TEST(ConsoleEchoTest, OffAndRestoreOnATerminal) {
    Pty pty;
    if (pty.slave < 0) GTEST_SKIP() << "no pseudo-terminal on this machine";
    ASSERT_TRUE(EchoOn(pty.slave));
    EXPECT_EQ(0, RunWithTerminalInput(pty.slave, [] {
        ConsoleEcho echo;
        echo.Off();
        if (!echo.IsOff() || EchoOn(0)) _exit(1);
        echo.Restore();
        if (!EchoOn(0)) _exit(2);
    }));
    EXPECT_TRUE(EchoOn(pty.slave));
}

TEST(ConsoleEchoTest, AnInterruptWhileOffPutsTheEchoBack) {
    Pty pty;
    if (pty.slave < 0) GTEST_SKIP() << "no pseudo-terminal on this machine";
    // The test expects status 255 from the interrupt handling, not 3 from falling through the
    // wait.
    EXPECT_EQ(255, RunWithTerminalInput(pty.slave, [] {
        ConsoleEcho echo;
        echo.Off();
        if (EchoOn(0)) _exit(1);
        raise(SIGINT);
        for (int i = 0; i < 500; ++i) usleep(10000);
        _exit(3);  // the interrupt should have ended the process
    }));
    // Checked from the parent after the child has ended, so it sees the terminal's own state.
    EXPECT_TRUE(EchoOn(pty.slave));
}

TEST(ConsoleEchoTest, NothingHappensWhenInputIsNoTerminal) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    EXPECT_EQ(0, RunWithTerminalInput(fds[0], [] {
        ConsoleEcho echo;
        echo.Off();
        // A pipe is no console, so Off must leave echo handling untouched.
        if (echo.IsOff()) _exit(1);
        echo.Restore();
    }));
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
}  // namespace clientlib
