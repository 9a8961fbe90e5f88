/*
 * Splits a port string into prefix, host, port, zone and PortType, and maps each PortType to the
 * address families and resolver flags its endpoint uses. Set strips a recognised prefix and
 * returns early for command types. It then splits host from port by brackets or by the last colon.
 * Last, it upgrades a plain, "tcp" or "ssl" type to its IPv4 or IPv6 form when the host is a
 * literal. The free functions are lookups on PortType and share the prefix table with the parser.
 */
#include "clientlib/net/net_port_address.h"

#include <string_view>

#include "clientlib/support/text_ops.h"

namespace clientlib {
namespace {

using platform::AddressFamily;

struct PrefixEntry {
    const char *text;
    PortType type;
};

// The recognised prefixes, matched exactly and case-sensitively.
constexpr PrefixEntry kPrefixes[] = {
    {"jsh", PortType::Jsh},     {"rsh", PortType::Rsh},     {"tcp", PortType::Tcp},
    {"tcp4", PortType::Tcp4},   {"tcp6", PortType::Tcp6},   {"tcp46", PortType::Tcp46},
    {"tcp64", PortType::Tcp64}, {"ssl", PortType::Ssl},     {"ssl4", PortType::Ssl4},
    {"ssl6", PortType::Ssl6},   {"ssl46", PortType::Ssl46}, {"ssl64", PortType::Ssl64},
};

// No prefix is shorter than three or longer than five characters, so other lengths, such as
// "tcp466", are rejected before the table scan.
bool LookUpPrefix(std::string_view text, PortType *type) {
    if (text.size() < 3 || text.size() > 5) return false;
    for (const PrefixEntry &e : kPrefixes) {
        if (text == e.text) {
            *type = e.type;
            return true;
        }
    }
    return false;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

TextSpan Span(std::string_view v) { return TextSpan(v.data(), v.size()); }

// The literal upgrade's target: the IPv4 or IPv6 form of "tcp" or "ssl".
PortType WithSuffix(bool ssl, int suffix) {
    switch (suffix) {
        case 4:
            return ssl ? PortType::Ssl4 : PortType::Tcp4;
        case 6:
            return ssl ? PortType::Ssl6 : PortType::Tcp6;
        default:
            return ssl ? PortType::Ssl : PortType::Tcp;
    }
}

}  // namespace

// None and the command types are answered directly. Any other type takes its text from the table,
// so an upgraded Tcp4 yields "tcp4".
const char *PortTypePrefix(PortType type) {
    switch (type) {
        case PortType::None:
            return "";
        case PortType::Rsh:
            return "rsh";
        case PortType::Jsh:
            return "jsh";
        default:
            break;
    }
    for (const PrefixEntry &e : kPrefixes) {
        if (e.type == type) return e.text;
    }
    return "";
}

bool IsSslType(PortType type) {
    return type == PortType::Ssl || type == PortType::Ssl4 || type == PortType::Ssl6 ||
           type == PortType::Ssl46 || type == PortType::Ssl64;
}

bool IsStdioType(PortType type) { return type == PortType::Rsh || type == PortType::Jsh; }

bool IsTcpType(PortType type) { return !IsSslType(type) && !IsStdioType(type); }

bool MayUseIPv6(PortType type) {
    switch (type) {
        case PortType::Tcp6:
        case PortType::Tcp46:
        case PortType::Tcp64:
        case PortType::Ssl6:
        case PortType::Ssl46:
        case PortType::Ssl64:
            return true;
        default:
            return false;
    }
}

// With rfc3484, a plain, "tcp" or "ssl" type asks for any family, tries the resolver's first
// address, then the first of another family; without it such a type is IPv4 only. listenV6Only is
// 1 for IPv6-only types, 0 for types that may serve both and -1 for IPv4-only ones.
PortFamilies FamiliesOf(PortType type, bool rfc3484) {
    switch (type) {
        case PortType::None:
        case PortType::Tcp:
        case PortType::Ssl:
            if (rfc3484) return {AddressFamily::Unspecified, FamilyChoice::Any, FamilyChoice::OtherThan, 0};
            return {AddressFamily::IPv4, FamilyChoice::IPv4, FamilyChoice::None, 0};
        case PortType::Tcp4:
        case PortType::Ssl4:
            return {AddressFamily::IPv4, FamilyChoice::IPv4, FamilyChoice::None, -1};
        case PortType::Tcp6:
        case PortType::Ssl6:
            return {AddressFamily::IPv6, FamilyChoice::IPv6, FamilyChoice::None, 1};
        case PortType::Tcp46:
        case PortType::Ssl46:
            return {AddressFamily::Unspecified, FamilyChoice::IPv4, FamilyChoice::IPv6, 0};
        case PortType::Tcp64:
        case PortType::Ssl64:
            return {AddressFamily::Unspecified, FamilyChoice::IPv6, FamilyChoice::IPv4, 0};
        case PortType::Rsh:
        case PortType::Jsh:
            break;
    }
    return {AddressFamily::Unspecified, FamilyChoice::None, FamilyChoice::None, -1};
}

// Connect gets ResolveAll, plus ResolveAddrConfig unless the type may use IPv6. Every other mode
// adds ResolvePassive, and ResolveV4Mapped for the dual-family types: Tcp46 listening gives
// ResolveAll | ResolvePassive | ResolveV4Mapped.
int ResolverFlagsFor(PortType type, ResolveMode mode, bool rfc3484) {
    using namespace platform;
    bool v6 = MayUseIPv6(type);
    int flags = ResolveAll | (v6 ? 0 : ResolveAddrConfig);
    if (mode == ResolveMode::Connect) return flags;
    flags |= ResolvePassive;
    bool v4WithV6Fallback =
        type == PortType::Tcp46 || type == PortType::Tcp64 || type == PortType::Ssl46 ||
        type == PortType::Ssl64 ||
        (rfc3484 && (type == PortType::None || type == PortType::Tcp || type == PortType::Ssl));
    if (v4WithV6Fallback) flags |= ResolveV4Mapped;
    return flags;
}

// Every part is cleared first, so nothing from an earlier string survives, whichever branch below
// fills which parts.
void NetPortAddress::Set(const TextSpan &spec) {
    spec_.Set(spec);
    transportName_.Clear();
    host_.Clear();
    port_.Clear();
    address_.Clear();
    zone_.Clear();
    hasHost_ = false;
    type_ = PortType::None;

    std::string_view s = spec.View();
    // Only the text before the first colon can be a prefix. An unrecognised one stays in rest, so
    // "TCP:server:1666" keeps "TCP:server" as its host.
    size_t colon = s.find(':');
    std::string_view rest = s;
    if (colon == std::string_view::npos) {
        // A bare "jsh" or "rsh" is a command type whose command is that word itself; "rshx" stays
        // a port.
        if (s == "jsh" || s == "rsh") type_ = s == "jsh" ? PortType::Jsh : PortType::Rsh;
    } else if (LookUpPrefix(s.substr(0, colon), &type_)) {
        rest = s.substr(colon + 1);
    }
    // A command type keeps the whole rest as host and address and has no port, so colons inside
    // the command are never split.
    if (IsStdioType(type_)) {
        host_.Set(Span(rest));
        address_.Set(Span(rest));
        transportName_.Set(PortTypePrefix(type_));
        return;
    }

    size_t close = rest.find(']');
    // Only a ":" right after the "]" marks a host, so "[::1]1666" gives port "1666" with no host.
    if (!rest.empty() && rest[0] == '[' && close != std::string_view::npos) {
        host_.Set(Span(rest.substr(1, close - 1)));
        address_.Set(Span(rest));
        std::string_view after = rest.substr(close + 1);
        if (!after.empty() && after[0] == ':') {
            hasHost_ = true;
            port_.Set(Span(after.substr(1)));
        } else {
            port_.Set(Span(after));
        }
    } else if (size_t last = rest.rfind(':'); last != std::string_view::npos) {
        host_.Set(Span(rest.substr(0, last)));
        port_.Set(Span(rest.substr(last + 1)));
        hasHost_ = true;
        address_.Set(Span(rest));
    } else {
        port_.Set(Span(rest));
        address_.Set(Span(rest));
    }

    std::string_view host = host_.View();
    size_t percent = host.rfind('%');
    // The zone is taken only when the whole host reads as an IPv6 literal, so "fe80::1%eth-0" gets
    // none.
    if (percent != std::string_view::npos && IsIPv6Literal(host_)) zone_.Set(Span(host.substr(percent)));

    // Explicit families such as "tcp46" or "tcp4" keep their type even when the host is a literal.
    if (type_ == PortType::None || type_ == PortType::Tcp || type_ == PortType::Ssl) {
        size_t colons = 0;
        for (char c : rest) colons += c == ':';
        if (hasHost_) --colons;
        bool ssl = type_ == PortType::Ssl;
        if (colons < 2 && IsIPv4Literal(host_))
            type_ = WithSuffix(ssl, 4);
        else if (colons >= 2 && IsIPv6Literal(host_))
            type_ = WithSuffix(ssl, 6);
    }
    transportName_.Set(PortTypePrefix(type_));
}

// "server:" passes through its host; "[::1]" and "tcp:" fail, having neither a split host nor a
// port.
bool NetPortAddress::HasPortOrHost() const { return IsStdioType(type_) || hasHost_ || !port_.IsEmpty(); }

bool NetPortAddress::IsIPv4Literal(const TextSpan &text) {
    if (text.IsEmpty()) return false;
    int dots = 0;
    for (char c : text.View()) {
        if (c == '.')
            ++dots;
        else if (!IsDigit(c))
            return false;
    }
    return dots == 3;
}

// The "[" is optional and its "]" need not appear, but a "]" is accepted only when bracketed and
// last. At least two colons are needed; dots, if any, must number three and follow every colon.
bool NetPortAddress::IsIPv6Literal(const TextSpan &text) {
    std::string_view s = text.View();
    bool bracketed = !s.empty() && s[0] == '[';
    if (bracketed) s.remove_prefix(1);
    if (s.empty()) return false;
    int colons = 0, dots = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == ':') {
            if (dots > 0) return false;  // a "." may not come before a ":"
            ++colons;
        } else if (c == '.') {
            ++dots;
        } else if (c == '%') {
            // Everything after "%" is the zone and must be letters or digits, possibly none; the
            // scan ends here.
            for (size_t j = i + 1; j < s.size(); ++j) {
                if (!IsAlnum(s[j])) return false;
            }
            break;
        } else if (c == ']') {
            if (!bracketed || i + 1 != s.size()) return false;
        } else if (!IsHexDigit(c)) {
            return false;
        }
    }
    return colons >= 2 && (dots == 0 || dots == 3);
}

bool NetPortAddress::IsPortOutOfRange(const TextSpan &port) {
    // Non-numeric text is never out of range, so service names such as "perforce" reach the
    // resolver.
    if (!TextOps::IsNumeric(port)) return false;
    std::string_view s = port.View();
    size_t i = 0;
    // Leading whitespace and one sign are skipped, so " 70000" is out of range and "+80" is not.
    while (i < s.size() &&
           (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    uint64_t value = 0;
    for (; i < s.size(); ++i) {
        // The limit is checked after every digit, so at most 65535 is ever multiplied, giving at
        // most 655359 before the return.
        value = value * 10 + static_cast<uint64_t>(s[i] - '0');
        if (value > 65535) return true;  // saturates here: no digit string can wrap
    }
    // A minus sign makes any nonzero value out of range; "-0" stays port 0.
    return negative && value != 0;
}

}  // namespace clientlib
