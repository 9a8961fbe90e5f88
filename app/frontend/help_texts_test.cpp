/*
 * Pins the help output byte for byte: the command list against a literal copy and against the
 * catalogue, the usage line of each catalogue word, the refusal of words outside the catalogue,
 * and the form printParameter gives each enforcement, including UTF-8 output for non-ASCII names.
 */
#include "app/frontend/help_texts.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/frontend/command_catalogue.h"

namespace oskin {
namespace {

std::string helpFor(const QByteArray &word) {
    std::ostringstream out;
    printCommandHelp(out, word);
    return out.str();
}

TEST(HelpTexts, CommandListIsExact) {
    std::ostringstream out;
    printCommandList(out);
    const std::string text = out.str();
    const std::string expected =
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
    EXPECT_EQ(text, expected);

    // Every listed name is a catalogue word; only "stream" and "pendingchange" have no line.
    std::istringstream lines(text);
    std::string line;
    QStringList listed;
    while (std::getline(lines, line))
        if (!line.empty()) {
            // Names are padded to 17 columns. "submittedchanges" fills 16 of them, so index 16 is
            // a space on every line, including the longest one.
            EXPECT_EQ(line[16], ' ') << line;
            // The listed name is the text up to the first space.
            listed << QString::fromStdString(line.substr(0, line.find(' ')));
        }
    QStringList unlisted;
    for (const QString &w : commandCatalogue())
        if (!listed.contains(w)) unlisted << w;
    // unlisted follows catalogue order, where "pendingchange" comes before "stream".
    EXPECT_EQ(unlisted, QStringList({"pendingchange", "stream"}));
    for (const QString &w : listed) EXPECT_TRUE(isCatalogueWord(w)) << w.toStdString();
}

TEST(HelpTexts, UsageLineOfEveryWord) {
    struct Case { const char *word; const char *shown; };
    // The global parameters and cwd never show. For example, resolve's cwd is hidden, -f and -c
    // num appear as optional, and file(s) appears as repeated. Submit hides its required "-c" and
    // shows only "-c num".
    const Case cases[] = {
        {"branchmappings", ""}, {"branches", ""}, {"groups", ""}, {"jobs", ""}, {"labels", ""},
        {"pendingchanges", ""}, {"streams", ""}, {"submittedchanges", ""}, {"users", ""},
        {"workspaces", ""}, {"clients", ""}, {"shutdown", ""}, {"help", ""},
        {"diff", " [ file(s) ]"}, {"streamgraph", " [ file(s) ]"},
        {"branch", " [ spec, ... ]"}, {"change", " [ spec, ... ]"}, {"pendingchange", " [ spec, ... ]"},
        {"client", " [ spec, ... ]"}, {"workspace", " [ spec, ... ]"}, {"depot", " [ spec, ... ]"},
        {"group", " [ spec, ... ]"}, {"job", " [ spec, ... ]"}, {"label", " [ spec, ... ]"},
        {"stream", " [ spec, ... ]"}, {"user", " [ spec, ... ]"},
        {"resolve", " [ -f ] [ -c num ] [ file(s), ... ]"},
        {"revisiongraph", " [ file(s), ... ]"}, {"revgraph", " [ file(s), ... ]"},
        {"timelapseview", " [ file(s), ... ]"}, {"tlv", " [ file(s), ... ]"},
        {"timelapse", " [-l linenumber] [ file(s), ... ]"},
        {"submit", " [ -c num ]"},
    };
    QStringList seen;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        seen << c.word;
        EXPECT_EQ(helpFor(c.word), std::string("\n") + c.word + " command options and syntax:\noskin [options] " +
                                       c.word + c.shown + "\n");
    }
    // Both lists are sorted before comparing, so the table must name each catalogue word exactly
    // once, in any order.
    seen.sort();
    QStringList all = commandCatalogue();
    all.sort();
    EXPECT_EQ(seen, all);
}

TEST(HelpTexts, WordsOutsideTheCatalogueAreRefused) {
    // "-h" is refused too, since help accepts only catalogue words.
    for (const char *word : {"Diff", "DIFF", "version", "message", "", "diff ", "-h"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(helpFor(word), "Invalid help command request...\n");
    }
    // Six bytes, "diff" plus NUL plus "x", must not match "diff".
    EXPECT_EQ(helpFor(QByteArray("diff\0x", 6)), "Invalid help command request...\n");
}

TEST(HelpTexts, ParameterFormsByEnforcement) {
    struct Case { const char *enforcement; std::string written; };
    const Case cases[] = {
        {"optional", "[ p q ]"}, {"repeated", "[ p q, ... ]"}, {"required", "p q"}, {"default", ""}, {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.enforcement);
        std::ostringstream out;
        // A name containing a space is written as it is, with no quoting.
        printParameter(out, CommandParameter("p q", QJsonObject{{"enforcement", c.enforcement}}));
        EXPECT_EQ(out.str(), c.written);
    }
    // Non-ASCII names go out as UTF-8.
    CommandMessage m;
    // A message built by hand has no global parameters, so its one parameter, which defaults to
    // optional, is shown, and both names come back as the same UTF-8 bytes.
    m.setName(QString::fromUtf8("d\xc3\xa9j\xc3\xa0"));
    m.appendParameter(QString::fromUtf8("\xc3\xa9"));
    std::ostringstream out;
    printSyntax(out, m);
    EXPECT_EQ(out.str(), "\nd\xc3\xa9j\xc3\xa0 command options and syntax:\noskin [options] d\xc3\xa9j\xc3\xa0 [ \xc3\xa9 ]\n");
}

}  // namespace
}  // namespace oskin
