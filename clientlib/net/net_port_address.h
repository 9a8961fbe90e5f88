// NetPortAddress: a port string ("1666", "server:1666", "ssl:server:1666",
// "tcp6:[fe80::1%eth0]:1666", "rsh:command line") taken apart into its prefix, host and port,
// with the PortType that says which endpoint serves it and which address families it uses.
// Everything here is pure text handling: no resolver, no sockets.
//
// Parsing never fails: a string that is not a well-formed address still yields a host and a
// port, and the resolver or the port checks refuse it later. A copy is kept by every
// transport an endpoint creates.
#pragma once

#include <cstdint>

#include "clientlib/platform/socket.h"
#include "clientlib/support/text_buffer.h"
#include "clientlib/support/text_span.h"

namespace clientlib {

// The kind of endpoint a port string names, by its prefix.
enum class PortType {
    None,  // no prefix: plain TCP
    Tcp,
    Tcp4,
    Tcp6,
    Tcp46,
    Tcp64,
    Ssl,
    Ssl4,
    Ssl6,
    Ssl46,
    Ssl64,
    Rsh,  // run the rest of the string as a command and talk over its pipes
    Jsh,
};

// The family tried when creating a socket, chosen from the resolved addresses.
enum class FamilyChoice {
    None,       // no (further) attempt
    IPv4,       // the first IPv4 address
    IPv6,       // the first IPv6 address
    Any,        // the resolver's first address, whatever its family
    OtherThan,  // the first address whose family differs from the resolver's first
};

// What the endpoint asks of the resolver.
enum class ResolveMode { Listen, BindCheck, Connect };

// The address-family behaviour of a PortType.
struct PortFamilies {
    platform::AddressFamily resolver;  // the family asked of the resolver
    FamilyChoice first;
    FamilyChoice fallback;
    int listenV6Only;  // IPV6_V6ONLY for a listening IPv6 socket; -1: not set
};

// The prefix text of a type ("" for None).
const char *PortTypePrefix(PortType type);
bool IsSslType(PortType type);
bool IsStdioType(PortType type);  // "rsh", "jsh"
bool IsTcpType(PortType type);    // None and the "tcp" family
// The types whose resolver may answer IPv6: "tcp6", "tcp46", "tcp64" and their "ssl" forms.
bool MayUseIPv6(PortType type);
// The family table; rfc3484 is the configurable "net.rfc3484".
PortFamilies FamiliesOf(PortType type, bool rfc3484);
// The resolver flags (ResolveFlags values) for a type and use.
int ResolverFlagsFor(PortType type, ResolveMode mode, bool rfc3484);

class NetPortAddress {
public:
    NetPortAddress() = default;
    explicit NetPortAddress(const TextSpan &spec) { Set(spec); }

    // Parses spec; everything from an earlier Set is replaced.
    void Set(const TextSpan &spec);

    const TextBuffer &Spec() const { return spec_; }
    // The recognised prefix of the final type ("tcp6" after an upgrade), empty for None.
    const TextBuffer &TransportName() const { return transportName_; }
    // Without brackets; an IPv6 zone ("%eth0") stays part of it.
    const TextBuffer &Host() const { return host_; }
    const TextBuffer &Port() const { return port_; }
    // Everything after the prefix (for a bracketed host, from the "[").
    const TextBuffer &Address() const { return address_; }
    // From the last "%" of an IPv6 literal host to its end, "%" included; else empty.
    const TextBuffer &Zone() const { return zone_; }
    bool HasHost() const { return hasHost_; }
    PortType Type() const { return type_; }

    // True when Listen and Connect may go ahead: a command type, a host was split off, or
    // a port is given.
    bool HasPortOrHost() const;

    // Literal address tests. IsIPv6Literal accepts an optional "[" ... "]" and a zone.
    static bool IsIPv4Literal(const TextSpan &text);
    static bool IsIPv6Literal(const TextSpan &text);
    // True when port is numeric and its value is above 65,535 or negative. The value is
    // read with saturation, so that "4294967297" is out of range rather than port 1.
    static bool IsPortOutOfRange(const TextSpan &port);

private:
    TextBuffer spec_;
    TextBuffer transportName_;
    TextBuffer host_;
    TextBuffer port_;
    TextBuffer address_;
    TextBuffer zone_;
    bool hasHost_ = false;
    PortType type_ = PortType::None;
};

}  // namespace clientlib
