// POSIX interrupt signal. System calls: sigaction (SIGINT, SA_RESTART), pipe2 (O_CLOEXEC),
// fcntl (O_NONBLOCK on the write end), write from the handler, read on the watcher thread,
// getpid, _exit. The handler does nothing but write one byte (or _exit in a forked child
// that has no watcher), both async-signal-safe.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "clientlib/platform/interrupt_signal.h"

namespace clientlib::platform {
namespace {

std::atomic<pid_t> g_watcherPid{0};  // the process whose watcher reads g_pipeWrite
std::atomic<int> g_pipeWrite{-1};
std::atomic<void (*)()> g_callback{nullptr};
std::mutex g_mutex;  // guards the saved disposition and the start of a watcher
struct sigaction g_saved;
bool g_haveSaved = false;

void Handler(int) {
    int savedErrno = errno;
    if (g_watcherPid.load() == getpid()) {
        char byte = 1;
        // Non-blocking: with the pipe full, interrupts are already pending anyway.
        ssize_t ignored = write(g_pipeWrite.load(), &byte, 1);
        (void)ignored;
    } else {
        _exit(255);
    }
    errno = savedErrno;
}

void WatchLoop(int readFd) {
    for (;;) {
        char byte;
        ssize_t n = read(readFd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        void (*callback)() = g_callback.load();
        if (callback) callback();
    }
}

// Called with g_mutex held.
void StartWatcherLocked() {
    if (g_watcherPid.load() == getpid()) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;  // no watcher: an interrupt then ends the process
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    try {
        std::thread(WatchLoop, fds[0]).detach();
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    // Pipe first, then the owner: the handler reads them in the other order.
    g_pipeWrite.store(fds[1]);
    g_watcherPid.store(getpid());
}

InterruptDisposition KindOf(const struct sigaction &action) {
    if (action.sa_flags & SA_SIGINFO) return InterruptDisposition::Foreign;
    if (action.sa_handler == SIG_DFL) return InterruptDisposition::Default;
    if (action.sa_handler == SIG_IGN) return InterruptDisposition::Ignore;
    if (action.sa_handler == Handler) return InterruptDisposition::Watcher;
    return InterruptDisposition::Foreign;
}

}  // namespace

InterruptDisposition InstallInterruptWatcher(void (*onInterrupt)()) {
    std::lock_guard<std::mutex> hold(g_mutex);
    g_callback.store(onInterrupt);
    StartWatcherLocked();
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction old;
    sigaction(SIGINT, &action, &old);
    InterruptDisposition kind = KindOf(old);
    if (!g_haveSaved || kind == InterruptDisposition::Foreign) {
        g_saved = old;
        g_haveSaved = true;
    }
    return kind;
}

void EnsureInterruptWatcher() {
    if (g_watcherPid.load() == getpid()) return;
    std::lock_guard<std::mutex> hold(g_mutex);
    StartWatcherLocked();
}

void RestoreSavedInterruptDisposition() {
    std::lock_guard<std::mutex> hold(g_mutex);
    if (g_haveSaved) sigaction(SIGINT, &g_saved, nullptr);
}

void IgnoreInterrupt() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

InterruptDisposition CurrentInterruptDisposition() {
    struct sigaction current;
    sigaction(SIGINT, nullptr, &current);
    return KindOf(current);
}

void EndProcessNow(int status) {
    fflush(nullptr);
    _exit(status);
}

}  // namespace clientlib::platform
