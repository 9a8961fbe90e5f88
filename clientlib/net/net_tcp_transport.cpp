#include "clientlib/net/net_tcp_transport.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include "clientlib/net/net_address_text.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/system_errors.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {
namespace {

using Clock = std::chrono::steady_clock;
using platform::SysError;

int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

int ClampMs(int64_t ms) { return ms > INT_MAX ? INT_MAX : ms < 0 ? 0 : static_cast<int>(ms); }

std::string ErrorText(int code) {
    TextBuffer text;
    SystemErrorText(text, code);
    return text.ToString();
}

}  // namespace

NetTcpTransport::NetTcpTransport(int socket, bool accepted, const NetPortAddress &address,
                                 platform::Sockets &sockets)
    : sockets_(sockets), fd_(socket), accepted_(accepted), address_(address) {
    sockets_.SetBlocking(fd_, false, nullptr);
    // The layers above send whole messages. Nagle's rule would hold a small message that
    // follows a large one (a flow-control "flush1") until the peer acknowledges, and the
    // peer delays that acknowledgement by some 40 ms: every such message would stall.
    sockets_.SetOption(fd_, platform::SocketOption::NoDelay, 1, nullptr);
    SetUpKeepAlive();
    if (NetTrace(1)) {
        std::string peer = GetPeerAddress(kAddressWithPort).ToString();
        std::string local = GetAddress(kAddressWithPort).ToString();
        TraceOutput("%s NetTcpTransport %s connected to %s\n", Prefix(), local.c_str(), peer.c_str());
    }
}

NetTcpTransport::~NetTcpTransport() { Close(); }

bool NetTcpTransport::NetTrace(int level) const { return ConfigValue(DebugNet) >= level; }

int64_t NetTcpTransport::MaxWaitMs() { return static_cast<int64_t>(ConfigValue(NetMaxwait)) * 1000; }

int NetTcpTransport::CloseWaitMs() {
    int64_t maxwait = MaxWaitMs();
    return maxwait > 0 && maxwait < 2000 ? static_cast<int>(maxwait) : 2000;
}

void NetTcpTransport::SetUpKeepAlive() {
    if (ConfigValue(NetKeepaliveDisable)) {
        if (NetTrace(1)) TraceOutput("%s NetTcpTransport: disabling TCP keepalives\n", Prefix());
        sockets_.SetOption(fd_, platform::SocketOption::KeepAlive, 0, nullptr);
    } else {
        if (NetTrace(1)) TraceOutput("%s NetTcpTransport: enabling TCP keepalives\n", Prefix());
        sockets_.SetOption(fd_, platform::SocketOption::KeepAlive, 1, nullptr);
    }
    int idle = ConfigValue(NetKeepaliveIdle);
    int interval = ConfigValue(NetKeepaliveInterval);
    if (idle == 0 && interval == 0) return;
    if (idle > 0 && interval > 0) {
        if (NetTrace(1))
            TraceOutput("%s NetTcpTransport: setting TCP keepalive idle = %d secs, interval = %d secs\n",
                        Prefix(), idle, interval);
        SysError error;
        if (!sockets_.SetOption(fd_, platform::SocketOption::KeepAliveIdle, idle, &error) ||
            !sockets_.SetOption(fd_, platform::SocketOption::KeepAliveInterval, interval, &error)) {
            // Written whatever the debug level: the user asked for these timings.
            TraceOutput("NetTcpTransport WSAIoctl(idle=%d, interval=%d) failed, error = %s\n",
                        ClampMs(static_cast<int64_t>(idle) * 1000),
                        ClampMs(static_cast<int64_t>(interval) * 1000), ErrorText(error.code).c_str());
        }
        return;
    }
    if (NetTrace(1))
        TraceOutput(
            "%s NetTcpTransport: not setting TCP keepalive idle = %d secs, interval = %d secs because both "
            "must be "
            "positive\n",
            Prefix(), idle, interval);
}

int NetTcpTransport::Select(bool wantRead, bool wantWrite, int timeoutMs, SysError *error) {
    int ready = 0;
    if (!sockets_.Wait(fd_, wantRead, wantWrite, timeoutMs, &ready, error)) return -1;
    return ready;
}

bool NetTcpTransport::PeekOneByte() {
    char c;
    size_t got = 0;
    return sockets_.Receive(fd_, &c, 1, true, &got, nullptr) && got == 1;
}

