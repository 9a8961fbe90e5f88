/*
 * Tests RpcSendBuffer byte for byte against hand-written hex bodies. It also covers the
 * little-endian length of a large value, Clear with a value open, a copy made before later
 * changes, and the trace lines at several "rpc" levels, including secrets and values built in
 * place.
 */
#include "clientlib/rpc/rpc_send_buffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "clientlib/rpc/rpc_test_support.h"

namespace clientlib {
namespace {

using rpc_test::FromHex;
using rpc_test::ToHex;

// The body as a string, NULs included, so it can be compared in hex or against Var.
std::string Bytes(const RpcSendBuffer &b) { return b.Data().ToString(); }

TEST(RpcSendBufferTest, BodiesAreTheVariablesBackToBack) {
    struct Case {
        const char *name;
        std::function<void(RpcSendBuffer &)> build;
        const char *hex;
    };
    // The smallest body is 11 bytes: "func" (4), NUL, the length 01 00 00 00, 'x', and the value's
    // terminating NUL.
    const Case cases[] = {
        {"func alone is the smallest body", [](RpcSendBuffer &b) { b.Store("func", "x"); },
         "66 75 6E 63 00 01 00 00 00 78 00"},
        {"a value built in place is closed by the next Store",
         [](RpcSendBuffer &b) {
             b.BeginValue("data").Append("abc");
             b.Store("func", "f");
         },
         "64 61 74 61 00 03 00 00 00 61 62 63 00  66 75 6E 63 00 01 00 00 00 66 00"},
        {"an empty name is a positional argument", [](RpcSendBuffer &b) { b.Store("", "a1"); },
         "00 02 00 00 00 61 31 00"},
        {"an empty value", [](RpcSendBuffer &b) { b.Store("k", ""); }, "6B 00 00 00 00 00 00"},
        {"NUL bytes inside a value are counted", [](RpcSendBuffer &b) { b.Store("v", TextSpan("\0a\0", 3)); },
         "76 00 03 00 00 00 00 61 00 00"},
        {"the same name twice is kept twice",
         [](RpcSendBuffer &b) {
             b.Store("n", "1");
             b.Store("n", "2");
         },
         "6E 00 01 00 00 00 31 00  6E 00 01 00 00 00 32 00"},
        {"a secret is the same bytes on the wire", [](RpcSendBuffer &b) { b.StoreSecret("password", "pw"); },
         "70 61 73 73 77 6F 72 64 00 02 00 00 00 70 77 00"},
        {"an open value is closed by the next BeginValue",
         [](RpcSendBuffer &b) {
             b.BeginValue("a").Append("1");
             b.BeginValue("b");
             b.EndValue();
         },
         "61 00 01 00 00 00 31 00  62 00 00 00 00 00 00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RpcSendBuffer b;
        c.build(b);
        // Any value left open by a case is closed here. Cases that closed everything are
        // unchanged, since EndValue with nothing open writes nothing.
        b.EndValue();
        // Both sides go through hex so that a mismatch shows as readable bytes.
        EXPECT_EQ(ToHex(Bytes(b)), ToHex(FromHex(c.hex)));
        EXPECT_FALSE(b.HasOpenValue());
    }
}

TEST(RpcSendBufferTest, LengthOfALargeValueIsLittleEndian) {
    RpcSendBuffer b;
    // 0x012345 is 74565 bytes. Its length is written as 45 23 01 00, so all three non-zero bytes
    // are checked for order.
    std::string value(0x012345, 'v');
    b.Store("d", TextSpan(value.data(), value.size()));
    EXPECT_EQ(ToHex(Bytes(b).substr(0, 6)), "64 00 45 23 01 00");
    // 7 bytes of framing: the one-byte name, its NUL, four length bytes, and the value's
    // terminator.
    EXPECT_EQ(b.Length(), value.size() + 7);
}

TEST(RpcSendBufferTest, ClearAndCopy) {
    RpcSendBuffer b;
    b.Store("a", "1");
    // The copy is taken while "a" is the only variable and it is closed, so the later open value
    // and Clear must not reach it.
    RpcSendBuffer copy(b);
    b.BeginValue("open").Append("xyz");
    // Clearing with a value open must also forget the open offset, or the next Store would write a
    // length into the new body.
    b.Clear();
    EXPECT_EQ(b.Length(), 0u);
    EXPECT_FALSE(b.HasOpenValue());
    b.Store("func", "x");
    EXPECT_EQ(ToHex(Bytes(b)), "66 75 6E 63 00 01 00 00 00 78 00");
    EXPECT_EQ(Bytes(copy), rpc_test::Var("a", "1"));
}

// Trace lines at the "rpc" levels; secrets never show.
TEST(RpcSendBufferTest, TraceLines) {
    const std::string big(120, 'b');
    // A 120-byte value, so it is big. At level 9 its first 40 bytes show: 0x01 escaped as "%01",
    // then "ab%" as it stands, then 36 'c'.
    std::string binary =
        "\x01"
        "ab%" +
        std::string(116, 'c');
    struct Case {
        const char *name;
        int level;
        bool secret;
        std::string value;
        std::vector<std::string> lines;
    };
    // 110 bytes is where "<big>" starts, so 109 bytes still print in full. Level 8 already
    // replaces a big value, but only from level 9 is it cut and escaped. Secrets show as
    // "<secret>" at every level and size.
    const Case cases[] = {
        {"below level 3 nothing", 2, false, "v", {}},
        {"level 3 small", 3, false, "v", {"RpcSendBuffer n = v\n"}},
        {"level 8 big", 8, false, big, {"RpcSendBuffer n = <big>\n"}},
        {"level 9 small", 9, false, "v", {"RpcSendBuffer n = v\n"}},
        {"109 bytes are not big",
         9,
         false,
         std::string(109, 'x'),
         {"RpcSendBuffer n = " + std::string(109, 'x') + "\n"}},
        {"level 9 big is cut to 40 bytes, escaped",
         9,
         false,
         binary,
         {"RpcSendBuffer n = <truncated> %01ab%" + std::string(36, 'c') + "\n"}},
        {"secret at level 3", 3, true, "hunter2", {"RpcSendBuffer n = <secret>\n"}},
        {"secret at level 9, big", 9, true, big, {"RpcSendBuffer n = <secret>\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        net_test::ConfigScope config;
        config.Set(("rpc=" + std::to_string(c.level)).c_str());
        net_test::TraceCapture trace;
        RpcSendBuffer b;
        TextSpan value(c.value.data(), c.value.size());
        if (c.secret) {
            b.StoreSecret("n", value);
        } else {
            b.Store("n", value);
        }
        // The whole list is compared, so below level 3 no line at all may appear.
        EXPECT_EQ(trace.lines, c.lines);
    }
}

// Even at level 9, a value built with BeginValue and closed by EndValue leaves no trace line.
TEST(RpcSendBufferTest, ValuesBuiltInPlaceAreNotTraced) {
    net_test::ConfigScope config;
    config.Set("rpc=9");
    net_test::TraceCapture trace;
    RpcSendBuffer b;
    b.BeginValue("data").Append("file contents");
    b.EndValue();
    EXPECT_TRUE(trace.lines.empty());
}

}  // namespace
}  // namespace clientlib
