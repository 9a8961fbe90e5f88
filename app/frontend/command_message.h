// One command on its way to the fendra service: a name and an ordered list of named
// parameters, each carrying its JSON attributes {"enforcement", "generalvalue"}. A command
// made from a name gets exactly the parameters its word accepts (buildSyntax); the front end
// fills them through setValue/setList and checks them with isUnsatisfied before the service
// link encodes the command.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace oskin {

class CommandParameter {
public:
    // A new parameter: {"enforcement": "optional", "generalvalue": "default"}.
    explicit CommandParameter(QString name);
    CommandParameter(QString name, QJsonObject attributes);

    const QString &name() const { return name_; }
    const QJsonObject &attributes() const { return attributes_; }

    // The "enforcement" text, empty when the key is absent.
    QString enforcement() const;
    void setEnforcement(const QString &enforcement);

    // Replaces "generalvalue" only when the key is present (a decoded parameter may lack it).
    void setGeneralValue(const QJsonValue &value);

    // "default" enforcement: always; "optional"/"repeated": never; "required": while the
    // value is absent or reads as the text "default" (a list reads as "" and so counts as
    // set); any other enforcement: always.
    bool isUnsatisfied() const;

private:
    QString name_;
    QJsonObject attributes_;
};

class CommandMessage {
public:
    // An empty command: no name and no parameters, message version 1 (the decoder's start).
    CommandMessage() = default;
    // A command for name, with the parameters its word accepts.
    explicit CommandMessage(const QString &name);

    const QString &name() const { return name_; }
    void setName(const QString &name) { name_ = name; }

    const std::vector<CommandParameter> &parameters() const { return parameters_; }
    CommandParameter &appendParameter(const QString &name);
    CommandParameter &appendParameter(const QString &name, const QJsonObject &attributes);

    int messageVersion() const { return messageVersion_; }
    void setMessageVersion(int version) { messageVersion_ = version; }
    // The version this program speaks; always 1.
    int ownMessageVersion() const { return 1; }

    // Appends the parameters of the command's word (see the table in the .cpp).
    void buildSyntax();

    bool hasParameter(const QString &name) const;
    // True when no parameter has this name, else the first such parameter's answer.
    bool isUnsatisfied(const QString &name) const;
    bool anyUnsatisfied() const;

    // Set the first parameter of this name's "generalvalue" to a text or a list of texts.
    // Nothing happens when there is no such parameter or it carries no "generalvalue".
    void setValue(const QString &name, const QString &text);
    void setList(const QString &name, const QStringList &texts);

    // The first such parameter's "generalvalue" as a QString or a QVariantList of texts;
    // an invalid QVariant when the parameter or the key is absent.
    QVariant valueOf(const QString &name) const;

private:
    const CommandParameter *find(const QString &name) const;
    CommandParameter *find(const QString &name);

    QString name_;
    std::vector<CommandParameter> parameters_;
    int messageVersion_ = 1;
};

// The handle shared by the front end, the launcher and the service client.
using CommandHandle = QSharedPointer<CommandMessage>;

}  // namespace oskin
