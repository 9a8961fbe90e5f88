/*
 * Table-driven checks of the port-string parser and the per-type lookups. Each row gives an input
 * and every expected result, and a loop compares them under SCOPED_TRACE so a failure names its
 * input. The cases cover every prefix, the literal upgrades, brackets and zones, the span bound
 * and reuse of one object. They also cover the port-presence and range checks and the resolver
 * flags and families per type.
 */
#include "clientlib/net/net_port_address.h"

#include <gtest/gtest.h>

#include <string>

namespace clientlib {
namespace {

using platform::AddressFamily;

// One expected parse: the result of every accessor for spec.
struct ParseCase {
    const char *spec;
    PortType type;
    const char *transportName;
    const char *host;
    const char *port;
    const char *address;
    const char *zone;
    bool hasHost;
};

// A plain, "tcp" or "ssl" string with a literal host must come out as its 4 or 6 form; names and
// explicit families must be left alone.
TEST(NetPortAddressTest, ParsesEveryPrefixAndForm) {
    // The hasHost column is true only where a colon after the host, or right after a "]", split
    // off a port.
    const ParseCase cases[] = {
        // Bare ports and service names.
        {"1666", PortType::None, "", "", "1666", "1666", "", false},
        {"tcp:1666", PortType::Tcp, "tcp", "", "1666", "1666", "", false},
        {"tcp:host", PortType::Tcp, "tcp", "", "host", "host", "", false},
        {"", PortType::None, "", "", "", "", "", false},
        // Host and port.
        {"server:1666", PortType::None, "", "server", "1666", "server:1666", "", true},
        {"tcp:server:1666", PortType::Tcp, "tcp", "server", "1666", "server:1666", "", true},
        {"server:", PortType::None, "", "server", "", "server:", "", true},
        {":1666", PortType::None, "", "", "1666", ":1666", "", true},
        // Every prefix.
        {"tcp4:server:1", PortType::Tcp4, "tcp4", "server", "1", "server:1", "", true},
        {"tcp6:server:1", PortType::Tcp6, "tcp6", "server", "1", "server:1", "", true},
        {"tcp46:server:1", PortType::Tcp46, "tcp46", "server", "1", "server:1", "", true},
        {"tcp64:server:1", PortType::Tcp64, "tcp64", "server", "1", "server:1", "", true},
        {"ssl:server:1", PortType::Ssl, "ssl", "server", "1", "server:1", "", true},
        {"ssl4:server:1", PortType::Ssl4, "ssl4", "server", "1", "server:1", "", true},
        {"ssl6:server:1", PortType::Ssl6, "ssl6", "server", "1", "server:1", "", true},
        {"ssl46:server:1", PortType::Ssl46, "ssl46", "server", "1", "server:1", "", true},
        {"ssl64:server:1", PortType::Ssl64, "ssl64", "server", "1", "server:1", "", true},
        // Prefixes are exact and case-sensitive; an unknown one belongs to the host.
        {"TCP:server:1666", PortType::None, "", "TCP:server", "1666", "TCP:server:1666", "", true},
        {"tcp7:server:1666", PortType::None, "", "tcp7:server", "1666", "tcp7:server:1666", "", true},
        {"tc:1666", PortType::None, "", "tc", "1666", "tc:1666", "", true},
        {"tcp466:1666", PortType::None, "", "tcp466", "1666", "tcp466:1666", "", true},
        // Command pipes: the rest is the command, colons and all.
        {"rsh", PortType::Rsh, "rsh", "rsh", "", "rsh", "", false},
        {"jsh", PortType::Jsh, "jsh", "jsh", "", "jsh", "", false},
        {"rsh:ssh -q host 'vcs -i'", PortType::Rsh, "rsh", "ssh -q host 'vcs -i'", "", "ssh -q host 'vcs -i'",
         "", false},
        {"jsh:a:b:c", PortType::Jsh, "jsh", "a:b:c", "", "a:b:c", "", false},
        {"rshx", PortType::None, "", "", "rshx", "rshx", "", false},
        // Literal upgrades.
        {"10.1.2.3:1666", PortType::Tcp4, "tcp4", "10.1.2.3", "1666", "10.1.2.3:1666", "", true},
        {"tcp:10.1.2.3:1666", PortType::Tcp4, "tcp4", "10.1.2.3", "1666", "10.1.2.3:1666", "", true},
        {"ssl:10.1.2.3:1666", PortType::Ssl4, "ssl4", "10.1.2.3", "1666", "10.1.2.3:1666", "", true},
        {"[::1]:1666", PortType::Tcp6, "tcp6", "::1", "1666", "[::1]:1666", "", true},
        {"::1:1666", PortType::Tcp6, "tcp6", "::1", "1666", "::1:1666", "", true},
        {"ssl:[::1]:1666", PortType::Ssl6, "ssl6", "::1", "1666", "[::1]:1666", "", true},
        {"[::ffff:10.1.2.3]:1666", PortType::Tcp6, "tcp6", "::ffff:10.1.2.3", "1666",
         "[::ffff:10.1.2.3]:1666", "", true},
        // No upgrade for the explicit families or for names.
        {"tcp46:10.1.2.3:1666", PortType::Tcp46, "tcp46", "10.1.2.3", "1666", "10.1.2.3:1666", "", true},
        {"tcp4:[::1]:1666", PortType::Tcp4, "tcp4", "::1", "1666", "[::1]:1666", "", true},
        {"g::h:1666", PortType::None, "", "g::h", "1666", "g::h:1666", "", true},
        {"a::b:1666", PortType::Tcp6, "tcp6", "a::b", "1666", "a::b:1666", "", true},
        {"1.2.3:1666", PortType::None, "", "1.2.3", "1666", "1.2.3:1666", "", true},
        // Brackets and zones.
        {"tcp6:[fe80::1%eth0]:1666", PortType::Tcp6, "tcp6", "fe80::1%eth0", "1666", "[fe80::1%eth0]:1666",
         "%eth0", true},
        {"[fe80::1%2]:1666", PortType::Tcp6, "tcp6", "fe80::1%2", "1666", "[fe80::1%2]:1666", "%2", true},
        {"[fe80::1%eth-0]:1666", PortType::None, "", "fe80::1%eth-0", "1666", "[fe80::1%eth-0]:1666", "",
         true},
        {"[::1]", PortType::Tcp6, "tcp6", "::1", "", "[::1]", "", false},
        {"[::1]1666", PortType::Tcp6, "tcp6", "::1", "1666", "[::1]1666", "", false},
        {"[server]:1666", PortType::None, "", "server", "1666", "[server]:1666", "", true},
        // Without a "]" the last ":" splits; the host still reads as an IPv6 literal.
        {"[::1:1666", PortType::Tcp6, "tcp6", "[::1", "1666", "[::1:1666", "", true},
        {"[]:1666", PortType::None, "", "", "1666", "[]:1666", "", true},
    };
    // Each row is parsed afresh, and every accessor is compared, the echoed spec included.
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.spec);
        NetPortAddress a(c.spec);
        EXPECT_EQ(c.spec, a.Spec().ToString());
        EXPECT_EQ(c.type, a.Type());
        EXPECT_EQ(c.transportName, a.TransportName().ToString());
        EXPECT_EQ(c.host, a.Host().ToString());
        EXPECT_EQ(c.port, a.Port().ToString());
        EXPECT_EQ(c.address, a.Address().ToString());
        EXPECT_EQ(c.zone, a.Zone().ToString());
        EXPECT_EQ(c.hasHost, a.HasHost());
    }
}

