/*
 * Tests the table parsers and LoopbackServiceOwners on hand-built input: /proc/net/tcp lines made
 * by Line under a Linux heading, and netlink replies made by NetlinkMessage and DiagRecord. Text
 * is parsed with little-endian words except for one big-endian line. The owner test runs each
 * table through ParseTcpTable first, so it checks both steps together.
 */
#include "clientlib/platform/tcp_table.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace clientlib::platform {
namespace {

// Heading and field layout as Linux prints them; the words are little-endian.
const char kHeading[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// 127.0.0.1 = 0100007F, 0.0.0.0 = 00000000, port 7999 = 1F3F, client port 45678 = B26E.
std::string Line(const std::string &local, const std::string &remote, const char *state, unsigned uid,
                 unsigned long inode) {
    // Split into fields, this puts the slot "0:" first, the state at index 3, the uid at 7 and the
    // inode at 9, the positions ParseTcpTable reads; every other column is filler.
    return "   0: " + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000 " +
           std::to_string(uid) + "        0 " + std::to_string(inode) + " 1 0000000000000000 100 0 0 10 0\n";
}

TEST(ParseTcpTable, ReadsAddressesPortsStateOwnerAndInode) {
    // The garbage line sits between two good ones to show that a dropped line does not disturb the
    // line after it.
    std::string text = kHeading + Line("0100007F:1F3F", "00000000:0000", "0A", 1000, 4242) +
                       "garbage line\n" + Line("0100007F:1F3F", "0100007F:B26E", "01", 1000, 4243);
    auto entries = ParseTcpTable(text, true);
    ASSERT_EQ(entries.size(), 2u);
    const std::array<std::uint8_t, 16> loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    EXPECT_EQ(entries[0].localAddress, loopback);
    EXPECT_EQ(entries[0].localPort, 7999);
    EXPECT_EQ(entries[0].state, kTcpListenState);
    EXPECT_EQ(entries[0].uid, 1000u);
    EXPECT_EQ(entries[0].inode, 4242u);
    EXPECT_EQ(entries[1].remoteAddress, loopback);
    EXPECT_EQ(entries[1].remotePort, 45678);
    EXPECT_EQ(entries[1].state, 1);

    // The same words printed by a big-endian machine.
    auto big = ParseTcpTable(kHeading + Line("7F000001:1F3F", "00000000:0000", "0A", 7, 1), false);
    // Read big-endian, "7F000001" gives the bytes 7F 00 00 01 that "0100007F" gives when read
    // little-endian.
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0].localAddress, loopback);
}

TEST(ParseTcpTable, SkipsMalformedLines) {
    // Except for the empty line and the short one, each line has the ten fields needed, with uid
    // 1000 at index 7 and inode 1 at index 9, so it fails for its noted flaw alone.
    const char *bad[] = {
        "",
        "   0: 0100007F:1F3F 00000000:0000 0A\n",                                   // too few fields
        "   0: 0100007F1F3F 00000000:0000 0A 0:0 0:0 0 1000 0 1\n",                // no port separator
        "   0: 0100007:1F3F 00000000:0000 0A 0:0 0:0 0 1000 0 1\n",                // 7-digit address
        "   0: 0100007F:1F3 00000000:0000 0A 0:0 0:0 0 1000 0 1\n",                // 3-digit port
        "   0: 0100007F:1F3F 00000000:0000 0A 0:0 0:0 0 -5 0 1\n",                 // negative uid
        "   0: 0100007F:1F3F 00000000:0000 0A 0:0 0:0 0 99999999999 0 1\n",        // uid over 32 bits
        "   0: 0100007G:1F3F 00000000:0000 0A 0:0 0:0 0 1000 0 1\n",               // not hex
        "   x 0100007F:1F3F 00000000:0000 0A 0:0 0:0 0 1000 0 1\n",                // no slot
    };
    for (const char *line : bad) EXPECT_TRUE(ParseTcpTable(line, true).empty()) << line;
}

// One netlink message as the kernel lays it out: header, body, padding to 4 bytes.
std::string NetlinkMessage(std::uint16_t type, const void *body, size_t size) {
    // nlmsg_len counts header and body without padding, while the string is NLMSG_SPACE long with
    // zero padding, so a reader must step by the aligned length.
    nlmsghdr h{};
    h.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(size));
    h.nlmsg_type = type;
    std::string out(NLMSG_SPACE(size), '\0');
    std::memcpy(out.data(), &h, sizeof h);
    std::memcpy(out.data() + NLMSG_HDRLEN, body, size);
    return out;
}

std::string DiagRecord(int family, const char *local, std::uint16_t localPort, const char *remote,
                       std::uint16_t remotePort, int state, std::uint32_t uid, std::uint32_t inode) {
    inet_diag_msg m{};
    m.idiag_family = static_cast<std::uint8_t>(family);
    m.idiag_state = static_cast<std::uint8_t>(state);
    // inet_pton writes 4 bytes into the start of idiag_src for AF_INET and all 16 for AF_INET6,
    // the layouts the parser expects.
    inet_pton(family, local, m.id.idiag_src);
    inet_pton(family, remote, m.id.idiag_dst);
    // Ports go in network byte order, since the parser applies ntohs.
    m.id.idiag_sport = htons(localPort);
    m.id.idiag_dport = htons(remotePort);
    m.idiag_uid = uid;
    m.idiag_inode = inode;
    // The kernel appends attributes after the record; they must be skipped.
    std::string body(reinterpret_cast<const char *>(&m), sizeof m);
    // The record's size is a multiple of 4 because it holds 32-bit fields, so 10 extra bytes also
    // leave the message with padding the parser must step over.
    body += std::string(10, '\x7f');
    return NetlinkMessage(SOCK_DIAG_BY_FAMILY, body.data(), body.size());
}

