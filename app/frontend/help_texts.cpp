/*
 * Writes the help output: a fixed command list, and a usage line for one command, derived from the
 * CommandMessage its word builds. printCommandHelp checks the word against the catalogue and
 * builds the message. printSyntax then walks the parameters, skips those oskin fills itself, and
 * lets printParameter format each one by its enforcement. Qt strings go out as UTF-8 bytes, and
 * plain text goes straight to the stream.
 */
#include "app/frontend/help_texts.h"

#include "app/frontend/command_catalogue.h"

namespace oskin {

namespace {

// "stream" and "pendingchange" are accepted words without a line of their own.
const char kCommandList[] =
    "\n\n"
    "help             Print the requested help message\n"
    "branchmappings   Shows list of branch mappings\n"
    "branches         Same as branchmappings. Shows list of branch mappings\n"
    "diff             Shows diff dialog\n"
    "groups           Shows list of groups\n"
    "branch           Show/Edit branch\n"
    "change           Show/Edit change\n"
    "client           Same as workspace. Show/Edit workspace\n"
    "workspace        Show/Edit workspace\n"
    "depot            Show/Edit depot\n"
    "group            Show/Edit group\n"
    "job              Show/Edit job\n"
    "label            Show/Edit label\n"
    "user             Show/Edit user\n"
    "jobs             Shows list of jobs\n"
    "labels           Shows list of labels\n"
    "pendingchanges   Shows list of pending changes\n"
    "resolve          Launches resolve dialog\n"
    "revisiongraph    Shows revision graph\n"
    "revgraph         Same as revisiongraph. Shows revision graph\n"
    "streamgraph      Shows stream graph pane\n"
    "streams          Shows list of streams\n"
    "submit           Launches submit dialog\n"
    "submittedchanges Shows list of submitted changes\n"
    "timelapse        Shows timelapse view\n"
    "timelapseview    Same as timelapse. Shows timelapse view\n"
    "tlv              Same as timelapse. Shows timelapse view\n"
    "users            Shows list of users\n"
    "workspaces       Shows list of workspaces\n"
    "clients          Same as workspaces. Shows list of workspaces\n"
    "shutdown         Shut downs the fendra service\n\n";

// Raw UTF-8 bytes are written with an explicit size, so non-ASCII names arrive as UTF-8 and
// nothing is cut at a NUL.
void write(std::ostream &out, const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    out.write(utf8.constData(), utf8.size());
}

}  // namespace

// The list is printed verbatim and is not built from the catalogue, so a new word needs a line
// here as well.
void printCommandList(std::ostream &out) { out << kCommandList; }

void printCommandHelp(std::ostream &out, const QByteArray &word) {
    // The exact-match check refuses other letter case and embedded NUL bytes before any message is
    // built.
    if (!isCatalogueWord(word)) {
        out << "Invalid help command request...\n";
        return;
    }
    // Only catalogue words reach this point, so the Latin-1 conversion sees plain ASCII.
    printSyntax(out, CommandMessage(QString::fromLatin1(word)));
}

void printSyntax(std::ostream &out, const CommandMessage &command) {
    out << "\n";
    write(out, command.name());
    out << " command options and syntax:\n";
    out << "oskin [options] ";
    write(out, command.name());
    // The comparison is on the exact name, so only "timelapse" gets the line-number hint, not its
    // aliases "timelapseview" and "tlv".
    if (command.name() == QLatin1String("timelapse")) out << " [-l linenumber]";
    for (const CommandParameter &p : command.parameters()) {
        const QString &n = p.name();
        // Whole names are compared, so submit's "-c num" is still shown while the plain "-c" is
        // skipped.
        if (n == QLatin1String("-c") || n == QLatin1String("-C") || n == QLatin1String("-p") ||
            n == QLatin1String("-u") || n == QLatin1String("cwd"))
            continue;
        out << " ";
        printParameter(out, p);
    }
    out << "\n";
}

// An enforcement other than these three writes nothing, which leaves only the space that
// printSyntax wrote before the call.
void printParameter(std::ostream &out, const CommandParameter &parameter) {
    const QString e = parameter.enforcement();
    if (e == QLatin1String("optional")) {
        out << "[ ";
        write(out, parameter.name());
        out << " ]";
    } else if (e == QLatin1String("repeated")) {
        out << "[ ";
        write(out, parameter.name());
        out << ", ... ]";
    } else if (e == QLatin1String("required")) {
        write(out, parameter.name());
    }
}

}  // namespace oskin
