/*
 * Turns one frame's payload into report lines. The payload is first parsed as a command message,
 * and only when that gives no command name is it tried as a reply, and then only to name the
 * version request. A command gives a header line with its name and message version, then one line
 * per parameter with its enforcement, when that is not empty, and its "generalvalue" attribute.
 * Every text passes through printableReplyText.
 */
#include "tools/fendra_standin/command_report.h"

#include <QJsonArray>
#include <QJsonValue>

#include "app/servicelink/message_codec.h"
#include "app/servicelink/reply_reader.h"

namespace fendra_standin {
namespace {

QByteArray shown(const QString &text) { return oskin::printableReplyText(text); }

// Texts as they are; lists as ["a", "b"] so that spaces and empty entries stay visible.
QByteArray describeValue(const QJsonValue &value) {
    if (value.isString()) return shown(value.toString());
    if (value.isArray()) {
        QByteArray out = "[";
        const QJsonArray items = value.toArray();
        for (int i = 0; i < items.size(); ++i) {
            if (i) out += ", ";
            // A list entry that is not a text converts to an empty string, so it shows as "".
            out += '"' + shown(items.at(i).toString()) + '"';
        }
        return out + "]";
    }
    // An absent attribute is undefined here; null, numbers, booleans, objects and lists of other
    // kinds fall through to "(not a text)".
    if (value.isUndefined()) return "(no value)";
    return "(not a text)";
}

}  // namespace

QByteArray describeFrame(const QByteArray &payload) {
    const oskin::CommandMessage command = oskin::fromJson(payload);
    if (command.name().isEmpty()) {
        const oskin::Reply reply = oskin::decodeReply(payload);
        if (reply.kind == oskin::Reply::Kind::Version) return "received \"version\"\n";
        return "received a frame that is no command (" + QByteArray::number(payload.size()) + " bytes)\n";
    }
    QByteArray out = "received \"" + shown(command.name()) + "\" (message version " +
                     QByteArray::number(command.messageVersion()) + ")\n";
    for (const oskin::CommandParameter &p : command.parameters()) {
        out += "  " + shown(p.name());
        const QString enforcement = p.enforcement();
        if (!enforcement.isEmpty()) out += " (" + shown(enforcement) + ")";
        out += ": " + describeValue(p.attributes().value(QLatin1String("generalvalue"))) + "\n";
    }
    return out;
}

}  // namespace fendra_standin
