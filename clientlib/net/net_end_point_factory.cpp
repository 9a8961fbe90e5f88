#include "clientlib/net/net_end_point_factory.h"

#include "clientlib/net/net_port_address.h"
#include "clientlib/net/net_tcp_end_point.h"
#include "clientlib/support/catalogue/messages.h"

namespace clientlib {

std::unique_ptr<NetEndPointBase> CreateEndPoint(const TextSpan &portString, ErrorSet &errors,
                                                platform::Sockets &sockets) {
    NetPortAddress address(portString);
    PortType type = address.Type();
    if (IsTcpType(type)) return std::make_unique<NetTcpEndPoint>(address, sockets);
    // The TLS endpoint ("ssl" family) and the command-pipe endpoint ("rsh", "jsh") are not
    // part of this library yet; they are created here once they are. Until then the caller
    // gets a failure it can report instead of an endpoint that would speak the wrong
    // protocol.
    if (IsSslType(type)) {
        errors.Raise(MsgRpc::SslNotCompiled);
    } else {
        errors.Raise(MsgRpc::OperationFailed).AddArg(PortTypePrefix(type));
    }
    return nullptr;
}

}  // namespace clientlib
