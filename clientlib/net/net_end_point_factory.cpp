/*
 * Parses the port string once into a NetPortAddress, and its PortType alone picks a TCP, TLS or
 * command-pipe endpoint, built from the parsed address or its command text.
 */
#include "clientlib/net/net_end_point_factory.h"

#include "clientlib/net/net_port_address.h"
#include "clientlib/net/net_ssl_end_point.h"
#include "clientlib/net/net_stdio_end_point.h"
#include "clientlib/net/net_tcp_end_point.h"

namespace clientlib {

std::unique_ptr<NetEndPointBase> CreateEndPoint(const TextSpan &portString, ErrorSet &errors,
                                                platform::Sockets &sockets, const std::string &sslDir) {
    NetPortAddress address(portString);
    PortType type = address.Type();
    if (IsTcpType(type)) return std::make_unique<NetTcpEndPoint>(address, sockets);
    if (IsSslType(type)) return std::make_unique<NetSslEndpoint>(address, sslDir, sockets);
    // "rsh:" and "jsh:": the host is the command line, everything after the prefix.
    (void)errors;
    // Only Rsh and Jsh get here, because IsTcpType accepts every type that is neither SSL nor a
    // command.
    return std::make_unique<NetStdioEndPoint>(
        address.Host(), type == PortType::Jsh ? NetStdioEndPoint::Prefix::Jsh : NetStdioEndPoint::Prefix::Rsh);
}

}  // namespace clientlib
