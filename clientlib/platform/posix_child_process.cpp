// POSIX back-end of child_process.h. System calls: pipe2, posix_spawn (glibc reports a failed
// exec as its result), waitpid, kill, read, write, poll, fcntl, ioctl(FIONREAD), open, dup2,
// nanosleep, clock_gettime, pthread_sigmask, sigtimedwait.
// A program name without '/' is looked up along the absolute entries of PATH only
// (FindOnSearchPath), never in the current directory.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "clientlib/platform/child_process.h"
#include "clientlib/platform/detached_process.h"
#include "clientlib/platform/posix_spawn_setup.h"

extern char **environ;

namespace clientlib::platform {
namespace {

bool Fail(SysError *error, int code) {
    if (error) *error = SysError{code ? code : EIO};
    return false;
}

// Standard slots 0-2 of the child from the given descriptors (-1: inherited as they are),
// SIGINT, SIGQUIT and SIGPIPE at their defaults, everything from 3 up closed.
int PrepareSpawn(SpawnSetup &setup, int inFd, int outFd, int errFd) {
    int rc = setup.SetSignals({SIGINT, SIGQUIT, SIGPIPE});
    // dup2 onto a standard slot clears close-on-exec there (also when the numbers are
    // equal, as glibc implements it); everything from 3 up is closed.
    if (rc == 0 && inFd >= 0) rc = posix_spawn_file_actions_adddup2(setup.actions(), inFd, 0);
    if (rc == 0 && outFd >= 0) rc = posix_spawn_file_actions_adddup2(setup.actions(), outFd, 1);
    if (rc == 0 && errFd >= 0) rc = posix_spawn_file_actions_adddup2(setup.actions(), errFd, 2);
    if (rc == 0) rc = setup.CloseFromThree();
    return rc;
}

void CloseIf(int &fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Creates a close-on-exec pipe whose ends are both above the standard slots, so that the
// dup2 actions of one slot can never overwrite the source of another.
bool MakePipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        if (fds[i] > 2) continue;
        int moved = fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
        if (moved < 0) {
            int saved = errno;
            close(fds[0]);
            close(fds[1]);
            errno = saved;
            return false;
        }
        close(fds[i]);
        fds[i] = moved;
    }
    return true;
}

}  // namespace

bool StartChild(const std::vector<std::string> &argv, const ChildStdio &stdio, ChildProcess *child,
                SysError *error, StartFailure *failedStep) {
    *child = ChildProcess();
    StartFailure ignored;
    StartFailure &step = failedStep ? *failedStep : ignored;
    step = StartFailure::Spawn;
    if (argv.empty() || argv[0].empty()) return Fail(error, ENOENT);
    std::string program = argv[0];
    if (program.find('/') == std::string::npos && !FindOnSearchPath(argv[0], &program))
        return Fail(error, ENOENT);

    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
    if (stdio.pipeInput && !MakePipe(inPipe)) {
        step = StartFailure::Pipe;
        return Fail(error, errno);
    }
    if (stdio.pipeOutput && !MakePipe(outPipe)) {
        int saved = errno;
        CloseIf(inPipe[0]);
        CloseIf(inPipe[1]);
        step = StartFailure::Pipe;
        return Fail(error, saved);
    }
    int childOut = stdio.pipeOutput ? outPipe[1] : -1;
    int childErr = stdio.errorToOutput ? (stdio.pipeOutput ? outPipe[1] : 1) : -1;

    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    SpawnSetup setup;
    pid_t pid = 0;
    int rc = PrepareSpawn(setup, stdio.pipeInput ? inPipe[0] : -1, childOut, childErr);
    if (rc == 0) rc = posix_spawn(&pid, program.c_str(), setup.actions(), setup.attr(), args.data(), environ);
    // The child's ends are the child's now (or nobody's).
    CloseIf(inPipe[0]);
    CloseIf(outPipe[1]);
    if (rc != 0) {
        CloseIf(inPipe[1]);
        CloseIf(outPipe[0]);
        return Fail(error, rc);
    }
    child->id = pid;
    child->inputFd = inPipe[1];
    child->outputFd = outPipe[0];
    step = StartFailure::None;
    return true;
}

std::vector<std::string> ShellCommandArgs(const std::string &commandLine) {
    return {"/bin/sh", "-c", commandLine};
}

