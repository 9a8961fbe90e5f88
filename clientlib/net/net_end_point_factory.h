// CreateEndPoint: the endpoint a port string names, chosen by its PortType.
#pragma once

#include <memory>
#include <string>

#include "clientlib/net/net_end_point_base.h"
#include "clientlib/platform/socket.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/text_span.h"

namespace clientlib {

// Parses portString and creates its endpoint: a NetTcpEndPoint for no prefix and the "tcp"
// family, a NetSslEndpoint for the "ssl" family (sslDir: the VZSSLDIR setting, where a
// listening TLS endpoint finds its key pair), a NetStdioEndPoint for "rsh" and "jsh".
// Parsing itself cannot fail: a bad port string shows when the endpoint is used.
std::unique_ptr<NetEndPointBase> CreateEndPoint(const TextSpan &portString, ErrorSet &errors,
                                                platform::Sockets &sockets = platform::SystemSockets(),
                                                const std::string &sslDir = std::string());

}  // namespace clientlib
