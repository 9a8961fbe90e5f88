// POSIX back-end of loopback_service.h: reads the kernel's TCP tables from /proc/net and
// compares owners with the effective uid and root.
#include <errno.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "clientlib/platform/loopback_service.h"
#include "clientlib/platform/tcp_table.h"

namespace clientlib::platform {
namespace {

bool ReadProcFile(const char *path, std::string *text) {
    // /proc files report size 0: read to the end rather than by size.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

OwnerLookup FindLoopbackServiceOwner(std::uint16_t clientPort, std::uint16_t servicePort, ServiceOwner *owner,
                                     SysError *error) {
    std::string v4, v6;
    if (!ReadProcFile("/proc/net/tcp", &v4)) {
        if (error) *error = SysError{errno ? errno : EIO};
        return OwnerLookup::Unreadable;
    }
    // tcp6 is absent when IPv6 is switched off; the IPv4 table then tells everything.
    ReadProcFile("/proc/net/tcp6", &v6);
    std::vector<TcpTableEntry> entries = ParseTcpTable(v4);
    std::vector<TcpTableEntry> more = ParseTcpTable(v6);
    entries.insert(entries.end(), more.begin(), more.end());

    std::vector<std::uint32_t> owners = LoopbackServiceOwners(entries, clientPort, servicePort);
    if (owners.empty()) return OwnerLookup::NoSuchSocket;
    const std::uint32_t self = static_cast<std::uint32_t>(geteuid());
    owner->account = std::to_string(owners.front());
    owner->trusted = true;
    for (std::uint32_t uid : owners) {
        if (uid != self && uid != 0) {
            owner->account = std::to_string(uid);
            owner->trusted = false;
            break;
        }
    }
    return OwnerLookup::Found;
}

}  // namespace clientlib::platform
