// Runs the built oskin binary for every outcome decided on the command line: none of them
// reaches the event loop, so no network is involved.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <sstream>

#include "app/frontend/command_line.h"
#include "app/frontend/help_texts.h"
#include "testing/built_program.h"

namespace oskin {
namespace {

// The exit code and both output streams of one run.
struct Result {
    int exitCode;
    QByteArray out;
    QByteArray err;
};

// Runs the built binary with exactly the given environment. A run longer than 10 seconds fails the
// test but still returns whatever output was read.
Result runOskin(const QStringList &args, const QProcessEnvironment &env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(testing_support::BuiltProgram(OSKIN_BINARY)), args);
    EXPECT_TRUE(p.waitForFinished(10000));
    return Result{p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// A null word gives the command list, and any other word gives that word's usage. The driver's
// output is checked against this in-process output.
QByteArray helpText(const char *word) {
    std::ostringstream out;
    if (word)
        printCommandHelp(out, word);
    else
        printCommandList(out);
    return QByteArray::fromStdString(out.str());
}

TEST(OskinDriver, CommandLineOutcomesExitWithMinusOne) {
    // VZPORT and VZUSER are set so that only each case's own cause stops the command. noUser drops
    // VZUSER to reach the missing-user message.
    QProcessEnvironment withDefaults = QProcessEnvironment::systemEnvironment();
    withDefaults.insert("VZPORT", "1666");
    withDefaults.insert("VZUSER", "bob");
    QProcessEnvironment noUser = withDefaults;
    noUser.remove("VZUSER");

    // This prefix is followed by the lower-cased word with no newline, as the cases show: "Frob"
    // gives "frob", and "-V" after "-p x" is reported as "-v".
    const QByteArray unknown = "Unknown command or option flag passed.\noskin help for usage.\nInvalid command: ";
    struct Case {
        const char *name;
        QStringList args;
        QProcessEnvironment env;
        QByteArray out;
    };
    const Case cases[] = {
        {"no arguments", {}, withDefaults, "No arguments were passed to oskin...\n"},
        {"short usage", {"-h", "-p", "x"}, withDefaults, kShortUsage},
        {"options only", {"-p", "x"}, withDefaults, "No command was passed to oskin...\n"},
        {"unknown word", {"Frob"}, withDefaults, unknown + "frob"},
        {"raw bytes of an unknown word", {QString::fromUtf8("\xC3\xA9T")}, withDefaults, unknown + "\xC3\xA9t"},
        {"-V after an option", {"-p", "x", "-V"}, withDefaults, unknown + "-v"},
        {"command list", {"help"}, withDefaults, helpText(nullptr)},
        {"usage of timelapse", {"help", "timelapse"}, withDefaults, helpText("timelapse")},
        {"help word not lower-cased", {"help", "DIFF"}, withDefaults, "Invalid help command request...\n"},
        {"no user", {"users"}, noUser, "Required user is missing...\n"},
        {"submit without workspace", {"submit"}, withDefaults, "Required workspace is missing...\n"},
        {"changelist not a number", {"-c", "ws", "submit", "-c", "1x"}, withDefaults, "Changelist id must be a number...\n"},
        {"extra argument", {"streams", "extra"}, withDefaults, "Unexpected argument at the end of the command line...\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = runOskin(c.args, c.env);
        // main returns -1 for every outcome decided on the command line, and a POSIX process exit
        // code shows that as 255.
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_EQ(r.out, c.out);
        // Every message goes to standard output and none to standard error.
        EXPECT_EQ(r.err, "");
    }
}

TEST(OskinDriver, EveryHelpWordPrintsItsUsage) {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *word : {"branchmappings", "branches", "diff", "groups", "branch", "change", "pendingchange",
                             "client", "workspace", "depot", "group", "job", "label", "stream", "user", "jobs",
                             "labels", "pendingchanges", "resolve", "revisiongraph", "revgraph", "streamgraph",
                             "streams", "submit", "submittedchanges", "timelapse", "timelapseview", "tlv", "users",
                             "workspaces", "clients", "shutdown", "help"}) {
        SCOPED_TRACE(word);
        const Result r = runOskin({"help", word}, env);
        // Even a successful help request ends with 255, since help is decided on the command line.
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_EQ(r.out, helpText(word));
        EXPECT_TRUE(r.out.contains(QByteArray("oskin [options] ") + word));
    }
}

}  // namespace
}  // namespace oskin