namespace {

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int64_t NowNs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

bool WaitChild(ChildProcess *child, int *exitCode, SysError *error) {
    if (child->id == 0) return Fail(error, ECHILD);
    int status = 0;
    pid_t done;
    do {
        done = waitpid(static_cast<pid_t>(child->id), &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done < 0) return Fail(error, errno);
    child->id = 0;
    if (exitCode) *exitCode = ExitCodeOf(status);
    return true;
}

bool WaitChildFor(ChildProcess *child, int timeoutMs, bool *ended, int *exitCode, SysError *error) {
    *ended = false;
    if (child->id == 0) return Fail(error, ECHILD);
    // waitpid has no time-out: look, then nap a few milliseconds, until the deadline.
    // Nanoseconds: a deadline in whole milliseconds could end the wait up to 1 ms early.
    const int64_t deadline = NowNs() + static_cast<int64_t>(timeoutMs > 0 ? timeoutMs : 0) * 1000000;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(static_cast<pid_t>(child->id), &status, WNOHANG);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return Fail(error, errno);
        if (done != 0) {
            child->id = 0;
            *ended = true;
            if (exitCode) *exitCode = ExitCodeOf(status);
            return true;
        }
        int64_t left = deadline - NowNs();
        if (left <= 0) return true;
        struct timespec nap = {0, static_cast<long>(left < 5000000 ? left : 5000000)};
        nanosleep(&nap, nullptr);
    }
}

bool StopChild(const ChildProcess &child, StopRequest request, SysError *error) {
    if (child.id == 0) return Fail(error, ECHILD);
    // The child has not been waited for, so its id cannot have been reused yet.
    if (kill(static_cast<pid_t>(child.id), request == StopRequest::Kill ? SIGKILL : SIGTERM) != 0)
        return Fail(error, errno);
    return true;
}

bool ReadPipe(int fd, void *buffer, size_t size, size_t *got, SysError *error) {
    ssize_t n;
    do {
        n = read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Fail(error, errno);
    if (got) *got = static_cast<size_t>(n);
    return true;
}

bool WritePipe(int fd, const void *data, size_t size, size_t *written, SysError *error) {
    // SIGPIPE is blocked on this thread around the write; one raised by it is taken back
    // before the mask is restored, unless it was pending already.
    sigset_t pipeOnly, old, pending;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigpending(&pending);
    bool wasPending = sigismember(&pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);

    const char *p = static_cast<const char *>(data);
    size_t done = 0;
    int failure = 0;
    while (done < size) {
        ssize_t n = write(fd, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;  // non-blocking end is full
            failure = errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (failure == EPIPE && !wasPending) {
        struct timespec zero = {0, 0};
        while (sigtimedwait(&pipeOnly, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (written) *written = done;
    if (failure) return Fail(error, failure);
    return true;
}

bool SetPipeNonBlocking(int fd, SysError *error) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return Fail(error, errno);
    return true;
}

bool SetPipeMode(int fd, bool nonBlocking, bool *wasNonBlocking, SysError *error) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return Fail(error, errno);
    if (wasNonBlocking) *wasNonBlocking = (flags & O_NONBLOCK) != 0;
    int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted != flags && fcntl(fd, F_SETFL, wanted) < 0) return Fail(error, errno);
    return true;
}

bool ReadEndAlive(int fd) {
    if (fd < 0) return false;
    struct pollfd p = {fd, POLLIN, 0};
    int rc;
    do {
        rc = poll(&p, 1, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0 || (p.revents & (POLLERR | POLLNVAL))) return false;
    if (!(p.revents & POLLHUP)) return true;
    // Hung up: alive only while bytes are left to read.
    int waiting = 0;
    return ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
}

bool ReplaceWithNullDevice(int fd, SysError *error) {
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return Fail(error, errno);
    if (null == fd) {  // fd was free and open took it
        fcntl(fd, F_SETFD, 0);
        return true;
    }
    // dup2 clears close-on-exec on fd: a standard slot is meant to be inherited.
    int rc;
    do {
        rc = dup2(null, fd);
    } while (rc < 0 && errno == EINTR);
    int saved = errno;
    close(null);
    if (rc < 0) return Fail(error, saved);
    return true;
}

void ClosePipe(int *fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

bool WaitPipes(int writeFd, int readFd, int timeoutMs, bool *writable, bool *readable, SysError *error) {
    struct pollfd fds[2];
    int n = 0;
    int wi = -1, ri = -1;
    if (writeFd >= 0) {
        fds[n] = {writeFd, POLLOUT, 0};
        wi = n++;
    }
    if (readFd >= 0) {
        fds[n] = {readFd, POLLIN, 0};
        ri = n++;
    }
    *writable = *readable = false;
    if (n == 0) return true;
    int rc;
    do {
        rc = poll(fds, static_cast<nfds_t>(n), timeoutMs);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return Fail(error, errno);
    // An error or hang-up counts as ready: the next write or read reports it.
    if (wi >= 0) *writable = (fds[wi].revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
    if (ri >= 0) *readable = (fds[ri].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    return true;
}

bool IsBrokenPipe(const SysError &error) { return error.code == EPIPE; }

bool IsPipeNotReady(const SysError &error) { return error.code == EAGAIN || error.code == EWOULDBLOCK; }

}  // namespace clientlib::platform
