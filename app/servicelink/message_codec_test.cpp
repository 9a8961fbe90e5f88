/*
 * Checks the codec against fixed bytes. toJson must produce exactly the expected payloads,
 * including member order and string escaping. frameHeader must write a signed big-endian length,
 * and encodeFrame must put that header in front of the payload. fromJson must rebuild commands and
 * turn malformed input into an empty command. Each table case carries a SCOPED_TRACE label, so a
 * failure names its case.
 */
#include "app/servicelink/message_codec.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace oskin {
namespace {

// Turns a hex literal into raw bytes, so that expected headers read as the four bytes on the wire.
QByteArray bytes(const char *hex) { return QByteArray::fromHex(hex); }

// A diff command with every placeholder filled; the first payload case spells out its exact JSON,
// and the round-trip and framing tests reuse it.
CommandMessage filledDiff() {
    CommandMessage c("diff");
    c.setValue("-C", "none");
    c.setValue("-c", "ws1");
    c.setValue("-p", "1666");
    c.setValue("-u", "bob");
    c.setValue("cwd", "C:\\w");
    c.setList("file(s)", {"a.txt"});
    return c;
}

TEST(MessageCodec, EncodesTheDocumentedPayloadsByteForByte) {
    CommandMessage shutdown("shutdown");
    shutdown.setValue("-p", "1666");
    CommandMessage resolve("resolve");
    resolve.setValue("-f", "true");
    resolve.setList("file(s)", {"a", "b"});
    CommandMessage submit("submit");
    submit.setValue("-c", "ws");
    submit.setValue("-c num", "42");
    CommandMessage empty;

    // The expected payloads are written out in full, so any change in key order, attributes or the
    // messageversion member breaks byte equality.
    struct Case { const char *name; CommandMessage command; QByteArray payload; };
    const Case cases[] = {
        {"diff example", filledDiff(),
         R"J({"diff":{"-C":{"enforcement":"optional","generalvalue":"none"},"-c":{"enforcement":"optional","generalvalue":"ws1"},"-p":{"enforcement":"required","generalvalue":"1666"},"-u":{"enforcement":"required","generalvalue":"bob"},"cwd":{"enforcement":"optional","generalvalue":"C:\\w"},"file(s)":{"enforcement":"optional","generalvalue":["a.txt"]}},"messageversion":{"msgversion":"1"}})J"},
        {"version has no messageversion", CommandMessage("version"),
         R"J({"version":{"versionfield":{"enforcement":"optional","generalvalue":"default"}}})J"},
        {"shutdown carries all four, placeholders as default", shutdown,
         R"J({"messageversion":{"msgversion":"1"},"shutdown":{"-C":{"enforcement":"optional","generalvalue":"default"},"-c":{"enforcement":"optional","generalvalue":"default"},"-p":{"enforcement":"required","generalvalue":"1666"},"-u":{"enforcement":"required","generalvalue":"default"}}})J"},
        {"resolve sorts -c num and -f", resolve,
         R"J({"messageversion":{"msgversion":"1"},"resolve":{"-C":{"enforcement":"optional","generalvalue":"default"},"-c":{"enforcement":"optional","generalvalue":"default"},"-c num":{"enforcement":"optional","generalvalue":"default"},"-f":{"enforcement":"optional","generalvalue":"true"},"-p":{"enforcement":"required","generalvalue":"default"},"-u":{"enforcement":"required","generalvalue":"default"},"cwd":{"enforcement":"optional","generalvalue":"default"},"file(s)":{"enforcement":"repeated","generalvalue":["a","b"]}}})J"},
        {"submit", submit,
         R"J({"messageversion":{"msgversion":"1"},"submit":{"-C":{"enforcement":"optional","generalvalue":"default"},"-c":{"enforcement":"required","generalvalue":"ws"},"-c num":{"enforcement":"optional","generalvalue":"42"},"-p":{"enforcement":"required","generalvalue":"default"},"-u":{"enforcement":"required","generalvalue":"default"}}})J"},
        {"empty command", empty, R"J({"":{},"messageversion":{"msgversion":"1"}})J"},
    };
    // Comparing whole QByteArrays checks the compact form too: a single extra space or a reordered
    // key fails the case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toJson(c.command), c.payload);
    }
}

// Uses "version" for encoding because its payload has no messageversion member, so the expected
// bytes are just the one escaped value inside a fixed frame.
TEST(MessageCodec, EscapesStringsAsJsonRequires) {
    struct Case { const char *name; QString value; QByteArray encoded; };
    const Case cases[] = {
        {"quote and backslash", "a\"b\\c", R"J("a\"b\\c")J"},
        {"named controls", "\b\f\n\r\t", R"J("\b\f\n\r\t")J"},
        {"other controls", QString::fromLatin1("\x01\x1f", 2), R"J("\u0001\u001f")J"},
        {"nul", QString(QChar(0)), R"J("\u0000")J"},
        {"delete and slash stay", "\x7f/", "\"\x7f/\""},
        {"non-ascii as utf-8", QString::fromUtf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"),
         "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
    };
    // Each case first checks the exact escaped bytes, then that decoding restores the original
    // string.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CommandMessage m("version");
        m.setValue("versionfield", c.value);
        EXPECT_EQ(toJson(m), R"J({"version":{"versionfield":{"enforcement":"optional","generalvalue":)J" + c.encoded + "}}}");
        // And the value survives a round trip through the decoder (under a catalogue word).
        CommandMessage d("help");
        d.setValue("-u", c.value);
        EXPECT_EQ(fromJson(toJson(d)).valueOf("-u").toString(), c.value);
    }
}

