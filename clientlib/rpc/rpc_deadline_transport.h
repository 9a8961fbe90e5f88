// RpcDeadlineTransport: a pass-through layer between a channel's NetBuffer and the real
// transport, so that the channel can push out buffered output within a time limit when the
// process is interrupted. Normally every call is forwarded unchanged. While a deadline is
// set, SendOrReceive only sends, and only after the socket has become writable before the
// deadline: it never waits past the deadline, and with no socket to wait on (a command's
// pipes) it sends nothing. A step that cannot move anything returns false, which ends the
// NetBuffer's flush.
//
// Not synchronised: the channel sets and clears the deadline under the same lock that its
// own thread holds while it uses the transport.
#pragma once

#include <chrono>
#include <memory>

#include "clientlib/net/net_transport_base.h"
#include "clientlib/platform/socket.h"

namespace clientlib {

class RpcDeadlineTransport : public NetTransportBase {
public:
    using Clock = std::chrono::steady_clock;

    explicit RpcDeadlineTransport(std::unique_ptr<NetTransportBase> inner,
                                  platform::Sockets &sockets = platform::SystemSockets())
        : inner_(std::move(inner)), sockets_(sockets) {}

    void SetDeadline(Clock::time_point deadline) {
        deadline_ = deadline;
        hasDeadline_ = true;
    }
    void ClearDeadline() { hasDeadline_ = false; }

    bool IsAlive() override { return inner_->IsAlive(); }
    void CheckPeerProtocol(ErrorSet &errors) override { inner_->CheckPeerProtocol(errors); }
    void DoHandshake(ErrorSet &errors) override { inner_->DoHandshake(errors); }
    bool IsSocket() override { return inner_->IsSocket(); }
    TextSpan GetAddress(int flags) override { return inner_->GetAddress(flags); }
    TextSpan GetPeerAddress(int flags) override { return inner_->GetPeerAddress(flags); }
    int GetPortNum() override { return inner_->GetPortNum(); }
    bool IsSockIPv6() override { return inner_->IsSockIPv6(); }
    bool IsAccepted() override { return inner_->IsAccepted(); }
    void Send(const char *bytes, size_t n, ErrorSet &errors) override { inner_->Send(bytes, n, errors); }
    int Receive(char *buffer, size_t n, ErrorSet &errors) override {
        return inner_->Receive(buffer, n, errors);
    }
    void Close() override { inner_->Close(); }
    void SetBreak(BreakCallback *callback) override { inner_->SetBreak(callback); }
    int GetSendBuffering() override { return inner_->GetSendBuffering(); }
    int GetRecvBuffering() override { return inner_->GetRecvBuffering(); }
    void GetEncryptionType(TextBuffer &out) override { inner_->GetEncryptionType(out); }
    void GetPeerFingerprint(TextBuffer &out) override { inner_->GetPeerFingerprint(out); }
    bool SendOrReceive(IoWindow &window, ErrorSet &sendErrors, ErrorSet &recvErrors) override;
    bool ShouldAwaitReplies() override { return inner_->ShouldAwaitReplies(); }
    int GetFd() override { return inner_->GetFd(); }
    int Peek(int fd, char *buffer, int n) override { return inner_->Peek(fd, buffer, n); }

    NetTransportBase *Inner() { return inner_.get(); }

private:
    std::unique_ptr<NetTransportBase> inner_;
    platform::Sockets &sockets_;
    Clock::time_point deadline_{};
    bool hasDeadline_ = false;
};

}  // namespace clientlib
