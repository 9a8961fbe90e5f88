#include "clientlib/support/interrupt_handlers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using testing_support::ReadWholeFile;
using testing_support::TempDir;

// ---- A list of its own: order, removal and disabling, without any signal. ----

std::string g_trace;
void Record(void *context) { g_trace += static_cast<const char *>(context); }

TEST(InterruptHandlersTest, RunCallsEntriesNewestFirstAndRemoveTakesTheNewestMatch) {
    static const char a[] = "A", b[] = "B", c[] = "C";
    struct Case {
        const char *name;
        std::function<void(InterruptHandlers &)> steps;
        const char *expected;
    } cases[] = {
        {"empty list calls nothing", [](InterruptHandlers &) {}, ""},
        {"added A, B run as B, A",
         [](InterruptHandlers &l) {
             l.Add(Record, (void *)a);
             l.Add(Record, (void *)b);
         },
         "BA"},
        {"remove of a context added twice removes only the newest",
         [](InterruptHandlers &l) {
             l.Add(Record, (void *)a);
             l.Add(Record, (void *)b);
             l.Add(Record, (void *)a);
             l.Remove((void *)a);
         },
         "BA"},
        {"remove of an unknown context changes nothing",
         [](InterruptHandlers &l) {
             l.Add(Record, (void *)a);
             l.Remove((void *)c);
         },
         "A"},
        {"after Disable nothing added before or after runs",
         [](InterruptHandlers &l) {
             l.Add(Record, (void *)a);
             l.Disable();
             l.Add(Record, (void *)b);
         },
         ""},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.name);
        InterruptHandlers list;
        cs.steps(list);
        g_trace.clear();
        list.Run();
        EXPECT_EQ(cs.expected, g_trace);
    }
}

InterruptHandlers *g_reentrant = nullptr;
void AddsDuringRun(void *context) {
    g_trace += "R";
    g_reentrant->Add(Record, context);  // must neither deadlock nor change the list
    g_reentrant->Remove(context);
}

TEST(InterruptHandlersTest, AddOrRemoveFromACallbackDoesNothing) {
    static const char x[] = "X";
    InterruptHandlers list;
    g_reentrant = &list;
    list.Add(AddsDuringRun, (void *)x);
    g_trace.clear();
    list.Run();
    list.Run();
    EXPECT_EQ("RR", g_trace);
}

// ---- The process-wide list and the real signal, each in a child process. ----

// Runs body in a forked child and returns its wait status; a child still running after ten
// seconds is killed and reported as a failure (a deadlock).
int RunChild(const std::function<void()> &body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);  // reached only when the interrupt did not end the process
    }
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "child did not end: deadlocked?";
    return -1;
}

std::string g_marker;  // the file the child's callbacks append to