NetTcpTransport::Step NetTcpTransport::SendStep(IoWindow &window, ErrorSet &sendErrors) {
    size_t sent = 0;
    SysError error;
    if (sockets_.Send(fd_, window.sendPtr, window.SendLength(), &sent, &error)) {
        if (NetTrace(4)) TraceOutput("%s NetTcpTransport send %d bytes\n", Prefix(), static_cast<int>(sent));
        lastRead_ = false;
        window.sendPtr += sent;
        return sent > 0 ? Step::Moved : Step::Retry;
    }
    if (platform::IsSocketRetry(error)) return Step::Retry;
    RaiseNetworkError(sendErrors, "write", "socket", error.code);
    sendErrors.Raise(MsgRpc::TcpSendFailed);
    return Step::Failed;
}

NetTcpTransport::Step NetTcpTransport::ReceiveStep(IoWindow &window, ErrorSet &recvErrors,
                                                   bool recvFailedOnEntry) {
    size_t got = 0;
    SysError error;
    if (sockets_.Receive(fd_, window.recvPtr, window.RecvRoom(), false, &got, &error)) {
        if (got == 0) {
            peerClosed_ = true;
            return Step::Closed;
        }
        if (NetTrace(4)) TraceOutput("%s NetTcpTransport recv %d bytes\n", Prefix(), static_cast<int>(got));
        lastRead_ = recvFailedOnEntry ? PeekOneByte() : true;
        window.recvPtr += got;
        return Step::Moved;
    }
    if (platform::IsSocketRetry(error)) return Step::Retry;
    RaiseNetworkError(recvErrors, "read", "socket", error.code);
    recvErrors.Raise(MsgRpc::TcpReceiveFailed);
    return Step::Failed;
}

bool NetTcpTransport::SendOrReceive(IoWindow &window, ErrorSet &sendErrors, ErrorSet &recvErrors) {
    if (fd_ < 0) return false;
    bool recvFailedOnEntry = recvErrors.Failed();
    // After the peer's end of stream there is nothing more to read; offering the direction
    // would only make every wait return at once.
    bool wantRecv = window.WantsRecv() && !peerClosed_ && (!recvFailedOnEntry || PeekOneByte());
    bool wantSend = window.WantsSend() && !sendErrors.Failed();
    if (!wantRecv && !wantSend) return false;

    const int64_t maxwait = MaxWaitMs();
    const bool autotune = ConfigValue(NetAutotune) != 0;
    Clock::time_point start = Clock::now();
    bool moved = false;

    // Try before waiting: on a busy stream the socket is nearly always ready, and a wait
    // before every transfer would double the system calls. Sends are tried at once (unless
    // autotune wants input taken first); input only while a stream is coming in, since a
    // caller waiting for a reply would mostly find nothing. An attempt that would block
    // leads to the wait below, which offers both directions.
    if (wantSend && !(autotune && wantRecv)) {
        Step s = SendStep(window, sendErrors);
        if (s == Step::Moved) return true;
        if (s == Step::Failed) {
            wantSend = false;
            if (!wantRecv) return false;
        }
    } else if (wantRecv && lastRead_) {
        Step r = ReceiveStep(window, recvErrors, recvFailedOnEntry);
        if (r == Step::Moved) return true;
        if (r == Step::Failed) return false;
        if (r == Step::Closed) {
            wantRecv = false;
            if (!wantSend) return false;
        }
    }

    for (;;) {
        int timeout = -1;
        if ((wantRecv && breakCallback_) || maxwait > 0) {
            timeout = breakCallback_ ? BreakPollInterval(breakCallback_) : 500;
            // Never sleep past the deadline: the time-out fires within a few milliseconds of it.
            if (maxwait > 0) timeout = std::max(1, std::min(timeout, ClampMs(maxwait - MsSince(start))));
        }
        SysError waitError;
        int ready = Select(wantRecv, wantSend, timeout, &waitError);
        if (ready < 0) {
            RaiseSystemError(recvErrors, "select", "socket", waitError);
            return false;
        }
        if (ready == 0 && maxwait > 0 && MsSince(start) >= maxwait) {
            lastRead_ = false;
            // A send that times out fails the send direction: reporting it only with the
            // receive errors would let a caller that checks its send errors see success.
            ErrorSet &errors = wantRecv ? recvErrors : sendErrors;
            errors.Raise(MsgRpc::TcpMaxWait)
                .AddArg(wantRecv ? "receive" : "send")
                .AddArg(static_cast<int32_t>(ConfigValue(NetMaxwait)));
            return false;
        }
        if (wantRecv && breakCallback_ && !breakCallback_->IsAlive()) {
            lastRead_ = false;
            recvErrors.Raise(MsgRpc::TcpReceiveInterrupted);
            return false;
        }
        if (ready == 0) continue;

        bool readable = wantRecv && (ready & platform::WaitReadable);
        bool writable = wantSend && (ready & platform::WaitWritable);
        bool sendAfterReceive = autotune && readable && writable;

        if (writable && !sendAfterReceive) {
            Step s = SendStep(window, sendErrors);
            if (s == Step::Moved) {
                moved = true;
                if (!readable) return true;
            } else if (s == Step::Failed) {
                wantSend = false;
                if (!readable) return moved;
            } else if (!readable) {
                if (moved) return true;
                continue;
            }
        }
        if (readable) {
            Step r = ReceiveStep(window, recvErrors, recvFailedOnEntry);
            if (sendAfterReceive) {
                // The receive error (if any) is already recorded; the send still gets its turn.
                Step s = SendStep(window, sendErrors);
                if (s == Step::Moved) moved = true;
                if (s == Step::Failed) wantSend = false;
            }
            if (r == Step::Moved) return true;
            if (r == Step::Failed) return moved;
            if (r == Step::Closed) {
                wantRecv = false;
                if (moved) return true;
                // Keep sending to a half-closed peer; with nothing to send this is the end.
                if (!wantSend || !window.WantsSend()) return false;
                continue;
            }
            if (moved) return true;
        }
        if (!window.WantsSend()) wantSend = false;
        if (!wantRecv && !wantSend) return moved;
    }
}

