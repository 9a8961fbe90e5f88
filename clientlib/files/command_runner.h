// CommandRunner: starts another program and waits for it, in one of three ways:
//   - RunAndWait: the program takes over the console (an editor, a pager) with our standard
//     input, output and error;
//   - RunCapture: the program reads the input we give it and we capture its output (and
//     standard error), as the zero-sync step and the single-sign-on handler need;
//   - RunPiped: the program stays connected by two pipes, for a transport over a command's
//     standard input and output (ReadFd/WriteFd), until WaitForExit.
//
// Every child gets the interrupt, quit and broken-pipe signals at their defaults and none of
// our descriptors but the standard ones (platform/child_process.h). The argument vector is
// handed over as it is; see arg_list.h for how a user's program setting is run.
//
// Exit codes: the program's own; 128 + the signal number when a signal ended it; -1 when it
// could not be started (RunAndWait, RunCapture) or, for Exchange, when errors already held
// a failure or reading its output failed.
//
// Failures are raised as system errors: "Execution Failed" with the command line, "write"
// and "read" with "command". A runner is used by one thread; it blocks that thread while it
// waits. The caller decides what an interrupt does meanwhile (InterruptHandlers::Ignore).
#pragma once

#include "clientlib/files/arg_list.h"
#include "clientlib/platform/child_process.h"
#include "clientlib/support/text_buffer.h"
#include "clientlib/support/text_span.h"

namespace clientlib {

class ErrorSet;

enum RunFlags : int {
    RunHidden = 2,          // no window of its own (Windows only; nothing here)
    RunOutputToConsole = 4, // the child writes to our standard output and error: no output pipe
    RunErrorToConsole = 8,  // the child's standard error is ours, not the output pipe
};

class CommandRunner {
public:
    CommandRunner() = default;
    // Closes the pipes and, unless SetNoWait, waits for a child that still runs.
    ~CommandRunner();
    CommandRunner(const CommandRunner &) = delete;
    CommandRunner &operator=(const CommandRunner &) = delete;

    void SetNoWait(bool noWait) { noWait_ = noWait; }

    int RunAndWait(const ArgList &args, ErrorSet &errors);

    // Starts the child with its standard input on a pipe we write (WriteFd) and, unless
    // RunOutputToConsole, its output (and error, unless RunErrorToConsole) on a pipe we read
    // (ReadFd). On failure no child runs and both descriptors are -1.
    void RunPiped(const ArgList &args, int flags, ErrorSet &errors);

    // RunPiped with RunHidden, then Exchange.
    int RunCapture(const ArgList &args, const TextSpan &input, TextBuffer &output, ErrorSet &errors);

    // Writes input to the child and reads all of its output at the same time (so a child that
    // writes much before it reads all its input cannot block us), then waits for it. A write
    // failure does not stop the run: its message starts the output and errors is cleared.
    // A non-zero exit with no output gives the output "no error message". One trailing LF,
    // then one trailing CR, is dropped from the output.
    int Exchange(const TextSpan &input, TextBuffer &output, ErrorSet &errors);

    // Waits for the child and forgets it; its exit code, 0 when no child runs, -1 when waiting
    // failed.
    int WaitForExit();

    int ReadFd() const { return child_.outputFd; }
    int WriteFd() const { return child_.inputFd; }
    bool Running() const { return child_.id != 0; }
    // Output read from the child but not yet handed on; Exchange delivers it first.
    TextBuffer &Pending() { return pending_; }

private:
    bool Start(const ArgList &args, const platform::ChildStdio &stdio, ErrorSet &errors);

    platform::ChildProcess child_;
    bool noWait_ = false;
    TextBuffer pending_;
};

}  // namespace clientlib
