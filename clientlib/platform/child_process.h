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
// POSIX back-end (posix_child_process.cpp): pipe2(O_CLOEXEC), posix_spawnp with file actions
// (dup2 onto 0-2, closefrom 3) and attributes (SETSIGDEF for SIGINT/SIGQUIT/SIGPIPE,
// SETSIGMASK empty); waitpid; poll; SIGPIPE blocked on the writing thread around write(2).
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

// Starts argv[0] with the arguments argv[1..]. On failure no child runs and no pipe is open.
bool StartChild(const std::vector<std::string> &argv, const ChildStdio &stdio, ChildProcess *child,
                SysError *error);

// Waits without a time limit for the child to end and forgets it (child->id becomes 0).
bool WaitChild(ChildProcess *child, int *exitCode, SysError *error);

// Pipe ends. ReadPipe gives 0 bytes at the end of the data. WritePipe writes what the pipe
// takes without waiting when the end is non-blocking (see SetPipeNonBlocking), everything
// otherwise; *written says how much went.
bool ReadPipe(int fd, void *buffer, size_t size, size_t *got, SysError *error);
bool WritePipe(int fd, const void *data, size_t size, size_t *written, SysError *error);
bool SetPipeNonBlocking(int fd, SysError *error);
void ClosePipe(int *fd);  // closes and sets *fd to -1; nothing when already -1

// Waits until the write end can take bytes or the read end has bytes (or its writer has
// gone). Either fd may be -1 to leave it out. timeoutMs < 0 waits without a limit.
bool WaitPipes(int writeFd, int readFd, int timeoutMs, bool *writable, bool *readable, SysError *error);

bool IsBrokenPipe(const SysError &error);

}  // namespace clientlib::platform