// The -1 case shows the length is written as a two's-complement signed integer, not as an unsigned
// one.
TEST(MessageCodec, FrameHeaderIsBigEndianSignedLength) {
    struct Case { qint32 length; QByteArray header; };
    const Case cases[] = {
        {0, bytes("00000000")}, {300, bytes("0000012c")}, {0x01020304, bytes("01020304")},
        {0x7fffffff, bytes("7fffffff")}, {-1, bytes("ffffffff")},
    };
    for (const Case &c : cases) EXPECT_EQ(frameHeader(c.length), c.header) << c.length;

    // Both calls build the same command, so encodeFrame must equal frameHeader of the payload size
    // followed by the payload.
    const QByteArray payload = toJson(filledDiff());
    const QByteArray frame = encodeFrame(filledDiff());
    ASSERT_EQ(frame.size(), payload.size() + 4);
    EXPECT_EQ(frame.left(4), frameHeader(payload.size()));
    EXPECT_EQ(frame.mid(4), payload);
    // A 300-byte payload carries 00 00 01 2C.
    CommandMessage big("version");
    // The default versionfield value "default" is 7 characters; replacing it with n x's changes
    // the size by n - 7, so n = 300 - size + 7 makes the payload exactly 300 bytes.
    big.setValue("versionfield", QString(300 - toJson(big).size() + 7, 'x'));
    ASSERT_EQ(toJson(big).size(), 300);
    EXPECT_EQ(encodeFrame(big).left(4), bytes("0000012c"));
}

TEST(MessageCodec, DecodesPayloads) {
    {
        const CommandMessage c = fromJson(
            R"J({"diff":{"cwd":{"enforcement":"optional","generalvalue":"x"}},"messageversion":{"msgversion":"7"}})J");
        EXPECT_EQ(c.name(), "diff");
        ASSERT_EQ(c.parameters().size(), 1u);
        EXPECT_EQ(c.parameters()[0].name(), "cwd");
        EXPECT_EQ(c.valueOf("cwd").toString(), "x");
        EXPECT_EQ(c.messageVersion(), 7);
        // The decoded version (7) is kept apart from the command's own version, which stays 1.
        EXPECT_EQ(c.ownMessageVersion(), 1);
    }
    {
        // Encoding then decoding gives back the name, the parameters and their attributes.
        const CommandMessage in = filledDiff();
        // The encoded attributes include enforcement, and decoding must bring back the same values
        // for every parameter.
        const CommandMessage out = fromJson(toJson(in));
        EXPECT_EQ(out.name(), in.name());
        ASSERT_EQ(out.parameters().size(), in.parameters().size());
        for (const CommandParameter &p : in.parameters()) {
            SCOPED_TRACE(p.name().toStdString());
            EXPECT_TRUE(out.hasParameter(p.name()));
            EXPECT_EQ(out.valueOf(p.name()), in.valueOf(p.name()));
        }
    }
    // The version column shows that messageVersion stays 1 when the payload has no messageversion
    // member. It becomes 0 when the member is present but its text does not parse: a JSON number
    // gives an empty string from toString, and toInt of that is 0.
    struct Case { const char *name; QByteArray payload; QString command; int params; int version; };
    const Case cases[] = {
        {"not json", "{\"diff\":", "", 0, 1},
        {"empty", "", "", 0, 1},
        {"array at top", R"J([{"diff":{}}])J", "", 0, 1},
        {"message is no catalogue word", R"J({"message":{"infomessage":{"generalvalue":"hi"}}})J", "", 0, 1},
        {"version is no catalogue word", R"J({"version":{"versionfield":{"generalvalue":"v"}}})J", "", 0, 1},
        {"upper-case word", R"J({"DIFF":{"cwd":{}}})J", "", 0, 1},
        {"version not a number", R"J({"messageversion":{"msgversion":"x"}})J", "", 0, 0},
        {"version as json number", R"J({"messageversion":{"msgversion":7}})J", "", 0, 0},
        {"params not an object", R"J({"diff":"x"})J", "diff", 0, 1},
        {"attributes not an object", R"J({"diff":{"cwd":5}})J", "diff", 1, 1},
        {"two words accumulate, last name wins", R"J({"users":{"a":{}},"diff":{"b":{},"c":{}}})J", "users", 3, 1},
        {"unknown keys ignored", R"J({"zzz":{"a":{}},"help":{}})J", "help", 0, 1},
    };
    // Worked case: in "two words accumulate", the keys iterate in sorted order, diff then users.
    // So users names the command, and a, b and c together give 3 parameters.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CommandMessage m = fromJson(c.payload);
        EXPECT_EQ(m.name(), c.command);
        EXPECT_EQ(static_cast<int>(m.parameters().size()), c.params);
        EXPECT_EQ(m.messageVersion(), c.version);
    }
}

}  // namespace
}  // namespace oskin
