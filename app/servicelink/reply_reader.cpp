/*
 * Splits received bytes into length-prefixed payloads, reads each JSON payload as a kind and a
 * text, and escapes that text for a terminal. Callers feed bytes to append and call next until it
 * returns false. Each payload then goes to decodeReply, and its text is shown through
 * printableReplyText. The reader's buffer and failed flag carry partial frames and a refusal from
 * one call to the next.
 */
#include "app/servicelink/reply_reader.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace oskin {

void ReplyFrameReader::append(const QByteArray &bytes) {
    if (!failed_) buffer_.append(bytes);
}

bool ReplyFrameReader::next(QByteArray *payload) {
    while (!failed_ && buffer_.size() >= 4) {
        const auto *b = reinterpret_cast<const unsigned char *>(buffer_.constData());
        // The length is read big-endian and as signed: header 00 00 00 05 gives 5, while FF FF FF
        // FF gives -1, which the next check skips.
        const qint32 length = static_cast<qint32>(static_cast<quint32>(b[0]) << 24 | static_cast<quint32>(b[1]) << 16 |
                                                  static_cast<quint32>(b[2]) << 8 | static_cast<quint32>(b[3]));
        if (length <= 0) {
            buffer_.remove(0, 4);
            continue;
        }
        if (length > kMaxReplyPayload) {
            failed_ = true;
            buffer_.clear();
            return false;
        }
        const qint64 frameSize = qint64{4} + length;
        // An incomplete frame stays buffered untouched, so a later append can complete it; for
        // example, length 5 needs 9 bytes in the buffer.
        if (buffer_.size() < frameSize) return false;
        *payload = buffer_.mid(4, length);
        buffer_.remove(0, static_cast<int>(frameSize));
        return true;
    }
    return false;
}

Reply decodeReply(const QByteArray &payload) {
    Reply reply;
    const QJsonDocument doc = QJsonDocument::fromJson(payload);
    // Invalid JSON or a root that is not an object leaves kind Other and text empty.
    if (!doc.isObject()) return reply;
    const QJsonObject root = doc.object();
    // QJsonObject iterates in key order, so "version" comes after "message".
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        QString attribute;
        if (it.key() == QLatin1String("message")) {
            reply.kind = Reply::Kind::Message;
            attribute = QStringLiteral("infomessage");
        } else if (it.key() == QLatin1String("version")) {
            reply.kind = Reply::Kind::Version;
            attribute = QStringLiteral("versionfield");
        } else {
            continue;
        }
        // This runs for each matching key, so the last one visited sets both kind and text; any
        // missing level yields an empty text.
        reply.text = it.value().toObject().value(attribute).toObject().value(QLatin1String("generalvalue")).toString();
    }
    return reply;
}

QByteArray printableReplyText(const QString &text) {
    static const char kHex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const ushort c = ch.unicode();
        const bool c0 = (c < 0x20 && c != '\n' && c != '\t') || c == 0x7f;
        const bool c1 = c >= 0x80 && c <= 0x9f;  // UTF-8 C2 80..C2 9F; 9B is a CSI to some terminals
        if (c0 || c1) {
            out.append(c0 ? QLatin1String("\\x") : QLatin1String("\\u00"));
            out.append(QLatin1Char(kHex[c >> 4]));
            out.append(QLatin1Char(kHex[c & 15]));
        } else {
            out.append(ch);
        }
    }
    return out.toUtf8();
}

}  // namespace oskin
