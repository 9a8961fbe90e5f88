// Child processes that this process waits for: programs that take over the console (an
// editor, a pager), programs whose input and output run through pipes, and transport peers
// talking over two pipes. (Detached background services are detached_process.h.)
//
// Contract (both back-ends):
//   - A child is started from an argument vector; argv[0] is looked up in PATH when it holds
//     no '/'. No shell is involved unless argv itself names one.
//   - The child inherits none of this process's descriptors except the three standard ones
//     chosen by ChildStdio; the interrupt, quit and broken-pipe signals are back at their
//     default actions and no signal is blocked, whatever this process does with them.
//   - The parent's pipe ends are close-on-exec, so concurrent runs do not leak each other's
//     pipe ends into their children.
//   - WaitChild gives the exit status (0-255), or 128 + the signal number for a child
//     ended by a signal.
//   - Writing into a pipe whose reader has gone fails with the "broken pipe" error; it never
//     raises the broken-pipe signal in this process.
//
//   - The child stays in this process's session and process group: a program that asks for
//     a password on the terminal (ssh, for one) can still do so.
//
// POSIX back-end (posix_child_process.cpp): pipe2(O_CLOEXEC), posix_spawnp with file actions
// (dup2 onto 0-2, closefrom 3) and attributes (SETSIGDEF for SIGINT/SIGQUIT/SIGPIPE,
// SETSIGMASK empty); waitpid; kill; poll; ioctl(FIONREAD); SIGPIPE blocked on the writing
// thread around write(2). Command lines run through /bin/sh -c.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "clientlib/platform/sys_error.h"

namespace clientlib::platform {

struct ChildStdio {
    bool pipeInput = false;      // the child's standard input is a pipe that the parent writes
    bool pipeOutput = false;     // the child's standard output is a pipe that the parent reads
    bool errorToOutput = false;  // the child's standard error goes where its output goes
                                 // (otherwise to this process's standard error)
};

struct ChildProcess {
    int64_t id = 0;        // 0: none
    int inputFd = -1;      // the parent's end of the child's input pipe, -1 when none
    int outputFd = -1;     // the parent's end of the child's output pipe, -1 when none
};

// Which step of StartChild failed.
enum class StartFailure {
    None,
    Pipe,   // no pipe could be made
    Spawn,  // the program could not be started
};

// Starts argv[0] with the arguments argv[1..]. On failure no child runs and no pipe is open;
// *failedStep (when given) says which step failed.
bool StartChild(const std::vector<std::string> &argv, const ChildStdio &stdio, ChildProcess *child,
                SysError *error, StartFailure *failedStep = nullptr);

// The argument vector that runs a command line as a user wrote it, through the system's
// command interpreter (here {"/bin/sh", "-c", commandLine}).
std::vector<std::string> ShellCommandArgs(const std::string &commandLine);

// Waits without a time limit for the child to end and forgets it (child->id becomes 0).
bool WaitChild(ChildProcess *child, int *exitCode, SysError *error);

// Waits at most timeoutMs (0: only looks) for the child to end. When it ended, *ended is
// true, *exitCode is set as by WaitChild and the child is forgotten; when it still runs,
// *ended is false. False only when waiting failed.
bool WaitChildFor(ChildProcess *child, int timeoutMs, bool *ended, int *exitCode, SysError *error);

enum class StopRequest {
    Terminate,  // asks the child to end (SIGTERM); it may refuse
    Kill,       // ends it (SIGKILL)
};

// Sends the request to a child that has not been waited for yet; it must still be waited for.
bool StopChild(const ChildProcess &child, StopRequest request, SysError *error);

// Pipe ends. ReadPipe gives 0 bytes at the end of the data. WritePipe writes what the pipe
// takes without waiting when the end is non-blocking (see SetPipeNonBlocking), everything
// otherwise; *written says how much went.
bool ReadPipe(int fd, void *buffer, size_t size, size_t *got, SysError *error);
bool WritePipe(int fd, const void *data, size_t size, size_t *written, SysError *error);
bool SetPipeNonBlocking(int fd, SysError *error);
// Sets or clears the non-blocking mode of a descriptor (a pipe end or a socket) and tells what
// it was before. The mode belongs to the open file, which other processes may share (a
// descriptor inherited as standard input, for one): whoever sets it on such a descriptor
// puts the old mode back when done.
bool SetPipeMode(int fd, bool nonBlocking, bool *wasNonBlocking, SysError *error);
void ClosePipe(int *fd);  // closes and sets *fd to -1; nothing when already -1

// Looks at a read end without waiting: false when it is invalid or in error, or when its
// writer has gone and no byte is left to read; true otherwise.
bool ReadEndAlive(int fd);

// Points fd at the null device (reading gives the end of the data, writing swallows it),
// closing what fd held. For a standard slot that must not be left free: the next descriptor
// anybody opens would take it, and output meant for the slot would land there.
bool ReplaceWithNullDevice(int fd, SysError *error);

// Waits until the write end can take bytes or the read end has bytes (or its writer has
// gone). Either fd may be -1 to leave it out. timeoutMs < 0 waits without a limit.
bool WaitPipes(int writeFd, int readFd, int timeoutMs, bool *writable, bool *readable, SysError *error);

bool IsBrokenPipe(const SysError &error);
// The non-blocking end had nothing to give or no room to take anything.
bool IsPipeNotReady(const SysError &error);

}  // namespace clientlib::platform
