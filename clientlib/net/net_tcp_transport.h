// NetTcpTransport: one connected TCP socket as a NetTransportBase. The socket is
// non-blocking; every wait is one Wait over both wanted directions, so a full send
// direction never blocks incoming data. The TLS transport derives from this class and
// moves its bytes through OpenSSL over the same socket, waits and address queries.
//
// Waits: without a BreakCallback and with "net.maxwait" 0 a wait has no limit. With
// "net.maxwait" n, a step in which nothing moves for n seconds fails with "TCP %operation%
// exceeded maximum configured duration of %seconds% seconds.". With a BreakCallback, a wait
// for input asks the callback between rounds of its PollInterval.
//
// After the peer's end of stream the receive direction is no longer offered, so sending
// goes on (to a half-closed peer) or fails with the send error; it is never dropped
// silently. Close waits for the peer's own close after a last read, at most 2 s or
// "net.maxwait" when that is smaller, then closes regardless.
#pragma once

#include <cstdint>
#include <string>

#include "clientlib/net/net_port_address.h"
#include "clientlib/net/net_transport_base.h"
#include "clientlib/platform/socket.h"

namespace clientlib {

class NetTcpTransport : public NetTransportBase {
public:
    // Takes ownership of socket. accepted: this end accepted the connection. Makes the
    // socket non-blocking and sets its keepalives.
    NetTcpTransport(int socket, bool accepted, const NetPortAddress &address,
                    platform::Sockets &sockets = platform::SystemSockets());
    // Runs this class's Close. A derived transport that must do more on closing (a TLS
    // shutdown) calls its own Close from its own destructor.
    ~NetTcpTransport() override;

    bool IsAlive() override;
    void CheckPeerProtocol(ErrorSet &errors) override;
    bool IsSocket() override { return true; }
    TextSpan GetAddress(int flags) override;
    TextSpan GetPeerAddress(int flags) override;
    int GetPortNum() override;
    bool IsSockIPv6() override;
    bool IsAccepted() override { return accepted_; }
    void Send(const char *bytes, size_t n, ErrorSet &errors) override;
    // Bytes received; 0 when nothing arrived (end of stream) and errors has not failed; -1
    // when it has.
    int Receive(char *buffer, size_t n, ErrorSet &errors) override;
    void Close() override;
    void SetBreak(BreakCallback *callback) override { breakCallback_ = callback; }
    int GetSendBuffering() override;
    int GetRecvBuffering() override;
    bool SendOrReceive(IoWindow &window, ErrorSet &sendErrors, ErrorSet &recvErrors) override;
    bool ShouldAwaitReplies() override;
    int GetFd() override { return fd_; }
    // Looks at up to n incoming bytes of fd without consuming them, waiting for the first
    // at most "ssl.client.timeout" seconds; -1 on failure or time-out.
    int Peek(int fd, char *buffer, int n) override;

    const NetPortAddress &PortAddress() const { return address_; }
    // True once the peer's end of stream has been read.
    bool PeerClosed() const { return peerClosed_; }

    // The bound of the waits in Close: 2 s, or "net.maxwait" when that is set and smaller.
    static int CloseWaitMs();
    // "net.maxwait" in milliseconds, 0 when unset; 64-bit, so no setting can wrap it.
    static int64_t MaxWaitMs();

protected:
    // Wait readiness of fd_: WaitReady bits, 0 on time-out, -1 on failure (error set).
    int Select(bool wantRead, bool wantWrite, int timeoutMs, platform::SysError *error);
    // "-> " when this end accepted, "<- " when it connected: the prefix of every trace line.
    const char *Prefix() const { return accepted_ ? "-> " : "<- "; }
    bool NetTrace(int level) const;

    platform::Sockets &sockets_;
    int fd_;
    bool accepted_;
    BreakCallback *breakCallback_ = nullptr;
    // The last successful transfer was a receive: Close then lets the peer close first.
    bool lastRead_ = false;
    bool peerClosed_ = false;
    NetPortAddress address_;
    TextBuffer localText_;
    TextBuffer peerText_;

private:
    enum class Step { Moved, Retry, Closed, Failed };
    Step SendStep(IoWindow &window, ErrorSet &sendErrors);
    Step ReceiveStep(IoWindow &window, ErrorSet &recvErrors, bool recvFailedOnEntry);
    void SetUpKeepAlive();
    bool PeekOneByte();
};

}  // namespace clientlib
