// NetStdioTransport: a connection over two pipe ends instead of a socket. On the connecting
// side they are our ends of a child's standard input and output (NetStdioEndPoint::Connect),
// and the transport owns that child; on the accepting side they are this process's own
// descriptors 0 and 1.
//
// Both ends are switched to non-blocking mode and SendOrReceive waits for both directions in
// one poll, so that a peer writing back while we still write can never deadlock us with full
// pipes. A write never raises the broken-pipe signal: a peer that stopped reading gives
// "TCP send failed.". End of data from the peer makes Receive return 0 from then on.
//
// Close (and the destructor) closes our ends, so that the child sees the end of its input,
// gives the child 2 seconds to end, then asks it to end, then ends it, and always waits for
// it: no child is left behind unreaped. A standard slot (0-2) is never left free: it is
// pointed at the null device instead, after its old blocking mode has been put back.
#pragma once

#include <cstdint>

#include "clientlib/net/net_transport_base.h"
#include "clientlib/platform/child_process.h"

namespace clientlib {

class NetStdioTransport : public NetTransportBase {
public:
    // Takes ownership of readFd and writeFd (they may be the same descriptor) and of child
    // (none when child.id is 0; its pipe-end fields are not used).
    NetStdioTransport(int readFd, int writeFd, bool accepted, platform::ChildProcess child = {});
    ~NetStdioTransport() override;

    // How long Close waits for the child after closing our ends, and again after asking it
    // to end.
    static constexpr int kChildExitWaitMs = 2000;

    bool IsAlive() override;
    bool IsSocket() override { return false; }
    TextSpan GetAddress(int flags) override;
    TextSpan GetPeerAddress(int flags) override;
    bool IsAccepted() override { return accepted_; }
    void Send(const char *bytes, size_t n, ErrorSet &errors) override;
    int Receive(char *buffer, size_t n, ErrorSet &errors) override;
    void Close() override;
    void SetBreak(BreakCallback *callback) override { break_ = callback; }
    int GetSendBuffering() override { return 2048; }
    int GetRecvBuffering() override { return 2048; }
    bool SendOrReceive(IoWindow &window, ErrorSet &sendErrors, ErrorSet &recvErrors) override;
    bool ShouldAwaitReplies() override { return true; }

private:
    void ReleaseEnd(int &fd, bool wasNonBlocking);
    void EndChild();

    int readFd_;
    int writeFd_;
    bool readWasNonBlocking_ = false;
    bool writeWasNonBlocking_ = false;
    bool accepted_;
    bool readEnded_ = false;  // the peer's end of data has been read
    platform::ChildProcess child_;
    BreakCallback *break_ = nullptr;
};

}  // namespace clientlib
