// NetTransportBase: one connection, whatever carries it (TCP, TLS, a command's pipes, or a
// NetBuffer wrapped around one of those). All waiting for the network happens inside
// SendOrReceive, which offers both directions at once so that a full send direction never
// blocks incoming data, nor the reverse.
//
// Failures are added to the ErrorSet arguments, never thrown; a set of severity warning or
// above counts as failed, and an operation whose set has already failed does nothing in that
// direction.
#pragma once

#include <cstddef>

#include "clientlib/net/break_callback.h"
#include "clientlib/net/io_window.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/text_buffer.h"
#include "clientlib/support/text_span.h"

namespace clientlib {

// Flags of GetAddress and GetPeerAddress.
enum AddressFlags : int {
    kAddressResolveName = 1,  // look the host name up instead of the numeric form
    kAddressWithPort = 2,     // append ":" and the port
};

class NetTransportBase {
public:
    virtual ~NetTransportBase() = default;
    NetTransportBase() = default;
    NetTransportBase(const NetTransportBase &) = delete;
    NetTransportBase &operator=(const NetTransportBase &) = delete;

    // Still usable: no error and not closed by the peer.
    virtual bool IsAlive() = 0;
    // On an accepted connection: refuse a peer that speaks the other protocol (plain
    // against TLS).
    virtual void CheckPeerProtocol(ErrorSet &errors) { (void)errors; }
    // Protocol handshake after connecting or accepting (TLS only).
    virtual void DoHandshake(ErrorSet &errors) { (void)errors; }
    virtual bool IsSocket() { return true; }
    // Address texts ("unknown" when they cannot be had); the span stays valid until the next
    // call of the same query or the transport's end.
    virtual TextSpan GetAddress(int flags) = 0;
    virtual TextSpan GetPeerAddress(int flags) = 0;
    // Local port, -1 when it cannot be determined.
    virtual int GetPortNum() { return -1; }
    virtual bool IsSockIPv6() { return false; }
    // This end accepted the connection.
    virtual bool IsAccepted() = 0;
    // Sends all n bytes or fails.
    virtual void Send(const char *bytes, size_t n, ErrorSet &errors) = 0;
    // Bytes received; 0 at end of stream. On failure the reason is in errors and the result
    // is 0 or, for the socket transports, -1.
    virtual int Receive(char *buffer, size_t n, ErrorSet &errors) = 0;
    virtual void Close() = 0;
    // Installs the object that may interrupt a wait (none: wait as configured); not owned.
    virtual void SetBreak(BreakCallback *callback) = 0;
    // Usable size of the system's send buffer / size of its receive buffer.
    virtual int GetSendBuffering() = 0;
    virtual int GetRecvBuffering() = 0;
    // Empty for plain transports.
    virtual void GetEncryptionType(TextBuffer &out) { out.Clear(); }
    virtual void GetPeerFingerprint(TextBuffer &out) { out.Clear(); }
    // One step: waits until at least one direction can progress, moves bytes, advances the
    // window; true when anything moved.
    virtual bool SendOrReceive(IoWindow &window, ErrorSet &sendErrors, ErrorSet &recvErrors) = 0;
    // Whether the RPC channel must block for the peer's replies when it is over its high
    // mark.
    virtual bool ShouldAwaitReplies() = 0;
    // The socket handle, -1 when there is none.
    virtual int GetFd() { return -1; }
    // Looks at incoming bytes without consuming them; -1 when the transport cannot.
    virtual int Peek(int fd, char *buffer, int n) {
        (void)fd, (void)buffer, (void)n;
        return -1;
    }
};

}  // namespace clientlib
