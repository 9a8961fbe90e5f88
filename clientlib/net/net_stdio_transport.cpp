#include "clientlib/net/net_stdio_transport.h"

#include <cstdint>

#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/system_errors.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {

using platform::SysError;

namespace {

bool NetTraceAt(int level) { return ConfigValue(DebugNet) >= level; }

// Standard input, output and error.
bool IsStandardSlot(int fd) { return fd >= 0 && fd <= 2; }

}  // namespace

NetStdioTransport::NetStdioTransport(int readFd, int writeFd, bool accepted, platform::ChildProcess child)
    : readFd_(readFd), writeFd_(writeFd), accepted_(accepted), child_(child) {
    child_.inputFd = child_.outputFd = -1;  // the ends are ours, as readFd_ and writeFd_
    // A failure here leaves the end blocking; the transport still works, only a full pipe
    // may then hold one direction up.
    if (readFd_ >= 0) platform::SetPipeMode(readFd_, true, &readWasNonBlocking_, nullptr);
    if (writeFd_ >= 0 && writeFd_ != readFd_)
        platform::SetPipeMode(writeFd_, true, &writeWasNonBlocking_, nullptr);
    else
        writeWasNonBlocking_ = readWasNonBlocking_;
}

NetStdioTransport::~NetStdioTransport() { Close(); }

bool NetStdioTransport::IsAlive() { return !readEnded_ && platform::ReadEndAlive(readFd_); }

TextSpan NetStdioTransport::GetAddress(int) { return "unknown"; }

TextSpan NetStdioTransport::GetPeerAddress(int) { return "unknown"; }

bool NetStdioTransport::SendOrReceive(IoWindow &window, ErrorSet &sendErrors, ErrorSet &recvErrors) {
    bool wantSend = window.WantsSend() && !sendErrors.Failed() && writeFd_ >= 0;
    bool wantRecv = window.WantsRecv() && !recvErrors.Failed() && readFd_ >= 0 && !readEnded_;
    if (!wantSend && !wantRecv) return false;

    // Without a break callback (or with only a send to wait for) the wait has no limit;
    // otherwise the callback is asked after every interval that brought nothing.
    const int timeoutMs = (wantRecv && break_) ? BreakPollInterval(break_) : -1;
    bool moved = false;
    for (;;) {
        bool writable = false, readable = false;
        SysError err;
        if (!platform::WaitPipes(wantSend ? writeFd_ : -1, wantRecv ? readFd_ : -1, timeoutMs, &writable,
                                 &readable, &err)) {
            RaiseSystemError(recvErrors, "poll", "stdio", err);
            return false;
        }
        if (!writable && !readable) {
            if (wantRecv && break_ && !break_->IsAlive()) {
                recvErrors.Raise(MsgRpc::TcpReceiveInterrupted);
                return false;
            }
            continue;
        }

        if (writable) {
            size_t written = 0;
            bool ok = platform::WritePipe(writeFd_, window.sendPtr, window.SendLength(), &written, &err);
            if (written > 0) {
                if (NetTraceAt(4))
                    TraceOutput("NetStdioTransport send %d bytes\n", static_cast<int>(written));
                window.sendPtr += written;
                moved = true;
            }
            if (!ok) {
                // A reader that has gone (EPIPE) lands here too: an error, never a signal.
                RaiseSystemError(sendErrors, "write", "socket stdio", err);
                sendErrors.Raise(MsgRpc::TcpSendFailed);
                wantSend = false;
            }
        }

        if (readable) {
            size_t got = 0;
            if (platform::ReadPipe(readFd_, window.recvPtr, window.RecvRoom(), &got, &err)) {
                if (got == 0) {
                    // The peer's end of data; the direction is not offered again, or every
                    // later poll would report it at once.
                    readEnded_ = true;
                    wantRecv = false;
                } else {
                    if (NetTraceAt(4))
                        TraceOutput("NetStdioTransport recv %d bytes\n", static_cast<int>(got));
                    window.recvPtr += got;
                    moved = true;
                }
            } else if (!platform::IsPipeNotReady(err)) {
                RaiseSystemError(recvErrors, "read", "socket stdio", err);
                recvErrors.Raise(MsgRpc::TcpReceiveFailed);
                wantRecv = false;
            }
        }

        // A ready end that gave nothing (a spurious wake-up) sends us back to waiting; an end
        // of data or a failure with nothing moved ends the step.
        if (moved || (!wantSend && !wantRecv)) return moved;
    }
}

void NetStdioTransport::Send(const char *bytes, size_t n, ErrorSet &errors) {
    if (errors.Failed()) return;
    IoWindow window;
    window.sendPtr = bytes;
    window.sendEnd = bytes + n;
    ErrorSet unused;
    while (window.WantsSend()) {
        if (!SendOrReceive(window, errors, unused)) break;
    }
    // Bytes left unsent are a failure, also when the transport was closed and said nothing.
    if (window.WantsSend() && !errors.Failed()) errors.Raise(MsgRpc::TcpSendFailed);
}

int NetStdioTransport::Receive(char *buffer, size_t n, ErrorSet &errors) {
    if (errors.Failed() || n == 0) return 0;
    if (n > static_cast<size_t>(INT32_MAX)) n = INT32_MAX;  // the count must fit the result
    IoWindow window;
    window.recvPtr = buffer;
    window.recvEnd = buffer + n;
    ErrorSet unused;
    while (!SendOrReceive(window, unused, errors)) {
        if (errors.Failed() || readEnded_ || readFd_ < 0) break;
    }
    int got = static_cast<int>(window.recvPtr - buffer);
    if (got == 0 && !errors.Failed() && NetTraceAt(4)) TraceOutput("NetStdioTransport recv %d bytes\n", 0);
    return got;
}

void NetStdioTransport::ReleaseEnd(int &fd, bool wasNonBlocking) {
    if (fd < 0) return;
    if (IsStandardSlot(fd)) {
        // The open file behind a standard slot is shared with whoever started us.
        platform::SetPipeMode(fd, wasNonBlocking, nullptr, nullptr);
        platform::ReplaceWithNullDevice(fd, nullptr);
        fd = -1;
    } else {
        platform::ClosePipe(&fd);
    }
}

void NetStdioTransport::Close() {
    if (writeFd_ == readFd_) writeFd_ = -1;
    ReleaseEnd(writeFd_, writeWasNonBlocking_);
    ReleaseEnd(readFd_, readWasNonBlocking_);
    EndChild();
}

void NetStdioTransport::EndChild() {
    if (child_.id == 0) return;
    bool ended = false;
    int code = 0;
    // Our ends are closed: a child that reads its input sees the end of it now.
    if (platform::WaitChildFor(&child_, kChildExitWaitMs, &ended, &code, nullptr) && ended) return;
    if (NetTraceAt(1))
        TraceOutput("NetStdioTransport: child %lld still runs, terminating it\n",
                    static_cast<long long>(child_.id));
    platform::StopChild(child_, platform::StopRequest::Terminate, nullptr);
    if (platform::WaitChildFor(&child_, kChildExitWaitMs, &ended, &code, nullptr) && ended) return;
    // It refused to end: it is killed, and waited for without a limit, since nothing
    // survives SIGKILL for long.
    platform::StopChild(child_, platform::StopRequest::Kill, nullptr);
    platform::WaitChild(&child_, &code, nullptr);
    child_.id = 0;
}

}  // namespace clientlib
