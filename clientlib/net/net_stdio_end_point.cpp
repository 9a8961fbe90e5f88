/*
 * Turns a command line into a connection over a child's standard input and output or, when
 * serving, over this process's descriptors 0 and 1. Connect builds the shell's argument list, puts
 * in the chosen shell program, starts the child with both streams piped, and hands the pipe ends
 * and the child to a transport. Listen only sets a flag and ignores interrupts, and Accept does
 * not check that flag.
 */
#include "clientlib/net/net_stdio_end_point.h"

#include "clientlib/net/net_stdio_transport.h"
#include "clientlib/platform/child_process.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/interrupt_handlers.h"
#include "clientlib/support/system_errors.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {

NetStdioEndPoint::NetStdioEndPoint(TextSpan command, Prefix prefix)
    : command_(command.Data(), command.Length()),
      prefix_(prefix),
      shell_(platform::ShellCommandArgs(std::string())[0]) {}

TextSpan NetStdioEndPoint::GetAddress(int) { return "unknown"; }

void NetStdioEndPoint::Listen(ErrorSet &) {
    listening_ = true;
    // A server on our standard streams belongs to whoever started it; an interrupt typed at
    // the terminal is not meant for it.
    InterruptHandlers::Instance().Ignore();
}

std::unique_ptr<NetTransportBase> NetStdioEndPoint::Connect(ErrorSet &errors) {
    if (ConfigValue(DebugNet) >= 1) TraceOutput("NetStdioEndPoint: cmd='%s'\n", command_.c_str());

    std::vector<std::string> args = platform::ShellCommandArgs(command_);
    // Replacing the first argument is what lets SetShellProgram choose the program that runs the
    // line.
    args[0] = shell_;
    platform::ChildStdio stdio;
    stdio.pipeInput = true;
    stdio.pipeOutput = true;
    stdio.errorToOutput = false;  // the child's complaints reach the user, not the protocol
    platform::ChildProcess child;
    platform::SysError err;
    platform::StartFailure step = platform::StartFailure::None;
    if (!platform::StartChild(args, stdio, &child, &err, &step)) {
        // Only a failure while making the pipes is reported as "pipe"; any other failed step names
        // the command.
        if (step == platform::StartFailure::Pipe)
            RaiseSystemError(errors, "pipe", "", err);
        else
            RaiseSystemError(errors, "Execution Failed", command_.c_str(), err);
        return nullptr;
    }
    // Reads come from the child's output and writes go to its input; false marks the transport as
    // not accepted.
    return std::make_unique<NetStdioTransport>(child.outputFd, child.inputFd, false, child);
}

std::unique_ptr<NetTransportBase> NetStdioEndPoint::Accept(ErrorSet &) {
    // Reads from 0, writes to 1, and true marks the transport as accepted.
    return std::make_unique<NetStdioTransport>(0, 1, true);
}

}  // namespace clientlib
