#include "clientlib/net/net_end_point_factory.h"

#include "clientlib/net/net_port_address.h"
#include "clientlib/net/net_ssl_end_point.h"
#include "clientlib/net/net_tcp_end_point.h"
#include "clientlib/support/catalogue/messages.h"

namespace clientlib {

std::unique_ptr<NetEndPointBase> CreateEndPoint(const TextSpan &portString, ErrorSet &errors,
                                                platform::Sockets &sockets, const std::string &sslDir) {
    NetPortAddress address(portString);
    PortType type = address.Type();
    if (IsTcpType(type)) return std::make_unique<NetTcpEndPoint>(address, sockets);
    if (IsSslType(type)) return std::make_unique<NetSslEndpoint>(address, sslDir, sockets);
    // The command-pipe endpoint ("rsh", "jsh") is not part of this library yet; it is
    // created here once it is. Until then the caller gets a failure it can report instead of
    // an endpoint that would speak the wrong protocol.
    errors.Raise(MsgRpc::OperationFailed).AddArg(PortTypePrefix(type));
    return nullptr;
}

}  // namespace clientlib
