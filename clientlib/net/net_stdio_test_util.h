// Helpers of the command-pipe transport tests: break callbacks that bound every wait, a
// forked child with a time limit, and reading a transport to its end.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "clientlib/net/break_callback.h"
#include "clientlib/net/net_test_support.h"
#include "clientlib/net/net_transport_base.h"
#include "clientlib/support/error_set.h"

namespace clientlib::stdio_test {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Keeps a test's waits bounded: answers "go on" until the deadline, asking every 50 ms.
class Deadline : public net_test::DeadlineBreak {
public:
    explicit Deadline(int seconds) : DeadlineBreak(seconds * 1000) {}
};

// Answers "go on" `rounds` times, then gives up; counts the questions.
class GiveUpAfter : public BreakCallback {
public:
    GiveUpAfter(int rounds, int intervalMs) : rounds_(rounds), intervalMs_(intervalMs) {}
    bool IsAlive() override { return ++asked_ <= rounds_; }
    int PollInterval(int) override { return intervalMs_; }
    int asked() const { return asked_; }

private:
    int rounds_;
    int intervalMs_;
    int asked_ = 0;
};

// Kills a process (a child's shell that printed its id) when it is still running after a
// time limit, so that a transport stuck in a blocking call sees its peer vanish and the test
// fails instead of hanging.
class Watchdog {
public:
    Watchdog(int pid, int seconds)
        : thread_([this, pid, seconds]() {
              std::unique_lock<std::mutex> hold(lock_);
              if (!done_.wait_for(hold, std::chrono::seconds(seconds), [this]() { return finished_; })) {
                  fired_ = true;
                  kill(pid, SIGKILL);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
    }
    bool fired() {
        std::lock_guard<std::mutex> hold(lock_);
        return fired_;
    }

private:
    std::mutex lock_;
    std::condition_variable done_;
    bool finished_ = false;
    bool fired_ = false;
    std::thread thread_;
};

// Everything the transport delivers until its end of data or a failure (bounded by the
// transport's break callback).
inline std::string ReceiveAll(NetTransportBase &transport, ErrorSet &errors) {
    std::string all;
    char buffer[4096];
    for (;;) {
        int n = transport.Receive(buffer, sizeof buffer, errors);
        if (n <= 0) break;
        all.append(buffer, static_cast<size_t>(n));
    }
    return all;
}

// Receives until `want` has arrived (or the end, or a failure), at most `piece` bytes at a
// time (1: nothing after `want` is taken).
inline std::string ReceiveUntil(NetTransportBase &transport, const std::string &want, ErrorSet &errors,
                                size_t piece = 256) {
    std::string all;
    char buffer[256];
    if (piece > sizeof buffer) piece = sizeof buffer;
    while (all.find(want) == std::string::npos) {
        int n = transport.Receive(buffer, piece, errors);
        if (n <= 0) break;
        all.append(buffer, static_cast<size_t>(n));
    }
    return all;
}

// Starts body in a forked child, whose exit status is body's result. The body must not use
// test assertions (they would be reported by the child). -1 when fork failed.
inline int StartForked(const std::function<int()> &body) {
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

// Waits for a child of StartForked: its exit status, or 128 + the signal that ended it; a
// child still running after timeoutMs is killed and gives -1.
inline int WaitForked(int pid, int timeoutMs) {
    if (pid < 0) return -2;
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return -3;
        if (Clock::now() >= end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        struct timespec nap = {0, 5 * 1000 * 1000};
        nanosleep(&nap, nullptr);
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -4;
}

inline int RunForked(const std::function<int()> &body, int timeoutMs) {
    return WaitForked(StartForked(body), timeoutMs);
}

}  // namespace clientlib::stdio_test