void NetTcpTransport::Send(const char *bytes, size_t n, ErrorSet &errors) {
    IoWindow window;
    window.sendPtr = bytes;
    window.sendEnd = bytes + n;
    while (window.WantsSend()) {
        if (!SendOrReceive(window, errors, errors)) break;
    }
    // Bytes that did not go must never look like success.
    if (window.WantsSend() && !errors.Failed()) errors.Raise(MsgRpc::TcpSendFailed);
}

int NetTcpTransport::Receive(char *buffer, size_t n, ErrorSet &errors) {
    if (n > INT_MAX) n = INT_MAX;  // the count must fit the result
    IoWindow window;
    window.recvPtr = buffer;
    window.recvEnd = buffer + n;
    if (SendOrReceive(window, errors, errors)) return static_cast<int>(window.recvPtr - buffer);
    return errors.Failed() ? -1 : 0;
}

bool NetTcpTransport::IsAlive() {
    if (fd_ < 0) return false;
    SysError error;
    int ready = Select(true, false, 0, &error);
    if (ready < 0) return false;
    if (ready & platform::WaitReadable) {
        char c;
        size_t got = 0;
        if (!sockets_.Receive(fd_, &c, 1, true, &got, &error)) return platform::IsSocketRetry(error);
        return got > 0;
    }
    return true;
}

void NetTcpTransport::Close() {
    if (fd_ < 0) return;
    if (NetTrace(1)) {
        std::string local = GetAddress(kAddressWithPort).ToString();
        std::string peer = GetPeerAddress(kAddressWithPort).ToString();
        TraceOutput("%s NetTcpTransport %s closing %s\n", Prefix(), local.c_str(), peer.c_str());
        TraceOutput("%s NetTcpTransport lastRead=%d\n", Prefix(), lastRead_ ? 1 : 0);
    }
    if (lastRead_ && !peerClosed_) {
        // Let the peer close first (its end then holds the TIME_WAIT), but never wait long
        // for a peer that does not.
        Clock::time_point start = Clock::now();
        int bound = CloseWaitMs();
        for (;;) {
            int left = ClampMs(bound - MsSince(start));
            int ready = Select(true, false, left, nullptr);
            if (ready <= 0) break;
            char c;
            size_t got = 0;
            SysError error;
            if (sockets_.Receive(fd_, &c, 1, false, &got, &error) || !platform::IsSocketRetry(error)) break;
            if (left == 0) break;
        }
    }
    sockets_.Close(fd_, nullptr);
    fd_ = -1;
}

