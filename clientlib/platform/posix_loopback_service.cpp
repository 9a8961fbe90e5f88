// POSIX (Linux) back-end of loopback_service.h. The owner comes from the sock_diag netlink
// family: one exact lookup of the connection's serving end (a hash lookup in the kernel) and
// a dump of listening sockets only, so the check costs microseconds however many sockets the
// machine has. Where netlink is not available it reads /proc/net/tcp and /proc/net/tcp6,
// which walks every socket. Owners are compared with the effective uid and root.
#include <arpa/inet.h>
#include <errno.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "clientlib/platform/loopback_service.h"
#include "clientlib/platform/tcp_table.h"

namespace clientlib::platform {
namespace {

bool g_useProcTable = false;

bool ReadProcFile(const char *path, std::string *text) {
    // /proc files report size 0: read to the end rather than by size.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Sends one sock_diag request and appends the entries of its reply. False when netlink
// cannot answer here; *error gets the errno of an error reply (ENOENT: no such socket).
bool AskSockDiag(const inet_diag_req_v2 &request, bool dump, std::vector<TcpTableEntry> *entries, int *error) {
    int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return false;
    timeval limit{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    struct {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = static_cast<__u16>(NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0));
    message.header.nlmsg_seq = 1;
    message.body = request;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool ok = sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) ==
              static_cast<ssize_t>(sizeof message);
    bool done = false;
    *error = 0;
    // A dump arrives in several datagrams; an exact lookup in one. The bound only guards
    // against a kernel that never says done.
    alignas(nlmsghdr) static thread_local char buffer[32768];
    for (int i = 0; ok && !done && i < 100000; ++i) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ok = false;
            break;
        }
        std::vector<TcpTableEntry> more = ParseSockDiagReply({buffer, static_cast<size_t>(n)}, &done, error);
        entries->insert(entries->end(), more.begin(), more.end());
        if (!dump) done = true;
    }
    close(fd);
    return ok && done;
}

inet_diag_req_v2 Request(int family) {
    inet_diag_req_v2 r{};
    r.sdiag_family = static_cast<__u8>(family);
    r.sdiag_protocol = IPPROTO_TCP;
    r.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return r;
}

bool EntriesFromSockDiag(std::uint16_t clientPort, std::uint16_t servicePort, std::vector<TcpTableEntry> *entries) {
    // The serving end of our connection: local 127.0.0.1:servicePort, remote 127.0.0.1:clientPort.
    inet_diag_req_v2 exact = Request(AF_INET);
    exact.idiag_states = ~0u;
    exact.id.idiag_sport = htons(servicePort);
    exact.id.idiag_dport = htons(clientPort);
    exact.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
    exact.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
    int error = 0;
    if (!AskSockDiag(exact, false, entries, &error) || (error != 0 && error != ENOENT)) return false;

    inet_diag_req_v2 listeners = Request(AF_INET);
    listeners.idiag_states = 1u << TCP_LISTEN;
    if (!AskSockDiag(listeners, true, entries, &error) || error != 0) return false;
    // Without IPv6 there are no IPv6 listeners: a failure here hides nothing.
    listeners.sdiag_family = AF_INET6;
    AskSockDiag(listeners, true, entries, &error);
    return true;
}

}  // namespace

void UseProcTcpTableForTesting(bool useProc) { g_useProcTable = useProc; }

OwnerLookup FindLoopbackServiceOwner(std::uint16_t clientPort, std::uint16_t servicePort, ServiceOwner *owner,
                                     SysError *error) {
    std::vector<TcpTableEntry> entries;
    if (g_useProcTable || !EntriesFromSockDiag(clientPort, servicePort, &entries)) {
        entries.clear();
        std::string v4, v6;
        if (!ReadProcFile("/proc/net/tcp", &v4)) {
            if (error) *error = SysError{errno ? errno : EIO};
            return OwnerLookup::Unreadable;
        }
        // tcp6 is absent when IPv6 is switched off; the IPv4 table then tells everything.
        ReadProcFile("/proc/net/tcp6", &v6);
        entries = ParseTcpTable(v4);
        std::vector<TcpTableEntry> more = ParseTcpTable(v6);
        entries.insert(entries.end(), more.begin(), more.end());
    }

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
