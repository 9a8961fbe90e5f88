// Port strings come from settings, the environment and the command line: parsing must stay
// inside the given bytes whatever they hold, and its parts must fit back into the string.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "clientlib/net/net_port_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace clientlib;
    // An exact-size heap copy, so a read past the end is caught.
    std::vector<char> bytes(data, data + size);
    TextSpan spec(bytes.data(), bytes.size());
    NetPortAddress a(spec);
    // Every part is a piece of the string, so none can be longer than it.
    if (a.Host().Length() > size || a.Port().Length() > size || a.Address().Length() > size ||
        a.Zone().Length() > a.Host().Length())
        std::abort();
    if (!a.Spec().Equals(spec)) std::abort();
    if (std::strcmp(a.TransportName().ToString().c_str(), PortTypePrefix(a.Type())) != 0) std::abort();
    NetPortAddress::IsIPv4Literal(spec);
    NetPortAddress::IsIPv6Literal(spec);
    NetPortAddress::IsPortOutOfRange(a.Port());
    FamiliesOf(a.Type(), size & 1);
    ResolverFlagsFor(a.Type(), ResolveMode::Listen, size & 1);
    return 0;
}
