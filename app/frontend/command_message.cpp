/*
 * Builds the parameter list each command word accepts and answers lookups and value updates on it.
 * Each parameter's state is a JSON object with "enforcement" and "generalvalue". A fresh parameter
 * is optional with the placeholder text "default", and buildSyntax raises enforcement for the
 * words that need it. Every lookup goes through find, which returns the first parameter with a
 * matching name, so setValue, setList, valueOf and isUnsatisfied all act on that one.
 */
#include "app/frontend/command_message.h"

#include <QJsonArray>

namespace oskin {

namespace {

const QString kEnforcement = QStringLiteral("enforcement");
const QString kGeneralValue = QStringLiteral("generalvalue");
const QString kDefault = QStringLiteral("default");
const QString kOptional = QStringLiteral("optional");
const QString kRequired = QStringLiteral("required");
const QString kRepeated = QStringLiteral("repeated");

bool isOneOf(const QString &name, std::initializer_list<const char *> words) {
    for (const char *w : words)
        if (name == QLatin1String(w)) return true;
    return false;
}

}  // namespace

// A fresh parameter is optional and holds the placeholder, so it never blocks validation until its
// enforcement is raised.
CommandParameter::CommandParameter(QString name)
    : name_(std::move(name)), attributes_{{kEnforcement, kOptional}, {kGeneralValue, kDefault}} {}

// Takes the attributes as given; without a "generalvalue" key, setValue and setList leave it
// unchanged and valueOf is invalid.
CommandParameter::CommandParameter(QString name, QJsonObject attributes)
    : name_(std::move(name)), attributes_(std::move(attributes)) {}

QString CommandParameter::enforcement() const { return attributes_.value(kEnforcement).toString(); }

void CommandParameter::setEnforcement(const QString &enforcement) { attributes_[kEnforcement] = enforcement; }

void CommandParameter::setGeneralValue(const QJsonValue &value) {
    // Writing the placeholder text itself keeps a required parameter unsatisfied.
    if (attributes_.contains(kGeneralValue)) attributes_[kGeneralValue] = value;
}

bool CommandParameter::isUnsatisfied() const {
    const QString e = enforcement();
    if (e == kOptional || e == kRepeated) return false;
    if (e == kRequired) {
        if (!attributes_.contains(kGeneralValue)) return true;
        return attributes_.value(kGeneralValue).toString() == kDefault;
    }
    return true;  // "default" and anything unknown
}

CommandMessage::CommandMessage(const QString &name) : name_(name) { buildSyntax(); }

// The returned reference points into the vector and is invalidated by the next append, so it must
// be used at once, as buildSyntax does.
CommandParameter &CommandMessage::appendParameter(const QString &name) {
    parameters_.emplace_back(name);
    return parameters_.back();
}

CommandParameter &CommandMessage::appendParameter(const QString &name, const QJsonObject &attributes) {
    parameters_.emplace_back(name, attributes);
    return parameters_.back();
}

// -c is always appended first among the global four, which submit's front() call relies on, and
// values are listed in this order.
void CommandMessage::buildSyntax() {
    const QString &n = name_;
    if (n == QLatin1String("message")) {
        appendParameter(QStringLiteral("infomessage"));
        return;
    }
    if (n == QLatin1String("version")) {
        appendParameter(QStringLiteral("versionfield"));
        return;
    }
    appendParameter(QStringLiteral("-c"));
    appendParameter(QStringLiteral("-C"));
    appendParameter(QStringLiteral("-p")).setEnforcement(kRequired);
    appendParameter(QStringLiteral("-u")).setEnforcement(kRequired);

    // Both diff and streamgraph keep cwd and file(s) optional, while revisiongraph and the
    // timelapse words make cwd required.
    if (n == QLatin1String("diff") || n == QLatin1String("streamgraph")) {
        appendParameter(QStringLiteral("cwd"));
        appendParameter(QStringLiteral("file(s)"));
    } else if (isOneOf(n, {"branch", "change", "pendingchange", "client", "workspace", "depot", "group", "job",
                           "label", "stream", "user"})) {
        // Repeated is never unsatisfied, so the spec words accept zero or more names.
        appendParameter(QStringLiteral("spec")).setEnforcement(kRepeated);
    } else if (n == QLatin1String("resolve")) {
        appendParameter(QStringLiteral("cwd"));
        // Starts as "false" rather than the placeholder; applyFlags rewrites it either way.
        appendParameter(QStringLiteral("-f")).setGeneralValue(QStringLiteral("false"));
        appendParameter(QStringLiteral("-c num"));
        appendParameter(QStringLiteral("file(s)")).setEnforcement(kRepeated);
    } else if (isOneOf(n, {"revisiongraph", "revgraph", "timelapse", "timelapseview", "tlv"})) {
        appendParameter(QStringLiteral("cwd")).setEnforcement(kRequired);
        appendParameter(QStringLiteral("file(s)")).setEnforcement(kRepeated);
    } else if (n == QLatin1String("submit")) {
        appendParameter(QStringLiteral("-c num"));
        parameters_.front().setEnforcement(kRequired);  // the workspace, "-c"
    }
    // Every other word (the list commands, shutdown, help) has the four global parameters only.
}

const CommandParameter *CommandMessage::find(const QString &name) const {
    // A linear scan returning the first match, so a second parameter with the same name is never
    // reached through these methods.
    for (const CommandParameter &p : parameters_)
        if (p.name() == name) return &p;
    return nullptr;
}

CommandParameter *CommandMessage::find(const QString &name) {
    // Reuses the const lookup; the cast removes only the const added to call it.
    return const_cast<CommandParameter *>(static_cast<const CommandMessage *>(this)->find(name));
}

bool CommandMessage::hasParameter(const QString &name) const { return find(name) != nullptr; }

bool CommandMessage::isUnsatisfied(const QString &name) const {
    const CommandParameter *p = find(name);
    // A missing parameter counts as unsatisfied, which is how applyArguments detects words that
    // lack both spec and file(s).
    return !p || p->isUnsatisfied();
}

bool CommandMessage::anyUnsatisfied() const {
    for (const CommandParameter &p : parameters_)
        if (p.isUnsatisfied()) return true;
    return false;
}

void CommandMessage::setValue(const QString &name, const QString &text) {
    if (CommandParameter *p = find(name)) p->setGeneralValue(text);
}

void CommandMessage::setList(const QString &name, const QStringList &texts) {
    if (CommandParameter *p = find(name)) p->setGeneralValue(QJsonArray::fromStringList(texts));
}

QVariant CommandMessage::valueOf(const QString &name) const {
    const CommandParameter *p = find(name);
    if (!p || !p->attributes().contains(kGeneralValue)) return QVariant();
    return p->attributes().value(kGeneralValue).toVariant();
}

}  // namespace oskin
