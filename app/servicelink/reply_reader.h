// Frames the fendra service sends back on the connection that carried a command: the same
// 4-byte big-endian length and JSON payload as a command frame, but naming "message" (with an
// "infomessage" text) or "version" (with a "versionfield" text). The command decoder takes only
// catalogue words as names, so replies have a decoder of their own here.
//
// The reader never trusts the peer's length: the sum "4 + L" is computed in 64 bits, a length
// above kMaxReplyPayload makes the reader fail for good (the caller then drops the connection)
// and a length of zero or below is skipped with its header. Reply texts are for a terminal and
// are shown through printableReplyText.
#pragma once

#include <QByteArray>
#include <QString>

namespace oskin {

class ReplyFrameReader {
public:
    static constexpr qint64 kMaxReplyPayload = 1 << 20;

    // Adds received bytes. After a failure nothing more is taken.
    void append(const QByteArray &bytes);

    // Takes the next complete payload out of the buffer; false when none is complete yet or
    // the reader has failed.
    bool next(QByteArray *payload);

    // A header announced more than kMaxReplyPayload bytes.
    bool failed() const { return failed_; }

private:
    QByteArray buffer_;
    bool failed_ = false;
};

struct Reply {
    enum class Kind { Other, Message, Version };
    Kind kind = Kind::Other;
    // "infomessage" of a message reply, "versionfield" of a version reply: the attribute's
    // "generalvalue" read as text (empty when it is not a text).
    QString text;
};

// With both names present the last one in key order ("version") decides, as in the command
// decoder. Anything that is not a JSON object naming "message" or "version" is Kind::Other.
Reply decodeReply(const QByteArray &payload);

// The text as UTF-8 with every control character other than line feed and tab written as
// \xNN (C0 and DEL) or \u00NN (C1), so a reply cannot move the cursor, clear the screen or
// retitle the terminal.
QByteArray printableReplyText(const QString &text);

}  // namespace oskin
