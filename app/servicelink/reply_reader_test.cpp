/*
 * Checks the reply reader from outside. Frames must come out the same however the stream is split,
 * lengths above the limit must fail the reader, and non-positive lengths must be skipped. It also
 * checks that decodeReply picks the kind and text from each payload and that printableReplyText
 * escapes control characters. Header, Frame and Drain build and empty the streams the cases use.
 */
#include "app/servicelink/reply_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace oskin {
namespace {

// Writes the length big-endian, most significant byte first, as the reader expects;
// Header(0x80000000) gives 80 00 00 00.
QByteArray Header(quint32 length) {
    QByteArray h(4, '\0');
    h[0] = static_cast<char>(length >> 24);
    h[1] = static_cast<char>(length >> 16);
    h[2] = static_cast<char>(length >> 8);
    h[3] = static_cast<char>(length);
    return h;
}

QByteArray Frame(const QByteArray &payload) { return Header(static_cast<quint32>(payload.size())) + payload; }

// Pulls payloads until next returns false, which happens both for an incomplete frame and for a
// failed reader.
std::vector<QByteArray> Drain(ReplyFrameReader &reader) {
    std::vector<QByteArray> out;
    QByteArray p;
    while (reader.next(&p)) out.push_back(p);
    return out;
}

TEST(ReplyFrameReader, TakesFramesOnlyWhenComplete) {
    // Header(0) and Header(0xFFFFFFFF) are non-positive lengths (0 and -1 as signed), so each is
    // dropped with its header and only two payloads remain.
    const QByteArray stream = Frame("{\"a\":1}") + Header(0) + Header(0xFFFFFFFFu) + Frame("xyz");
    // Every way of cutting the stream in two gives the same frames.
    for (int cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        ReplyFrameReader reader;
        // cut runs from 0 to the whole stream, so some splits land inside a header and some inside
        // a payload.
        reader.append(stream.left(cut));
        std::vector<QByteArray> got = Drain(reader);
        reader.append(stream.mid(cut));
        for (const QByteArray &p : Drain(reader)) got.push_back(p);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], "{\"a\":1}");
        EXPECT_EQ(got[1], "xyz");
        EXPECT_FALSE(reader.failed());
    }
}

TEST(ReplyFrameReader, RefusesLengthsAboveTheLimit) {
    struct Case {
        const char *label;
        quint32 length;
        bool fails;
    } cases[] = {
        {"exactly the limit waits for its bytes", 1u << 20, false},
        {"one above the limit", (1u << 20) + 1, true},
        {"largest positive length; 4 + L overflows 32 bits", 0x7FFFFFFFu, true},
        {"negative length is skipped with its header", 0x80000000u, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ReplyFrameReader reader;
        // Only three bytes follow the header, so no frame here is ever complete.
        reader.append(Header(c.length) + "abc");
        QByteArray p;
        EXPECT_FALSE(reader.next(&p));
        EXPECT_EQ(reader.failed(), c.fails);
        // A failed reader takes nothing more, even a good frame.
        reader.append(Frame("ok"));
        // This is also false for the two cases that do not fail. The limit case still waits for
        // its megabyte. In the negative case, the leftover "abc" plus the new header's first byte
        // are read as a length above the limit.
        EXPECT_EQ(reader.next(&p), false);
    }
    // Without trailing bytes, the skipped negative header leaves the next frame aligned, so it is
    // read whole.
    ReplyFrameReader negative;
    negative.append(Header(0x80000000u) + Frame("ok"));
    QByteArray p;
    ASSERT_TRUE(negative.next(&p));
    EXPECT_EQ(p, "ok");
}

TEST(DecodeReply, NamesMessageAndVersionReplies) {
    using K = Reply::Kind;
    struct Case {
        const char *label;
        QByteArray payload;
        K kind;
        QString text;
    } cases[] = {
        {"message", R"({"message":{"infomessage":{"enforcement":"optional","generalvalue":"Opening diff"}}})",
         K::Message, "Opening diff"},
        {"version", R"({"version":{"versionfield":{"enforcement":"optional","generalvalue":"LINUX/2024.1/42"}}})",
         K::Version, "LINUX/2024.1/42"},
        {"both: version is last in key order",
         R"({"message":{"infomessage":{"generalvalue":"m"}},"version":{"versionfield":{"generalvalue":"v"}}})",
         K::Version, "v"},
        {"value that is not a text", R"({"version":{"versionfield":{"generalvalue":["a"]}}})", K::Version, ""},
        {"missing attribute", R"({"message":{}})", K::Message, ""},
        {"a command, not a reply", R"({"diff":{},"messageversion":{"msgversion":"1"}})", K::Other, ""},
        {"not JSON", "{\"message\":", K::Other, ""},
        {"array at the top", "[1,2]", K::Other, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        Reply r = decodeReply(c.payload);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.text, c.text);
    }
}

TEST(PrintableReplyText, EscapesControlCharactersButLineFeedAndTab) {
    struct Case {
        QString in;
        QByteArray want;
    } cases[] = {
        {"plain text", "plain text"},
        {"two\nlines\tand tab", "two\nlines\tand tab"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {QString("cr\r bs\b nul") + QChar(0) + "!", "cr\\x0d bs\\x08 nul\\x00!"},
        {QString("del") + QChar(0x7f), "del\\x7f"},
        {QString("csi") + QChar(0x9b) + "31m", "csi\\u009b31m"},
        {QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac"), "caf\xc3\xa9 \xe2\x82\xac"},
    };
    // Prints the input on failure so the failing case can be identified.
    for (const auto &c : cases) EXPECT_EQ(printableReplyText(c.in), c.want) << c.in.toStdString();
}

}  // namespace
}  // namespace oskin
