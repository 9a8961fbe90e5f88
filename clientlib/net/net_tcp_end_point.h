// NetTcpEndPoint: what a plain TCP port string names. It resolves the address with the
// resolver flags and families of its PortType, opens a socket with the library's options
// and connects it, or binds and listens and then accepts connections one at a time. Every
// connected socket becomes a NetTcpTransport holding a copy of the parsed address.
//
// The TLS endpoint derives from this class: it opens, listens and accepts exactly like it
// and only makes a different transport (MakeTransport).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "clientlib/net/net_end_point_base.h"
#include "clientlib/net/net_port_address.h"
#include "clientlib/platform/socket.h"

namespace clientlib {

class NetTcpEndPoint : public NetEndPointBase {
public:
    explicit NetTcpEndPoint(const NetPortAddress &address,
                            platform::Sockets &sockets = platform::SystemSockets());
    ~NetTcpEndPoint() override;

    TextSpan GetAddress(int flags) override;
    TextSpan GetHost() override { return address_.Host(); }
    TextSpan GetPrintableHost() override;
    bool IsListening() override { return isListening_; }
    void Listen(ErrorSet &errors) override;
    // Checks that the address could be bound here (a local address), then lets it go.
    void ListenCheck(ErrorSet &errors) override;
    void Unlisten() override;
    std::unique_ptr<NetTransportBase> Connect(ErrorSet &errors) override;
    // Waits for the next connection without a limit, or, with a BreakCallback, in rounds of
    // 500 ms asking the callback before each.
    std::unique_ptr<NetTransportBase> Accept(ErrorSet &errors) override;
    int GetFd() override { return listenFd_; }
    void SetBreak(BreakCallback *callback) override { breakCallback_ = callback; }

    const NetPortAddress &PortAddress() const { return address_; }

protected:
    // The transport for a connected socket (ownership passes). The TLS endpoint overrides it.
    virtual std::unique_ptr<NetTransportBase> MakeTransport(int socket, bool accepted, ErrorSet &errors);
    // Resolves, creates and binds or connects; the socket or -1 with the reason in errors.
    int OpenSocket(ResolveMode mode, ErrorSet &errors);
    bool ResolveAddress(ResolveMode mode, const std::string &host, const std::string &port,
                        std::vector<platform::SocketAddress> *resolved, ErrorSet &errors);
    int CreateSocket(ResolveMode mode, const std::vector<platform::SocketAddress> &resolved,
                     FamilyChoice choice, ErrorSet &errors);
    // The accept step: waits as Accept describes and takes one connection; the socket or -1
    // with the reason in errors.
    int AcceptSocket(ErrorSet &errors);
    // "-> " once listening, "<- " otherwise: the prefix of every trace line.
    const char *Prefix() const { return isListening_ ? "-> " : "<- "; }
    bool NetTrace(int level) const;
    void CloseListenSocket();

    platform::Sockets &sockets_;
    NetPortAddress address_;
    int listenFd_ = -1;
    bool isListening_ = false;
    BreakCallback *breakCallback_ = nullptr;
    TextBuffer addressText_;
    TextBuffer printableHost_;
};

}  // namespace clientlib
