/*
 * Turns the process's arguments into a ready CommandMessage, or prints usage, help or one refusal
 * and returns false. parse keeps the provider open for the whole run and closes it on every way
 * out. Options go through three passes over one OptionSet: connection options on the process's own
 * array so the provider can resolve defaults, then help/version flags and the connection options
 * again on the provider's array, which leaves the command word. The message gets settings then
 * options, and validate, applyFlags and applyArguments then run in that order on the words after
 * the command.
 */
#include "app/frontend/command_line.h"

#include <new>

#include "app/frontend/command_catalogue.h"
#include "app/frontend/help_texts.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/option_set.h"

namespace oskin {

using clientlib::ErrorSet;
using clientlib::OptionSet;
using clientlib::TextSpan;

const char kShortUsage[] =
    "\noskin [options] command [arg ...]\n\n"
    "Options:\n"
    "\t-h -?           print this message\n"
    "\t-V              print client version\n"
    "\t-c client       set client name (default $VZCLIENT)\n"
    "\t-C charset      set character set (default $VZCHARSET)\n"
    "\t-p port         set server port (default $VZPORT)\n"
    "\t-u user         set user's username (default $VZUSER)\n\n"
    "Try 'oskin help' for information on Morvanti commands.\n";

namespace {

// Handed to every option pass; the passes' errors are never shown.
constexpr clientlib::MessageId kUsage{0, "oskin help for usage."};
const char kConnectionFlags[] = "p:u:C:c:Q:";
// Pass 2 looks only for these and runs from the first argument, so they count only while they
// lead: {"-p","x","-h"} leaves "-h" to be taken as the command word.
const char kHelpFlags[] = "Vh?";
const char kCommandFlags[] = "c:f";

QString utf8(const char *bytes, qsizetype length) { return QString::fromUtf8(bytes, static_cast<int>(length)); }
QString utf8(const QByteArray &bytes) { return QString::fromUtf8(bytes); }

std::optional<QString> optionText(const OptionSet &options, char letter) {
    const TextSpan *v = options.FindValue(letter);
    if (!v) return std::nullopt;
    return utf8(v->Data(), v->Length());
}

// ASCII folding only, byte by byte: what tolower does in the C locale, for every byte value.
QByteArray lowerCased(const char *word) {
    QByteArray out(word);
    for (char &c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Bytes of 0x80 and above stay as they are, so a non-ASCII word is printed back with only
        // its ASCII capitals folded.
        if (u >= 'A' && u <= 'Z') c = static_cast<char>(u - 'A' + 'a');
    }
    return out;
}

// Closes the provider on every way out of parse.
struct ProviderSession {
    explicit ProviderSession(ConnectionDefaultsProvider &p) : provider(p) {}
    ~ProviderSession() { provider.close(); }
    ConnectionDefaultsProvider &provider;
};

}  // namespace

CommandLine::CommandLine(ConnectionDefaultsProvider &provider, std::ostream &out) : provider_(provider), out_(out) {}

CommandLine::~CommandLine() = default;

bool CommandLine::parse(int argc, char **argv) {
    ErrorSet errors;
    // Built before open, so close runs after every return below, and after the flush, while the
    // stream still holds everything written.
    ProviderSession session(provider_);
    provider_.open(errors);
    const bool ready = parseWithProvider(argc, argv, errors);
    out_.flush();
    return ready;
}

// errors collects the provider's and every pass's problems; it is never shown.
bool CommandLine::parseWithProvider(int argc, char **argv, ErrorSet &errors) {
    if (argc < 2) {
        out_ << "No arguments were passed to oskin...\n";
        return false;
    }

    OptionSet options;
    int count = argc - 1;
    char **args = argv + 1;
    options.ParseArgs(count, args, kConnectionFlags, OptionSet::CountAny, kUsage, errors);

    const ConnectionDefaults defaults = provider_.resolve(options, argc, argv);

    // Passes 2 and 3 start again after the program name, on the provider's array.
    const bool ownArray = !defaults.argv || defaults.argc < 1;
    // A null or empty returned array falls back to the process's own arguments; either way, index
    // 0 is the program name and is skipped.
    count = (ownArray ? argc : defaults.argc) - 1;
    args = (ownArray ? argv : defaults.argv) + 1;
    options.ParseArgs(count, args, kHelpFlags, OptionSet::CountOne, kUsage, errors);
    if (options.FindValue('h') || options.FindValue('?')) {
        out_ << kShortUsage;
        return false;
    }
    // -V returns before pass 3 and before validate, so words after it and missing defaults are
    // ignored; the version message has no connection parameters.
    if (options.FindValue('V')) {
        commandName_ = "version";
        command_ = CommandHandle::create(QStringLiteral("version"));
        return true;
    }
    // Pass 3 consumes the connection options again, on the chosen array, and leaves count/args at
    // the first non-option, which becomes the command word; a lone "-p" with no value leaves
    // nothing.
    options.ParseArgs(count, args, kConnectionFlags, OptionSet::CountAny, kUsage, errors);
    if (count <= 0 || !args) {
        out_ << "No command was passed to oskin...\n";
        return false;
    }

    commandName_ = lowerCased(args[0]);
    --count;
    ++args;
    // Checked after lower-casing, so "DIFF" is accepted as diff, while "version" and "message" are
    // refused because they are not catalogue words.
    if (!isCatalogueWord(commandName_)) {
        out_ << "Unknown command or option flag passed.\noskin help for usage.\nInvalid command: ";
        out_.write(commandName_.constData(), commandName_.size());
        return false;
    }
    // Help never builds a command. With no further word it prints the list; otherwise it prints
    // the help for the next word as typed (not lower-cased) and ignores the rest.
    if (commandName_ == "help") {
        if (count <= 0)
            printCommandList(out_);
        else
            printCommandHelp(out_, QByteArray(args[0]));
        return false;
    }

    try {
        command_ = CommandHandle::create(QString::fromLatin1(commandName_));
    } catch (const std::bad_alloc &) {
        out_ << "Some command or command option was invalid...\n";
        return false;
    }
    CommandMessage &c = *command_;

    // Settings first, then the options given on the command line, which override them.
    // Option values are the bytes of the process's own arguments as pass 1 recorded them.
    c.setValue(QStringLiteral("-C"), utf8(defaults.commandCharset));
    if (defaults.clientName) c.setValue(QStringLiteral("-c"), utf8(*defaults.clientName));
    if (defaults.port) c.setValue(QStringLiteral("-p"), utf8(*defaults.port));
    if (defaults.userName) c.setValue(QStringLiteral("-u"), utf8(*defaults.userName));
    if (defaults.workingDirectory) c.setValue(QStringLiteral("cwd"), utf8(*defaults.workingDirectory));
    if (auto v = optionText(options, 'p')) c.setValue(QStringLiteral("-p"), *v);
    if (auto v = optionText(options, 'u')) c.setValue(QStringLiteral("-u"), *v);
    if (auto v = optionText(options, 'C')) c.setValue(QStringLiteral("-C"), *v);
    if (auto v = optionText(options, 'c')) c.setValue(QStringLiteral("-c"), *v);

    return validate(c, count, args);
}

bool CommandLine::validate(CommandMessage &command, int &count, char **&args) {
    struct Required {
        const char *name;
        const char *message;
    };
    static const Required kRequired[] = {
        {"-C", "Required charset is missing...\n"},
        {"-c", "Required workspace is missing...\n"},
        {"-p", "Required server is missing...\n"},
        {"-u", "Required user is missing...\n"},
    };
    // Checked in this order, stopping at the first failure. For messages from buildSyntax, -C
    // never fails, -c fails only for submit, and -p/-u fail while they still hold the placeholder
    // "default".
    for (const Required &r : kRequired)
        if (command.isUnsatisfied(QLatin1String(r.name))) {
            out_ << r.message;
            return false;
        }
    // An invalid value means the word has no cwd parameter; only revisiongraph, revgraph,
    // timelapse, timelapseview and tlv make it required.
    if (command.valueOf(QStringLiteral("cwd")).isValid() && command.isUnsatisfied(QStringLiteral("cwd"))) {
        out_ << "Required working directory is missing...\n";
        return false;
    }
    return applyFlags(command, count, args) && applyArguments(command, count, args);
}

bool CommandLine::applyFlags(CommandMessage &command, int &count, char **&args) {
    OptionSet flags;
    ErrorSet errors;  // a bad flag just ends the flags; it stays among the arguments
    flags.ParseArgs(count, args, kCommandFlags, OptionSet::CountAny, kUsage, errors);

    // Only resolve has -f, and it is always written, "true" when the flag was given; the flag on
    // any other word is dropped.
    if (command.hasParameter(QStringLiteral("-f")))
        command.setValue(QStringLiteral("-f"), flags.FindValue('f') ? QStringLiteral("true") : QStringLiteral("false"));

    const TextSpan *number = flags.FindValue('c');
    // A -c value on a word without "-c num", such as diff, is consumed by the flag pass and
    // discarded.
    if (number && command.hasParameter(QStringLiteral("-c num"))) {
        for (uint32_t i = 0; i < number->Length(); ++i) {
            const char b = (*number)[i];
            // Every byte must be 0–9. An empty value passes with no iterations, and bytes above
            // 0x7F fail whichever way char is signed.
            if (b < '0' || b > '9') {
                out_ << "Changelist id must be a number...\n";
                return false;
            }
        }
        command.setValue(QStringLiteral("-c num"), utf8(number->Data(), number->Length()));
    }
    return true;
}

bool CommandLine::applyArguments(CommandMessage &command, int &count, char **&args) {
    const QString spec = QStringLiteral("spec");
    const QString files = QStringLiteral("file(s)");
    // For messages from buildSyntax, spec and file(s) are optional or repeated and so never
    // unsatisfied; this branch is taken only when the word has neither, and then any leftover word
    // is refused.
    if (command.isUnsatisfied(spec) && command.isUnsatisfied(files)) {
        if (count > 0) {
            out_ << "Unexpected argument at the end of the command line...\n";
            return false;
        }
        return true;
    }
    if (count <= 0) return true;
    QStringList list;
    // Every remaining word is taken, including dash-prefixed ones the flag pass left, and count
    // ends at 0.
    for (; count > 0; --count, ++args) list << QString::fromUtf8(args[0]);
    command.setList(command.isUnsatisfied(spec) ? files : spec, list);
    return true;
}

}  // namespace oskin