TextSpan NetTcpTransport::GetAddress(int flags) {
    platform::SocketAddress a;
    if (fd_ < 0 || !sockets_.LocalAddress(fd_, &a, nullptr))
        localText_.Set("unknown");
    else
        localText_.Set(AddressText(sockets_, a, flags).c_str());
    return localText_;
}

TextSpan NetTcpTransport::GetPeerAddress(int flags) {
    platform::SocketAddress a;
    SysError error;
    if (fd_ < 0 || !sockets_.PeerAddress(fd_, &a, &error)) {
        if (fd_ >= 0 && NetTrace(1))
            TraceOutput("Unable to get peer address: %s\n", ErrorText(error.code).c_str());
        peerText_.Set("unknown");
    } else {
        peerText_.Set(AddressText(sockets_, a, flags).c_str());
    }
    return peerText_;
}

int NetTcpTransport::GetPortNum() {
    platform::SocketAddress a;
    SysError error;
    if (fd_ < 0 || !sockets_.LocalAddress(fd_, &a, &error)) {
        if (fd_ >= 0 && NetTrace(1))
            TraceOutput("Unable to get sockname: %s\n", ErrorText(error.code).c_str());
        return -1;
    }
    return platform::AddressPort(a);
}

bool NetTcpTransport::IsSockIPv6() {
    platform::SocketAddress a;
    SysError error;
    if (fd_ < 0 || !sockets_.LocalAddress(fd_, &a, &error)) {
        if (fd_ >= 0 && NetTrace(1))
            TraceOutput("Unable to get sockname: %s\n", ErrorText(error.code).c_str());
        return false;
    }
    return a.family == platform::AddressFamily::IPv6;
}

int NetTcpTransport::GetSendBuffering() {
    int size = 0;
    if (fd_ < 0 || !sockets_.GetOption(fd_, platform::SocketOption::SendBuffer, &size, nullptr)) size = 4096;
    int lowWater = 0;
    if (fd_ >= 0 && sockets_.GetOption(fd_, platform::SocketOption::SendLowWater, &lowWater, nullptr))
        size -= lowWater;
    return size;
}

int NetTcpTransport::GetRecvBuffering() {
    int size = 0;
    if (fd_ < 0 || !sockets_.GetOption(fd_, platform::SocketOption::ReceiveBuffer, &size, nullptr))
        size = 4096;
    return size;
}

bool NetTcpTransport::ShouldAwaitReplies() { return ConfigValue(NetAutotune) == 0; }

void NetTcpTransport::CheckPeerProtocol(ErrorSet &errors) {
    if (!accepted_ || fd_ < 0) return;
    // A TLS client speaks first: its handshake record starts 22 (handshake), 3 (major
    // version). Wait for its first bytes a bounded time only; a silent plain client passes.
    unsigned char head[3] = {0, 0, 0};
    size_t got = 0;
    if (Select(true, false, CloseWaitMs(), nullptr) > 0)
        sockets_.Receive(fd_, head, sizeof head, true, &got, nullptr);
    if (got == sizeof head && head[0] == 22 && head[1] == 3 && head[2] == 1) {
        RaiseNetworkError(errors, "accept", "socket", platform::ProtocolError().code);
        errors.Raise(MsgRpc::ServerNotUsingSsl);
        sockets_.Close(fd_, nullptr);
        fd_ = -1;
    }
}

int NetTcpTransport::Peek(int fd, char *buffer, int n) {
    if (fd < 0 || n <= 0) return -1;
    // A blocking peek, bounded: wait for the first byte at most "ssl.client.timeout".
    int64_t bound = static_cast<int64_t>(ConfigValue(SslClientTimeout)) * 1000;
    int ready = 0;
    SysError error;
    size_t got = 0;
    bool ok = sockets_.Wait(fd, true, false, ClampMs(bound), &ready, &error);
    if (ok && ready == 0) error = platform::SysError{0};  // time-out: nothing arrived
    if (!ok || ready == 0 || !sockets_.Receive(fd, buffer, static_cast<size_t>(n), true, &got, &error)) {
        if (ConfigValue(DebugSsl) >= 1) TraceOutput("%s Peek error is: %d\n", Prefix(), error.code);
        return -1;
    }
    return static_cast<int>(got);
}

}  // namespace clientlib
