/*
 * Formats a socket address for display. It may ask the name service for a host name; otherwise, or
 * when the lookup fails, it uses the system's numeric text with IPv6 in brackets, and it appends
 * the port on request.
 */
#include "clientlib/net/net_address_text.h"

#include "clientlib/net/net_transport_base.h"

namespace clientlib {

using platform::AddressFamily;

std::string AddressText(platform::Sockets &sockets, const platform::SocketAddress &address, int flags) {
    if (address.family != AddressFamily::IPv4 && address.family != AddressFamily::IPv6) return "unknown";
    std::string text;
    bool named = false;
    if ((flags & kAddressResolveName) && !platform::AddressIsUnspecified(address)) {
        // For IPv6 a name is required, so a lookup that finds none fails and falls through to the
        // bracketed numeric text.
        int nameFlags = address.family == AddressFamily::IPv6 ? platform::NameInfoNameRequired : 0;
        named = sockets.HostName(address, nameFlags, &text, nullptr);
    }
    if (!named) {
        std::string numeric;
        if (!platform::NumericAddressText(address, &numeric)) return "unknown";
        text = address.family == AddressFamily::IPv6 ? "[" + numeric + "]" : numeric;
    }
    if (flags & kAddressWithPort) text += ":" + std::to_string(platform::AddressPort(address));
    return text;
}

}  // namespace clientlib
