// NetSslTransport: a NetTcpTransport whose bytes go through TLS. The socket, its waits,
// addresses and closing are the TCP transport's; the TLS connection is a NetSslSession over
// the same socket. The handshake runs when the connection asks for it (DoHandshake) or on
// the first SendOrReceive.
//
// The connecting side identifies the server by the fingerprint of its public key
// (GetPeerFingerprint), which the caller compares with its trust file; no certificate chain
// is checked. On the connecting side a failed handshake is final: later sends fail with the
// stored reason.
//
// On an accepted connection CheckPeerProtocol looks at the client's first bytes (waiting a
// bounded time); a client that does not speak TLS gets the plain-text error
// "Failed client connect, server using SSL..." through the next SendOrReceive, which then
// closes the connection.
#pragma once

#include <memory>

#include "clientlib/net/net_ssl_credentials.h"
#include "clientlib/net/net_ssl_session.h"
#include "clientlib/net/net_tcp_transport.h"

namespace clientlib {

class NetSslTransport : public NetTcpTransport {
public:
    // Takes ownership of socket. The accepting side gets the endpoint's credentials; context
    // null means the process's context of the side.
    NetSslTransport(int socket, bool accepted, const NetPortAddress &address,
                    std::shared_ptr<const NetSslCredentials> serverCredentials,
                    platform::Sockets &sockets = platform::SystemSockets(), SSL_CTX *context = nullptr);
    ~NetSslTransport() override;

    void CheckPeerProtocol(ErrorSet &errors) override;
    void DoHandshake(ErrorSet &errors) override;
    void Close() override;
    void GetEncryptionType(TextBuffer &out) override { out.Set("encrypted"); }
    void GetPeerFingerprint(TextBuffer &out) override;
    bool SendOrReceive(IoWindow &window, ErrorSet &sendErrors, ErrorSet &recvErrors) override;

    // The negotiated protocol ("TLSv1.3"), empty before the handshake.
    std::string ProtocolName() const { return session_.ProtocolName(); }
    bool InPlainReplyMode() const { return plainReplyMode_; }

private:
    NetSslSession session_;
    // Accepting side: the client speaks plain TCP; one plain reply goes out, then the
    // connection closes.
    bool plainReplyMode_ = false;
};

}  // namespace clientlib
