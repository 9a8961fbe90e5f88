#include "clientlib/platform/tcp_table.h"

#include <gtest/gtest.h>

namespace clientlib::platform {
namespace {

// Heading and field layout as Linux prints them; the words are little-endian.
const char kHeading[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// 127.0.0.1 = 0100007F, 0.0.0.0 = 00000000, port 7999 = 1F3F, client port 45678 = B26E.
std::string Line(const std::string &local, const std::string &remote, const char *state, unsigned uid,
                 unsigned long inode) {
    return "   0: " + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000 " +
           std::to_string(uid) + "        0 " + std::to_string(inode) + " 1 0000000000000000 100 0 0 10 0\n";
}

TEST(ParseTcpTable, ReadsAddressesPortsStateOwnerAndInode) {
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
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0].localAddress, loopback);
}

TEST(ParseTcpTable, SkipsMalformedLines) {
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

TEST(LoopbackServiceOwners, PrefersTheAcceptedSocketThenTheMostSpecificListener) {
    const std::string v6Loopback = "0000000000000000FFFF00000100007F";  // ::ffff:127.0.0.1
    const std::string v6Any(32, '0');
    struct Case {
        const char *label;
        std::string table;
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
        EXPECT_EQ(LoopbackServiceOwners(ParseTcpTable(kHeading + c.table, true), 45678, 7999), c.want);
    }
}

}  // namespace
}  // namespace clientlib::platform
