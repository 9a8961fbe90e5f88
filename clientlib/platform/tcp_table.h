// The kernel's table of TCP sockets, in the two forms Linux offers: the text of /proc/net/tcp
// and /proc/net/tcp6 (one line per socket with its addresses, state and owner), and the
// replies of the sock_diag netlink family (one inet_diag_msg per socket), which can name a
// single connection without walking every socket of the machine. Pure parsing, so the owner
// check of loopback_service.h can be tested on sample text and bytes.
//
// Line form: "sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...", addresses as
// HEXADDR:HEXPORT. An IPv4 address is the 32-bit word in memory order printed as one 8-digit
// hex number; an IPv6 address is four such words. Lines that do not have this form (the
// heading among them) are skipped.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace clientlib::platform {

struct TcpTableEntry {
    // IPv4 addresses are kept in their IPv4-mapped form (::ffff:a.b.c.d).
    std::array<std::uint8_t, 16> localAddress{};
    std::uint16_t localPort = 0;
    std::array<std::uint8_t, 16> remoteAddress{};
    std::uint16_t remotePort = 0;
    int state = 0;  // 0x0A: listening; 0x01: established
    std::uint32_t uid = 0;
    std::uint64_t inode = 0;  // 0 for sockets no process holds (time-wait, half-open requests)
};

constexpr int kTcpListenState = 0x0A;

constexpr bool HostIsLittleEndian() { return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__; }

// littleEndianWords: the byte order of the machine that printed the table (how a printed
// word maps to address bytes); the kernel's tables are in this machine's order.
std::vector<TcpTableEntry> ParseTcpTable(std::string_view text, bool littleEndianWords = HostIsLittleEndian());

// The inet_diag_msg records of a sock_diag reply (netlink messages back to back). *done is
// set at NLMSG_DONE; *error gets the positive errno of an NLMSG_ERROR (ENOENT when an exact
// lookup found nothing). Truncated or foreign messages end the walk.
std::vector<TcpTableEntry> ParseSockDiagReply(std::string_view bytes, bool *done, int *error);

// The owners of whatever serves the loopback connection from 127.0.0.1:clientPort to
// 127.0.0.1:servicePort: the accepted socket of exactly that connection when a process holds
// it; otherwise the most specific listeners on servicePort that take connections for
// 127.0.0.1 (127.0.0.1 itself before 0.0.0.0 and ::). Empty when nothing matches.
std::vector<std::uint32_t> LoopbackServiceOwners(const std::vector<TcpTableEntry> &entries,
                                                 std::uint16_t clientPort, std::uint16_t servicePort);

}  // namespace clientlib::platform
