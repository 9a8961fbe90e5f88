// NetSslSession: the TLS side of one connection: the OpenSSL connection object over the
// socket BIO, the handshake with its time limit, the non-blocking read/write loop with its
// four wait flags, and the close notification. NetSslTransport owns one and keeps the
// socket, the addresses and the closing of the socket itself.
//
// Time limits: the handshake ends after "ssl.client.timeout" seconds (or "net.maxwait" when
// that is set and smaller), counted on the clock over every round whatever the socket says,
// on both sides. The read/write loop waits as the TCP transport does ("net.maxwait", the
// break callback); it only polls without waiting when the next step reads bytes OpenSSL
// already holds, so it never spins.
//
// On the connecting side a failed handshake is final: every later transfer fails with the
// stored reason instead of handshaking again with whoever answers now.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "clientlib/net/break_callback.h"
#include "clientlib/net/io_window.h"
#include "clientlib/net/net_ssl_credentials.h"
#include "clientlib/net/net_ssl_socket_bio.h"
#include "clientlib/platform/socket.h"
#include "clientlib/support/error_set.h"

namespace clientlib {

struct NetSslSessionSetup {
    platform::Sockets *sockets = nullptr;
    int socket = -1;
    bool accepted = false;
    // The port string, for the messages of a failed handshake.
    std::string portSpec;
    // The accepting side's key pair (shared with the endpoint that accepted).
    std::shared_ptr<const NetSslCredentials> serverCredentials;
    // The context to use; null: the process's context of the side (tests give their own).
    SSL_CTX *context = nullptr;
};

class NetSslSession {
public:
    explicit NetSslSession(NetSslSessionSetup setup);
    ~NetSslSession();
    NetSslSession(const NetSslSession &) = delete;
    NetSslSession &operator=(const NetSslSession &) = delete;

    // Makes the connection object and runs the handshake; true when the connection is
    // ready (at once when it already is). On failure the object is gone again and
    // *awaitPeer tells whether Close should wait for the peer to close first.
    bool Handshake(ErrorSet &errors, bool *awaitPeer);
    bool HasConnection() const { return ssl_ != nullptr; }
    // Connecting side after a failed handshake: the reason every later transfer reports.
    bool FailedForGood() const { return failedForGood_; }
    const ErrorSet &FinalFailure() const { return finalFailure_; }

    // One step of SendOrReceive on a ready connection: waits until a direction can
    // progress, moves bytes, advances the window; true when anything moved. *lastRead is set
    // to 1 after a receive and 0 after a send or a time-out; *closeNow asks the caller to
    // close the transport (peer gone, failure).
    bool Transfer(IoWindow &window, ErrorSet &sendErrors, ErrorSet &recvErrors, BreakCallback *callback,
                  int32_t *lastRead, bool *closeNow);

    // Ends the TLS connection: sends the close notification when the connection is in good
    // standing (waiting at most timeoutMs for the socket), then frees the object.
    void Shutdown(int64_t timeoutMs);
    // The peer sent its close notification.
    bool PeerClosed() const;

    // Connecting side: the server's certificate fingerprint after the handshake.
    NetSslCredentials &PeerCredentials() { return peerCredentials_; }
    const char *Prefix() const { return setup_.accepted ? "-> " : "<- "; }
    // The negotiated protocol's name ("TLSv1.3"), empty without a connection.
    std::string ProtocolName() const;

private:
    bool HandshakeLoop(ErrorSet &errors);
    void AddHandshakeFailure(ErrorSet &errors, const std::string &errorText);
    void Free();
    // A failed SSL_read or SSL_write: the entries of the failure, the connection marked
    // broken, *closeNow set. The peer's close notification on the read side is no failure.
    void FailRead(int error, int count, ErrorSet &recvErrors, bool *closeNow);
    void FailWrite(int error, ErrorSet &sendErrors, bool *closeNow);

    NetSslSessionSetup setup_;
    SslSocketState socketState_;
    SSL *ssl_ = nullptr;
    // A fatal error happened on the connection: no close notification may follow.
    bool broken_ = false;
    bool failedForGood_ = false;
    ErrorSet finalFailure_;
    NetSslCredentials peerCredentials_;
    // The four wait flags of the read/write loop.
    bool readWaitOnRead_ = false;
    bool readWaitOnWrite_ = false;
    bool writeWaitOnRead_ = false;
    bool writeWaitOnWrite_ = false;
};

// The handshake's time limit in milliseconds from "ssl.client.timeout" and "net.maxwait"
// (0: none).
int64_t SslHandshakeTimeoutMs();

}  // namespace clientlib
