/*
 * Supplies connection defaults from environment variables through a replaceable lookup function
 * and from the process's current directory, without contacting any server: open and close do
 * nothing. resolve fills every field in one call, picks the command charset by a fixed order of
 * options and variables, and hands argc/argv back unchanged.
 */
#include "app/frontend/environment_defaults_provider.h"

#include <QDir>
#include <QFile>

#include "clientlib/support/option_set.h"

namespace oskin {

namespace {

std::optional<QByteArray> processEnvironment(const char *name) {
    // Unset and set-but-empty are kept apart here, so that setting() alone decides how an empty
    // value is treated.
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    return qgetenv(name);
}

std::optional<QByteArray> optionValue(const clientlib::OptionSet &options, char letter) {
    const clientlib::TextSpan *v = options.FindValue(letter);
    if (!v) return std::nullopt;
    // The span's length bounds the copy, so the value does not have to be NUL-terminated.
    return QByteArray(v->Data(), static_cast<int>(v->Length()));
}

}  // namespace

EnvironmentDefaultsProvider::EnvironmentDefaultsProvider() : lookup_(processEnvironment) {}

EnvironmentDefaultsProvider::EnvironmentDefaultsProvider(Lookup lookup) : lookup_(std::move(lookup)) {}

void EnvironmentDefaultsProvider::open(clientlib::ErrorSet &) {}

void EnvironmentDefaultsProvider::close() {}

std::optional<QByteArray> EnvironmentDefaultsProvider::setting(const char *name) const {
    std::optional<QByteArray> value = lookup_(name);
    // An empty variable counts as unset. For example, VZPORT="" gives no port rather than an empty
    // one.
    if (value && value->isEmpty()) return std::nullopt;
    return value;
}

// The first source present wins. For example, -C cp1252 together with VZCOMMANDCHARSET=eucjp gives
// "eucjp".
QByteArray EnvironmentDefaultsProvider::chooseCommandCharset(const clientlib::OptionSet &options) const {
    if (auto q = optionValue(options, 'Q')) return *q;
    if (auto s = setting("VZCOMMANDCHARSET")) return *s;
    if (auto c = optionValue(options, 'C')) return *c;
    if (auto s = setting("VZCHARSET")) return *s;
    return "none";
}

ConnectionDefaults EnvironmentDefaultsProvider::resolve(const clientlib::OptionSet &options, int argc, char **argv) {
    ConnectionDefaults d;
    d.commandCharset = chooseCommandCharset(options);
    d.clientName = setting("VZCLIENT");
    d.port = setting("VZPORT");
    d.userName = setting("VZUSER");
    // No length limit: the path is as long as the system allows. An unreadable directory
    // (removed while we stand in it) gives an empty path, which is left out.
    const QString cwd = QDir::currentPath();
    if (!cwd.isEmpty()) d.workingDirectory = QFile::encodeName(cwd);
    d.argc = argc;
    d.argv = argv;
    return d;
}

}  // namespace oskin