// A span without a NUL after it: the parser must stop at its length.
TEST(NetPortAddressTest, ReadsOnlyTheSpanAndForgetsTheEarlierString) {
    // The buffer holds more than the span. Its first 24 bytes are "tcp6:[fe80::1%eth0]:1666" (5 +
    // 14 + 5), and the trailing text would change the port if it were read.
    const char bytes[] = "tcp6:[fe80::1%eth0]:1666GARBAGE:99";
    NetPortAddress a(TextSpan(bytes, 24));
    EXPECT_EQ("1666", a.Port().ToString());
    EXPECT_EQ("%eth0", a.Zone().ToString());
    // Reusing the object: the earlier Tcp6 type and zone must be gone.
    a.Set("server:2");
    EXPECT_EQ(PortType::None, a.Type());
    EXPECT_EQ("", a.Zone().ToString());
    EXPECT_EQ("server", a.Host().ToString());
    // A bare port after a string with a host must clear both the host and hasHost.
    a.Set("1666");
    EXPECT_FALSE(a.HasHost());
    EXPECT_EQ("", a.Host().ToString());
}

// An empty rest after a prefix gives neither a port nor a host, so "tcp:" and "ssl:" fail while
// "server:" passes.
TEST(NetPortAddressTest, PortCheckNeedsAPortAHostOrACommand) {
    struct Case {
        const char *spec;
        bool ok;
    } cases[] = {
        {"1666", true}, {"server:", true}, {"rsh:cmd", true}, {"jsh", true},
        {"", false},    {"tcp:", false},   {"[::1]", false},  {"ssl:", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_EQ(c.ok, NetPortAddress(c.spec).HasPortOrHost());
    }
}

// Each text goes through both literal tests. The checks judge form only, so "..." reads as IPv4
// and "[::1" as IPv6.
TEST(NetPortAddressTest, LiteralTests) {
    struct Case {
        const char *text;
        bool v4;
        bool v6;
    } cases[] = {
        {"10.1.2.3", true, false},
        {"999.1.2.3", true, false},  // form only, not range
        {"...", true, false},
        {"10.1.2", false, false},
        {"10.1.2.3.4", false, false},
        {"10.1.2.3:1", false, false},
        {"10.1.2.a", false, false},
        {"", false, false},
        {"::1", false, true},
        {"::", false, true},
        {"[::1]", false, true},
        {"[::1", false, true},
        {"::1]", false, false},  // "]" only closes a "["
        {"[::1]x", false, false},
        {"[", false, false},
        {"fe80::1%eth0", false, true},
        {"fe80::1%", false, true},
        {"fe80::1%eth0.5", false, false},
        {"fe80::1%eth0]", false, false},
        {"::ffff:10.1.2.3", false, true},
        {"::ffff:10.1.2", false, false},  // one or two dots
        {"1.2.3.4::1", false, false},     // a "." before a ":"
        {"a:b", false, false},            // one colon
        {"a::g", false, false},
        {"ABCD::EF01", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.v4, NetPortAddress::IsIPv4Literal(c.text));
        EXPECT_EQ(c.v6, NetPortAddress::IsIPv6Literal(c.text));
    }
}

// Each row's text goes straight to the static check. 4294967297 is 2^32 + 1 and
// 18446744073709551617 is 2^64 + 1, and either would read as 1 after wrapping, so both must be out
// of range. Names, mixed text and empty text never are.
TEST(NetPortAddressTest, PortRangeSaturates) {
    struct Case {
        const char *port;
        bool outOfRange;
    } cases[] = {
        {"0", false},
        {"1666", false},
        {"65535", false},
        {"065535", false},
        {"+80", false},
        {"-0", false},
        {"65536", true},
        {"-1", true},
        {"4294967296", true},
        {"4294967297", true},
        {"18446744073709551617", true},
        {"99999999999999999999999999999999999999", true},
        {"perforce", false},
        {"", false},
        {"12a", false},
        {" 70000", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(c.outOfRange, NetPortAddress::IsPortOutOfRange(c.port));
    }
}

// The expected flags are numbers. The IPv6 types' connect value 0x100 is ResolveAll alone, and the
// other types' 0x500 adds ResolveAddrConfig (0x400). Listening adds ResolvePassive (0x001), and
// the dual-family types add ResolveV4Mapped (0x800), giving 0x901 and 0xD01.
TEST(NetPortAddressTest, ResolverFlagsAndFamiliesPerType) {
    struct Case {
        const char *name;
        PortType type;
        bool rfc3484;
        int connect;
        int listen;
        AddressFamily resolver;
        FamilyChoice first;
        FamilyChoice fallback;
        int v6Only;
    } cases[] = {
        {"none", PortType::None, false, 0x500, 0x501, AddressFamily::IPv4, FamilyChoice::IPv4,
         FamilyChoice::None, 0},
        {"none rfc3484", PortType::None, true, 0x500, 0xD01, AddressFamily::Unspecified, FamilyChoice::Any,
         FamilyChoice::OtherThan, 0},
        {"tcp", PortType::Tcp, false, 0x500, 0x501, AddressFamily::IPv4, FamilyChoice::IPv4,
         FamilyChoice::None, 0},
        {"ssl rfc3484", PortType::Ssl, true, 0x500, 0xD01, AddressFamily::Unspecified, FamilyChoice::Any,
         FamilyChoice::OtherThan, 0},
        {"tcp4", PortType::Tcp4, false, 0x500, 0x501, AddressFamily::IPv4, FamilyChoice::IPv4,
         FamilyChoice::None, -1},
        {"tcp4 rfc3484", PortType::Tcp4, true, 0x500, 0x501, AddressFamily::IPv4, FamilyChoice::IPv4,
         FamilyChoice::None, -1},
        {"tcp6", PortType::Tcp6, false, 0x100, 0x101, AddressFamily::IPv6, FamilyChoice::IPv6,
         FamilyChoice::None, 1},
        {"tcp46", PortType::Tcp46, false, 0x100, 0x901, AddressFamily::Unspecified, FamilyChoice::IPv4,
         FamilyChoice::IPv6, 0},
        {"tcp64", PortType::Tcp64, false, 0x100, 0x901, AddressFamily::Unspecified, FamilyChoice::IPv6,
         FamilyChoice::IPv4, 0},
        {"ssl6", PortType::Ssl6, false, 0x100, 0x101, AddressFamily::IPv6, FamilyChoice::IPv6,
         FamilyChoice::None, 1},
        {"ssl46", PortType::Ssl46, false, 0x100, 0x901, AddressFamily::Unspecified, FamilyChoice::IPv4,
         FamilyChoice::IPv6, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The connect value never depends on rfc3484, because ResolverFlagsFor returns before
        // consulting it.
        EXPECT_EQ(c.connect, ResolverFlagsFor(c.type, ResolveMode::Connect, c.rfc3484));
        EXPECT_EQ(c.listen, ResolverFlagsFor(c.type, ResolveMode::Listen, c.rfc3484));
        // BindCheck must match Listen, since only Connect skips the passive and mapped flags.
        EXPECT_EQ(c.listen, ResolverFlagsFor(c.type, ResolveMode::BindCheck, c.rfc3484));
        // The family row for the same type and setting, with -1 meaning IPV6_V6ONLY is left unset.
        PortFamilies f = FamiliesOf(c.type, c.rfc3484);
        EXPECT_EQ(c.resolver, f.resolver);
        EXPECT_EQ(c.first, f.first);
        EXPECT_EQ(c.fallback, f.fallback);
        EXPECT_EQ(c.v6Only, f.listenV6Only);
    }
}

}  // namespace
}  // namespace clientlib
