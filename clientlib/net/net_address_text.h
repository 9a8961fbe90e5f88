// The text of a socket address as trace lines, messages and the address queries of the
// endpoints and transports show it: "10.1.2.3:1666", "[::1]:1666" or a host name.
#pragma once

#include <string>

#include "clientlib/platform/socket.h"

namespace clientlib {

// flags: kAddressResolveName (1) looks the name up (IPv6 only when it has one, so a
// numeric IPv6 answer never appears unbracketed); kAddressWithPort (2) appends ":" and the
// port. The wildcard address is never looked up. Families other than IPv4 and IPv6, and
// addresses the system cannot convert, give "unknown".
std::string AddressText(platform::Sockets &sockets, const platform::SocketAddress &address, int flags);

}  // namespace clientlib