void AppendMarker(void *context) {
    int fd = open(g_marker.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const char *text = static_cast<const char *>(context);
    ssize_t ignored = write(fd, text, strlen(text));
    (void)ignored;
    close(fd);
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -100 - WTERMSIG(status); }

TEST(InterruptHandlersTest, AnInterruptRunsTheCleanUpsAndEndsWithMinusOne) {
    static const char a[] = "A", b[] = "B";
    TempDir dir;
    g_marker = dir.file("marker");
    struct Case {
        const char *name;
        std::function<void()> setup;
        int exitCode;
        const char *marker;
    } cases[] = {
        {"no entries", [] {}, 255, ""},
        {"two entries run newest first",
         [] {
             InterruptHandlers::Instance().Add(AppendMarker, (void *)a);
             InterruptHandlers::Instance().Add(AppendMarker, (void *)b);
         },
         255, "BA"},
        {"a removed entry does not run",
         [] {
             InterruptHandlers::Instance().Add(AppendMarker, (void *)a);
             InterruptHandlers::Instance().Add(AppendMarker, (void *)b);
             InterruptHandlers::Instance().Remove((void *)b);
         },
         255, "A"},
        {"disabled: nothing runs, still -1",
         [] {
             InterruptHandlers::Instance().Add(AppendMarker, (void *)a);
             InterruptHandlers::Instance().Disable();
         },
         255, ""},
        {"ignored around an external program",
         [] {
             InterruptHandlers::Instance().Add(AppendMarker, (void *)a);
             InterruptHandlers::Instance().Ignore();
             raise(SIGINT);  // must not end the process
             AppendMarker((void *)"survived,");
             InterruptHandlers::Instance().Restore();
         },
         255, "survived,A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(g_marker.c_str());
        int status = RunChild([&] {
            c.setup();
            raise(SIGINT);
            for (int i = 0; i < 500; ++i) usleep(10000);  // the watcher ends the process
        });
        EXPECT_EQ(c.exitCode, ExitCode(status));
        EXPECT_EQ(c.marker, ReadWholeFile(g_marker));
    }
}

TEST(InterruptHandlersTest, StandardOutputIsFlushedBeforeTheEnd) {
    TempDir dir;
    std::string out = dir.file("out");
    int status = RunChild([&] {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        setvbuf(stdout, nullptr, _IOFBF, 4096);
        printf("buffered text");
        InterruptHandlers::Instance().Add([](void *) {}, nullptr);
        raise(SIGINT);
        for (int i = 0; i < 500; ++i) usleep(10000);
    });
    EXPECT_EQ(255, ExitCode(status));
    EXPECT_EQ("buffered text", ReadWholeFile(out));
}

// The fault this design mends: the interrupt arrives on a thread that holds the list's mutex.
// Clean-ups run from the signal handler would wait for that mutex forever; run on the
// watcher thread they wait only until the holder lets go. Here the main thread holds the
// mutex inside Run (for a reason of its own) when the interrupt arrives.
pthread_t g_mainThread;
void InterruptsItsOwnThread(void *) {
    if (!pthread_equal(pthread_self(), g_mainThread)) return;
    InterruptHandlers::Instance().Restore();  // Run put the earlier disposition back
    raise(SIGINT);
    struct timespec pause = {0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

TEST(InterruptHandlersTest, AnInterruptWhileTheListIsLockedDoesNotDeadlock) {
    static const char a[] = "A";
    TempDir dir;
    g_marker = dir.file("marker");
    int status = RunChild([] {
        g_mainThread = pthread_self();
        InterruptHandlers &list = InterruptHandlers::Instance();
        list.Add(AppendMarker, (void *)a);
        list.Add(InterruptsItsOwnThread, nullptr);
        list.Run();  // holds the mutex while the interrupt arrives
        for (int i = 0; i < 500; ++i) usleep(10000);
    });
    EXPECT_EQ(255, ExitCode(status));
    EXPECT_EQ("AA", ReadWholeFile(g_marker));  // once from the main thread, once on interrupt
}

void HostHandler(int) { _exit(7); }

TEST(InterruptHandlersTest, AHostHandlerInstalledFirstKeepsPrecedence) {
    int status = RunChild([] {
        InterruptHandlers::Instance().Add(AppendMarker, (void *)"A");
        signal(SIGINT, HostHandler);
        InterruptHandlers::Instance().Restore();  // the start-up rules again
        raise(SIGINT);
        for (int i = 0; i < 500; ++i) usleep(10000);
    });
    EXPECT_EQ(7, ExitCode(status));
}

// An interrupt ignored when the process starts (a background job) stays ignored. The child
// starts this test binary again with SIGINT ignored and runs only the helper below.
TEST(InterruptHandlersTest, IgnoredAtStartStaysIgnored) {
    int status = RunChild([] {
        signal(SIGINT, SIG_IGN);
        setenv("OSKIN_INTERRUPT_HELPER", "1", 1);
        execl("/proc/self/exe", "interrupt_handlers_test", "--gtest_filter=InterruptHelper.IgnoredAtStart",
              (char *)nullptr);
        _exit(99);
    });
    EXPECT_EQ(0, ExitCode(status));
}

TEST(InterruptHelper, IgnoredAtStart) {
    if (!getenv("OSKIN_INTERRUPT_HELPER")) GTEST_SKIP() << "runs only as the child of IgnoredAtStartStaysIgnored";
    InterruptHandlers &list = InterruptHandlers::Instance();
    raise(SIGINT);
    list.Ignore();
    list.Restore();
    raise(SIGINT);
    struct timespec pause = {0, 200 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    SUCCEED();  // still running: the exit code is the test's own
}

}  // namespace
}  // namespace clientlib