TEST(ParseSockDiagReply, ReadsRecordsUntilDoneOrError) {
    const std::array<std::uint8_t, 16> loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    int zero = 0;
    // An IPv4 record and then a v4-mapped IPv6 listener, which must both yield the same loopback
    // bytes.
    std::string reply = DiagRecord(AF_INET, "127.0.0.1", 7999, "127.0.0.1", 45678, 1, 1000, 77) +
                        DiagRecord(AF_INET6, "::ffff:127.0.0.1", 7999, "::", 0, kTcpListenState, 1001, 78) +
                        NetlinkMessage(NLMSG_DONE, &zero, sizeof zero) +
                        DiagRecord(AF_INET, "127.0.0.1", 1, "127.0.0.1", 2, 1, 5, 5);  // after done: ignored
    // Cleared first because the parser writes them only at NLMSG_DONE or NLMSG_ERROR.
    bool done = false;
    int error = 0;
    auto entries = ParseSockDiagReply(reply, &done, &error);
    EXPECT_TRUE(done);
    EXPECT_EQ(error, 0);
    // Two entries, not three: the record after NLMSG_DONE is never reached.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].localAddress, loopback);
    EXPECT_EQ(entries[0].remoteAddress, loopback);
    EXPECT_EQ(entries[0].localPort, 7999);
    EXPECT_EQ(entries[0].remotePort, 45678);
    EXPECT_EQ(entries[0].uid, 1000u);
    EXPECT_EQ(entries[0].inode, 77u);
    EXPECT_EQ(entries[1].localAddress, loopback) << "v4-mapped IPv6 is the same address";
    EXPECT_EQ(entries[1].state, kTcpListenState);
    EXPECT_EQ(entries[1].uid, 1001u);

    nlmsgerr notFound{};
    // Negated as the kernel sends it; the parser must report ENOENT as a positive number.
    notFound.error = -ENOENT;
    done = false;
    // error still holds 0 from the previous check, so ENOENT afterwards can only come from this
    // reply.
    EXPECT_TRUE(ParseSockDiagReply(NetlinkMessage(NLMSG_ERROR, &notFound, sizeof notFound), &done, &error).empty());
    EXPECT_TRUE(done);
    EXPECT_EQ(error, ENOENT);

    // A message whose length runs past the bytes received ends the walk without reading on.
    std::string truncated = DiagRecord(AF_INET, "127.0.0.1", 7999, "127.0.0.1", 1, 1, 1, 1);
    // Cutting 20 bytes leaves nlmsg_len beyond the bytes held, so the record is never read and
    // done stays false.
    truncated.resize(truncated.size() - 20);
    done = false;
    error = 0;
    EXPECT_TRUE(ParseSockDiagReply(truncated, &done, &error).empty());
    EXPECT_FALSE(done);
}

TEST(LoopbackServiceOwners, PrefersTheAcceptedSocketThenTheMostSpecificListener) {
    const std::string v6Loopback = "0000000000000000FFFF00000100007F";  // ::ffff:127.0.0.1
    const std::string v6Any(32, '0');
    struct Case {
        const char *label;
        std::string table;
        // Compared as an ordered vector, so several owners must appear in table order.
        std::vector<std::uint32_t> want;
    } cases[] = {
        {"our connection's accepted end names its owner",
         Line("00000000:1F3F", "00000000:0000", "0A", 0, 10) + Line("0100007F:1F3F", "0100007F:B26E", "01", 1001, 11),
         {1001}},
        {"our own end of the connection is not the service",
         Line("0100007F:B26E", "0100007F:1F3F", "01", 0, 12) + Line("0100007F:1F3F", "00000000:0000", "0A", 1002, 13),
         {1002}},
        {"a time-wait entry (inode 0, uid printed as 0) falls back to the listener",
         Line("0100007F:1F3F", "0100007F:B26E", "06", 0, 0) + Line("0100007F:1F3F", "00000000:0000", "0A", 1003, 14),
         {1003}},
        {"127.0.0.1 wins over the wildcard",
         Line("00000000:1F3F", "00000000:0000", "0A", 2000, 15) + Line("0100007F:1F3F", "00000000:0000", "0A", 1004, 16),
         {1004}},
        {"a wildcard listener serves loopback",
         Line("00000000:1F3F", "00000000:0000", "0A", 2001, 17), {2001}},
        {"IPv6 wildcard and v4-mapped loopback",
         Line(v6Any + ":1F3F", v6Any + ":0000", "0A", 2002, 18) + Line(v6Loopback + ":1F3F", v6Any + ":0000", "0A", 2003, 19),
         {2003}},
        {"v4-mapped accepted end of a dual-stack listener",
         Line(v6Loopback + ":1F3F", v6Loopback + ":B26E", "01", 2004, 20), {2004}},
        {"several listeners of the same kind are all reported",
         Line("0100007F:1F3F", "00000000:0000", "0A", 0, 21) + Line("0100007F:1F3F", "00000000:0000", "0A", 3000, 22),
         {0, 3000}},
        {"other ports and other loopback addresses do not serve us",
         Line("0100007F:1F40", "00000000:0000", "0A", 1, 23) + Line("0200007F:1F3F", "00000000:0000", "0A", 1, 24) +
             Line("0100007F:1F3F", "0100007F:B26F", "01", 1, 25),
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Every case asks for client port 45678 and service port 7999, after parsing with
        // little-endian words.
        EXPECT_EQ(LoopbackServiceOwners(ParseTcpTable(kHeading + c.table, true), 45678, 7999), c.want);
    }
}

}  // namespace
}  // namespace clientlib::platform
