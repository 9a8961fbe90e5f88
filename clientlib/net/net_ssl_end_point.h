// NetSslEndpoint: what an "ssl" port string names. It resolves, connects, listens and
// accepts exactly like the TCP endpoint; its transports speak TLS. A listening endpoint
// reads its key pair from the credentials directory (the VZSSLDIR setting, handed in by
// whoever creates the endpoint) and shares it with every connection it accepts.
#pragma once

#include <memory>
#include <string>

#include "clientlib/net/net_ssl_credentials.h"
#include "clientlib/net/net_tcp_end_point.h"

namespace clientlib {

class NetSslEndpoint : public NetTcpEndPoint {
public:
    NetSslEndpoint(const NetPortAddress &address, std::string sslDir,
                   platform::Sockets &sockets = platform::SystemSockets(),
                   platform::FileSystem &fileSystem = platform::SystemFileSystem());
    ~NetSslEndpoint() override;

    // Reads the credentials, then listens as TCP does.
    void Listen(ErrorSet &errors) override;
    // Not offered for TLS ports.
    void ListenCheck(ErrorSet &errors) override;
    // A TLS transport; the handshake runs later (DoHandshake or the first transfer).
    std::unique_ptr<NetTransportBase> Connect(ErrorSet &errors) override;
    std::unique_ptr<NetTransportBase> Accept(ErrorSet &errors) override;
    // The listening side's certificate: its end of validity and its key's fingerprint
    // (empty before Listen).
    void GetExpiration(TextBuffer &out) override;
    void GetFingerprint(TextBuffer &out) override;

protected:
    std::unique_ptr<NetTransportBase> MakeTransport(int socket, bool accepted, ErrorSet &errors) override;

private:
    std::string sslDir_;
    platform::FileSystem &fileSystem_;
    std::shared_ptr<NetSslCredentials> credentials_;  // made by Listen
};

}  // namespace clientlib
