#include "app/servicelink/message_codec.h"

#include <QDataStream>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/frontend/command_catalogue.h"

namespace oskin {

namespace {
const QString kMessageVersion = QStringLiteral("messageversion");
const QString kMsgVersion = QStringLiteral("msgversion");
}  // namespace

QByteArray toJson(const CommandMessage &command) {
    // QJsonObject keeps its members sorted by key (UTF-16 code units), which is the order
    // the service expects; a later parameter of the same name would replace an earlier one.
    QJsonObject params;
    for (const CommandParameter &p : command.parameters()) params.insert(p.name(), p.attributes());
    QJsonObject root;
    root.insert(command.name(), params);
    if (command.name() != QLatin1String("version"))
        root.insert(kMessageVersion, QJsonObject{{kMsgVersion, QString::number(command.ownMessageVersion())}});
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

CommandMessage fromJson(const QByteArray &payload) {
    CommandMessage command;
    const QJsonDocument doc = QJsonDocument::fromJson(payload);
    if (!doc.isObject()) return command;
    const QJsonObject root = doc.object();
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        if (isCatalogueWord(it.key())) {
            command.setName(it.key());
            const QJsonObject params = it.value().toObject();
            for (auto p = params.constBegin(); p != params.constEnd(); ++p)
                command.appendParameter(p.key(), p.value().toObject());
        } else if (it.key() == kMessageVersion) {
            // toInt leaves 0 when the text is not a decimal number.
            command.setMessageVersion(it.value().toObject().value(kMsgVersion).toString().toInt());
        }
    }
    return command;
}

QByteArray frameHeader(qint32 length) {
    QByteArray header;
    QDataStream out(&header, QIODevice::WriteOnly);  // big-endian by default
    out << length;
    return header;
}

QByteArray encodeFrame(const CommandMessage &command) {
    const QByteArray payload = toJson(command);
    return frameHeader(static_cast<qint32>(payload.size())) + payload;
}

}  // namespace oskin
