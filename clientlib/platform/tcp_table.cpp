/*
 * Turns the kernel's TCP socket table into TcpTableEntry values, from /proc/net/tcp text or from
 * sock_diag netlink replies, and picks a loopback service's owners from them. Both parsers store
 * an IPv4 address as ::ffff:a.b.c.d, so an IPv4 socket and a v4-mapped IPv6 socket compare equal.
 * A bad text line is skipped and the walk goes on, while a bad netlink message ends the walk.
 */
#include "clientlib/platform/tcp_table.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <cstring>
#include <optional>

namespace clientlib::platform {
namespace {

using Address = std::array<std::uint8_t, 16>;

// 1 to 16 hex digits of either case always fit in 64 bits; any other character, a sign or space
// included, rejects the whole field instead of stopping early.
std::optional<std::uint64_t> ParseHex(std::string_view digits) {
    if (digits.empty() || digits.size() > 16) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return std::nullopt;
        v = v << 4 | static_cast<std::uint64_t>(d);
    }
    return v;
}

std::optional<std::uint64_t> ParseDecimal(std::string_view digits) {
    // At most 19 digits stays below the uint64_t limit, so the value cannot wrap; a leading '-'
    // fails, which is how a negative uid is refused.
    if (digits.empty() || digits.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

// One printed word: 8 hex digits of a 32-bit value whose memory bytes are the address bytes.
bool PutWord(std::string_view hex, bool littleEndian, std::uint8_t *out) {
    auto v = ParseHex(hex);
    // The length is checked after parsing: "7F" parses but fails here, since every word must be
    // exactly 8 digits.
    if (!v || hex.size() != 8) return false;
    for (int i = 0; i < 4; ++i) {
        int shift = littleEndian ? 8 * i : 8 * (3 - i);
        out[i] = static_cast<std::uint8_t>(*v >> shift);
    }
    return true;
}

// "HEXADDR:HEXPORT" with an 8-digit (IPv4) or 32-digit (IPv6) address.
bool ParseEndpoint(std::string_view field, bool littleEndian, Address *address, std::uint16_t *port) {
    size_t colon = field.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view addr = field.substr(0, colon), portText = field.substr(colon + 1);
    auto p = ParseHex(portText);
    if (!p || portText.size() != 4) return false;
    *port = static_cast<std::uint16_t>(*p);
    address->fill(0);
    // 8 digits are IPv4, written to bytes 12 to 15 behind 0xff 0xff with bytes 0 to 9 left zero;
    // 32 digits are four words filling bytes 0 to 15 in order; any other length fails.
    if (addr.size() == 8) {
        (*address)[10] = 0xff;
        (*address)[11] = 0xff;
        return PutWord(addr, littleEndian, address->data() + 12);
    }
    if (addr.size() == 32) {
        for (int w = 0; w < 4; ++w)
            if (!PutWord(addr.substr(8 * w, 8), littleEndian, address->data() + 4 * w)) return false;
        return true;
    }
    return false;
}

// Runs of spaces and tabs separate fields, and empty pieces are dropped, so the indentation before
// "0:" yields no empty first field.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

Address Mapped(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    Address r{};
    r[10] = r[11] = 0xff;
    r[12] = a;
    r[13] = b;
    r[14] = c;
    r[15] = d;
    return r;
}

}  // namespace

std::vector<TcpTableEntry> ParseTcpTable(std::string_view text, bool littleEndianWords) {
    std::vector<TcpTableEntry> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        std::string_view line = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
        pos = eol == std::string_view::npos ? text.size() : eol + 1;

        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
        auto f = Fields(line);
        // The slot field must end in ':' as "0:" does, which rejects the heading's "sl"; fewer
        // than 10 fields means the inode column is missing.
        if (f.size() < 10 || f[0].empty() || f[0].back() != ':') continue;
        TcpTableEntry e;
        if (!ParseEndpoint(f[1], littleEndianWords, &e.localAddress, &e.localPort)) continue;
        if (!ParseEndpoint(f[2], littleEndianWords, &e.remoteAddress, &e.remotePort)) continue;
        auto st = ParseHex(f[3]);
        auto uid = ParseDecimal(f[7]);
        auto inode = ParseDecimal(f[9]);
        // The uid is parsed as 64 bits and then bounded to 32, so 99999999999 drops the line
        // instead of being truncated.
        if (!st || !uid || !inode || *uid > 0xffffffffu) continue;
        e.state = static_cast<int>(*st);
        e.uid = static_cast<std::uint32_t>(*uid);
        e.inode = *inode;
        out.push_back(e);
    }
    return out;
}

// *done and *error are written only at NLMSG_DONE or NLMSG_ERROR, so the caller must initialise
// them; a reply that simply runs out leaves *done false.
std::vector<TcpTableEntry> ParseSockDiagReply(std::string_view bytes, bool *done, int *error) {
    std::vector<TcpTableEntry> out;
    size_t pos = 0;
    while (bytes.size() - pos >= sizeof(nlmsghdr)) {
        nlmsghdr h;
        std::memcpy(&h, bytes.data() + pos, sizeof h);
        // A length under the header size would never advance pos, and one past the end would read
        // beyond the bytes received; either stops the walk.
        if (h.nlmsg_len < sizeof h || h.nlmsg_len > bytes.size() - pos) break;
        const char *body = bytes.data() + pos + NLMSG_HDRLEN;
        const size_t bodyLen = h.nlmsg_len - NLMSG_HDRLEN;
        if (h.nlmsg_type == NLMSG_DONE) {
            *done = true;
            break;
        }
        if (h.nlmsg_type == NLMSG_ERROR) {
            nlmsgerr e;
            // The kernel sends the errno negated; either sign comes out positive, so -2 becomes 2.
            // A body too short for nlmsgerr still ends the walk but leaves *error untouched.
            if (bodyLen >= sizeof e) {
                std::memcpy(&e, body, sizeof e);
                *error = e.error < 0 ? -e.error : e.error;
            }
            *done = true;
            break;
        }
        // Only bodies at least one inet_diag_msg long are read; attributes after the record and
        // messages of other types are passed over.
        if (h.nlmsg_type == SOCK_DIAG_BY_FAMILY && bodyLen >= sizeof(inet_diag_msg)) {
            inet_diag_msg m;
            std::memcpy(&m, body, sizeof m);
            TcpTableEntry e;
            // An AF_INET record keeps its address in the first 4 of 16 bytes, placed here behind
            // ::ffff: to match the text parser; AF_INET6 copies all 16, so a v4-mapped address
            // lands in the same form.
            auto put = [&](const __be32 *words, Address *a) {
                a->fill(0);
                if (m.idiag_family == AF_INET) {
                    (*a)[10] = (*a)[11] = 0xff;
                    std::memcpy(a->data() + 12, words, 4);
                } else {
                    std::memcpy(a->data(), words, 16);
                }
            };
            if (m.idiag_family == AF_INET || m.idiag_family == AF_INET6) {
                put(m.id.idiag_src, &e.localAddress);
                put(m.id.idiag_dst, &e.remoteAddress);
                e.localPort = static_cast<std::uint16_t>(ntohs(m.id.idiag_sport));
                e.remotePort = static_cast<std::uint16_t>(ntohs(m.id.idiag_dport));
                e.state = m.idiag_state;
                e.uid = m.idiag_uid;
                e.inode = m.idiag_inode;
                out.push_back(e);
            }
        }
        // Messages start on 4-byte boundaries; a last message without its padding pushes pos past
        // the end, which stops the walk.
        pos += NLMSG_ALIGN(h.nlmsg_len);
        if (pos > bytes.size()) break;
    }
    return out;
}

std::vector<std::uint32_t> LoopbackServiceOwners(const std::vector<TcpTableEntry> &entries,
                                                 std::uint16_t clientPort, std::uint16_t servicePort) {
    const Address loopback = Mapped(127, 0, 0, 1), anyV4 = Mapped(0, 0, 0, 0), anyV6{};
    // The accepted end of our own connection, held by a process (inode != 0): its owner is
    // the listener's owner, and it is exactly the socket our bytes would reach.
    for (const auto &e : entries) {
        // The remote port must be clientPort, so our own client end, whose local port is
        // clientPort, never matches; inode 0 excludes sockets no process holds.
        if (e.state != kTcpListenState && e.inode != 0 && e.localPort == servicePort &&
            e.localAddress == loopback && e.remotePort == clientPort && e.remoteAddress == loopback)
            return {e.uid};
    }
    std::vector<std::uint32_t> specific, wildcard;
    for (const auto &e : entries) {
        if (e.state != kTcpListenState || e.localPort != servicePort) continue;
        if (e.localAddress == loopback) specific.push_back(e.uid);
        else if (e.localAddress == anyV4 || e.localAddress == anyV6) wildcard.push_back(e.uid);
    }
    return specific.empty() ? wildcard : specific;
}

}  // namespace clientlib::platform
