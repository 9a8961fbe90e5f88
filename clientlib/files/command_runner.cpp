/*
 * Runs one child at a time through platform::StartChild and keeps its id and pipe descriptors in
 * child_, which every method shares. Start launches the child. RunAndWait, RunPiped and RunCapture
 * choose where its standard streams go. Exchange pumps input and output together, then waits and
 * trims the text. Starting again first waits for the previous child and closes its pipes.
 */
#include "clientlib/files/command_runner.h"

#include "clientlib/support/error_set.h"
#include "clientlib/support/system_errors.h"

namespace clientlib {

using platform::ChildStdio;
using platform::SysError;

// The pipes are closed before the wait, so a child still reading its input sees end of input and
// can exit instead of blocking the wait.
CommandRunner::~CommandRunner() {
    platform::ClosePipe(&child_.inputFd);
    platform::ClosePipe(&child_.outputFd);
    if (child_.id != 0 && !noWait_) WaitForExit();
}

bool CommandRunner::Start(const ArgList &args, const ChildStdio &stdio, ErrorSet &errors) {
    if (child_.id != 0) WaitForExit();  // one child per runner
    // Descriptors left from an earlier child are closed, so the new child's pipes replace them.
    platform::ClosePipe(&child_.inputFd);
    platform::ClosePipe(&child_.outputFd);
    SysError err;
    if (platform::StartChild(args.Args(), stdio, &child_, &err)) return true;
    TextBuffer line;
    // The command line is built only for the error message; on failure the runner holds no child.
    args.Text(line);
    RaiseSystemError(errors, "Execution Failed", line.ToString().c_str(), err);
    return false;
}

int CommandRunner::RunAndWait(const ArgList &args, ErrorSet &errors) {
    if (!Start(args, ChildStdio(), errors)) return -1;
    return WaitForExit();
}

void CommandRunner::RunPiped(const ArgList &args, int flags, ErrorSet &errors) {
    ChildStdio stdio;
    stdio.pipeInput = true;
    // RunHidden (2) alone sets neither console bit, so both output and error go into one pipe.
    stdio.pipeOutput = !(flags & RunOutputToConsole);
    stdio.errorToOutput = !(flags & RunErrorToConsole);
    Start(args, stdio, errors);
}

int CommandRunner::RunCapture(const ArgList &args, const TextSpan &input, TextBuffer &output, ErrorSet &errors) {
    output.Clear();
    RunPiped(args, RunHidden, errors);
    // No child means Start failed and has already raised "Execution Failed".
    if (child_.id == 0) return -1;
    return Exchange(input, output, errors);
}

int CommandRunner::Exchange(const TextSpan &input, TextBuffer &output, ErrorSet &errors) {
    // Nothing is written and the child is left running until WaitForExit or the destructor.
    if (errors.Failed()) return -1;
    output.Clear();
    output.Append(pending_);
    pending_.Clear();

    SysError err;
    TextBuffer writeFailure;
    uint32_t written = 0;
    // With empty input the child gets end of input at once, and WaitPipes watches only the output.
    if (input.IsEmpty()) platform::ClosePipe(&child_.inputFd);
    // Non-blocking writes return after a partial write, so the loop can keep reading while the
    // child's output pipe is full.
    if (child_.inputFd >= 0 && !platform::SetPipeNonBlocking(child_.inputFd, &err)) {
        RaiseSystemError(errors, "write", "command", err);
        platform::ClosePipe(&child_.inputFd);
    }

    char buffer[4096];
    while (child_.inputFd >= 0 || child_.outputFd >= 0) {
        bool writable = false, readable = false;
        if (!platform::WaitPipes(child_.inputFd, child_.outputFd, -1, &writable, &readable, &err)) {
            RaiseSystemError(errors, "read", "command", err);
            break;
        }
        if (writable && child_.inputFd >= 0) {
            size_t n = 0;
            if (!platform::WritePipe(child_.inputFd, input.Data() + written, input.Length() - written, &n, &err)) {
                RaiseSystemError(errors, "write", "command", err);
                platform::ClosePipe(&child_.inputFd);
            } else {
                written += static_cast<uint32_t>(n);
                // Closing tells the child its input has ended.
                if (written == input.Length()) platform::ClosePipe(&child_.inputFd);
            }
        }
        // The write failure is saved as text and errors is cleared, so reading goes on and the
        // check after the loop sees only wait failures.
        if (errors.Failed() && writeFailure.IsEmpty()) {
            errors.Format(writeFailure, ErrorSet::FormatFinalNewline);
            errors.Clear();
        }
        if (readable && child_.outputFd >= 0) {
            size_t got = 0;
            if (!platform::ReadPipe(child_.outputFd, buffer, sizeof buffer, &got, &err)) {
                RaiseSystemError(errors, "read", "command", err);
                // A read failure abandons the run: both pipes are closed and the child is reaped,
                // and the output is left untrimmed.
                platform::ClosePipe(&child_.inputFd);
                platform::ClosePipe(&child_.outputFd);
                WaitForExit();
                return -1;
            }
            // Zero bytes means end of output; the loop ends once both descriptors are closed.
            if (got == 0)
                platform::ClosePipe(&child_.outputFd);
            else
                output.Append(buffer, got);
        }
    }
    if (errors.Failed()) {  // waiting on the pipes failed
        platform::ClosePipe(&child_.inputFd);
        platform::ClosePipe(&child_.outputFd);
        WaitForExit();
        return -1;
    }

    int code = WaitForExit();
    if (!writeFailure.IsEmpty()) {
        TextBuffer joined(writeFailure);
        joined.Append(output);
        output = std::move(joined);
    }
    // Trimming: "hello\n" gives "hello", "line\r\n" gives "line", and "a\n\n" gives "a\n".
    if (code != 0 && output.IsEmpty()) output.Set("no error message");
    uint32_t n = output.Length();
    if (n > 0 && output[n - 1] == '\n') --n;
    if (n > 0 && output[n - 1] == '\r') --n;
    output.SetLength(n);
    output.Terminate();
    return code;
}

int CommandRunner::WaitForExit() {
    if (child_.id == 0) return 0;
    int code = -1;
    SysError err;
    // On a failed wait the child is forgotten anyway, so a later call returns 0.
    if (!platform::WaitChild(&child_, &code, &err)) {
        child_.id = 0;
        return -1;
    }
    return code;
}

}  // namespace clientlib
