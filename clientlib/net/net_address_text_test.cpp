/*
 * Drives AddressText over IPv4, IPv6, wildcard and empty addresses with a fake name lookup. Each
 * case checks both the text produced and the flags of every lookup made, so a case with an empty
 * list also proves that no lookup happened.
 */
#include "clientlib/net/net_address_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clientlib/net/net_transport_base.h"

namespace clientlib {
namespace {

using platform::AddressFamily;
using platform::SocketAddress;
using platform::SysError;

// Answers name lookups from a table instead of the resolver, and records the flags.
class FakeNames : public platform::SocketWrapper {
public:
    // Only HostName is overridden here; the test's addresses come from the system's numeric
    // Resolve in Numeric.
    FakeNames() : SocketWrapper(platform::SystemSockets()) {}
    bool HostName(const SocketAddress &, int flags, std::string *name, SysError *error) override {
        flagsSeen.push_back(flags);
        // An empty answer stands for a failed lookup. The error is filled in only when a slot is
        // given; AddressText passes nullptr, so only the false return matters to it.
        if (answer.empty()) {
            if (error) *error = SysError{-2};
            return false;
        }
        *name = answer;
        return true;
    }
    std::string answer;
    std::vector<int> flagsSeen;
};

// Resolves numeric text only, with port 1666, so no network lookup happens. If it fails, the
// EXPECT_TRUE reports it and the default address is returned.
SocketAddress Numeric(const char *host, AddressFamily family) {
    std::vector<SocketAddress> found;
    EXPECT_TRUE(platform::SystemSockets().Resolve(host, "1666", family, platform::ResolveNumericHost, &found,
                                                  nullptr));
    return found.empty() ? SocketAddress() : found[0];
}

TEST(NetAddressTextTest, FormsAndLookups) {
    struct Case {
        const char *name;
        SocketAddress address;
        int flags;
        const char *answer;  // what the name lookup answers ("" fails)
        const char *text;
        std::vector<int> lookupFlags;  // the lookups made
    } cases[] = {
        {"IPv4 numeric", Numeric("10.1.2.3", AddressFamily::IPv4), 0, "", "10.1.2.3", {}},
        {"IPv4 with port",
         Numeric("10.1.2.3", AddressFamily::IPv4),
         kAddressWithPort,
         "",
         "10.1.2.3:1666",
         {}},
        {"IPv6 bracketed", Numeric("fe80::1", AddressFamily::IPv6), 0, "", "[fe80::1]", {}},
        {"IPv6 with port", Numeric("::1", AddressFamily::IPv6), kAddressWithPort, "", "[::1]:1666", {}},
        {"IPv4 name",
         Numeric("10.1.2.3", AddressFamily::IPv4),
         kAddressResolveName | kAddressWithPort,
         "server",
         "server:1666",
         {0}},
        {"IPv6 name required",
         Numeric("::1", AddressFamily::IPv6),
         kAddressResolveName,
         "server",
         "server",
         {platform::NameInfoNameRequired}},
        {"lookup fails: numeric",
         Numeric("::1", AddressFamily::IPv6),
         kAddressResolveName | kAddressWithPort,
         "",
         "[::1]:1666",
         {platform::NameInfoNameRequired}},
        {"wildcard is never looked up",
         Numeric("0.0.0.0", AddressFamily::IPv4),
         kAddressResolveName,
         "server",
         "0.0.0.0",
         {}},
        {"no address", SocketAddress(), kAddressWithPort, "server", "unknown", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake per case, so flagsSeen holds only that case's lookups.
        FakeNames names;
        names.answer = c.answer;
        EXPECT_EQ(c.text, AddressText(names, c.address, c.flags));
        EXPECT_EQ(c.lookupFlags, names.flagsSeen);
    }
}

}  // namespace
}  // namespace clientlib
