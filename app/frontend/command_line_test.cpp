/*
 * Drives CommandLine::parse end to end with a fake connection-defaults provider and an in-memory
 * stream. Each run compares the printed text, the ready flag, the command name and the command's
 * parameter values. Every run builds a fresh argv with "oskin" in front, so cases list only the
 * words after the program name. Table-driven tests cover refusals, help, accepted commands and -V.
 * The last test gives the provider a different array to show which values come from which array.
 */
#include "app/frontend/command_line.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <sstream>
#include <string>
#include <vector>

#include "app/frontend/help_texts.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/option_set.h"

namespace oskin {
namespace {

// A provider that hands out fixed defaults and records how it was called.
class FakeProvider : public ConnectionDefaultsProvider {
public:
    // Raises an error on the shared ErrorSet on every run; the refusal and acceptance tables pass
    // only if parse ignores it.
    void open(clientlib::ErrorSet &errors) override {
        calls += "open;";
        // Whatever the provider reports must change nothing.
        errors.Raise(clientlib::MessageId{0x30000000u | 1u, "Connect to server failed."});
    }
    // Returns ownArgs with the caller's argc unless replacedArgs is set, in which case its data
    // and size become the array that passes 2 and 3 use; it also records whether pass 1 found -p.
    ConnectionDefaults resolve(const clientlib::OptionSet &options, int argc, char **) override {
        calls += "resolve;";
        sawPort = options.FindValue('p') != nullptr;
        ConnectionDefaults d = defaults;
        d.argc = argc;
        d.argv = replacedArgs.empty() ? ownArgs : replacedArgs.data();
        if (!replacedArgs.empty()) d.argc = static_cast<int>(replacedArgs.size());
        return d;
    }
    void close() override { calls += "close;"; }

    ConnectionDefaults defaults;
    char **ownArgs = nullptr;
    std::vector<char *> replacedArgs;  // when set, the array passes 2 and 3 work on
    std::string calls;
    bool sawPort = false;
};

// Holds argv storage for one run.
struct Argv {
    // "oskin" is inserted as argv[0] before the pointers are taken, and ptrs ends with a null like
    // a real argv. storage must not change afterwards, since each pointer points into its string.
    explicit Argv(std::vector<std::string> words) : storage(std::move(words)) {
        storage.insert(storage.begin(), "oskin");
        for (std::string &s : storage) ptrs.push_back(&s[0]);
        ptrs.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(storage.size()); }
    char **argv() { return ptrs.data(); }
    std::vector<std::string> storage;
    std::vector<char *> ptrs;
};

struct Outcome {
    bool ready = false;
    std::string out;
    CommandHandle command;
    QByteArray name;
    std::string calls;
};

// Points the fake at the same array parse receives, so without replacedArgs passes 2 and 3 reread
// the process's own arguments. The returned handle keeps the command alive after the CommandLine
// is gone.
Outcome run(std::vector<std::string> words, ConnectionDefaults defaults) {
    Argv a(std::move(words));
    FakeProvider provider;
    provider.defaults = defaults;
    provider.ownArgs = a.argv();
    std::ostringstream out;
    CommandLine line(provider, out);
    Outcome r;
    r.ready = line.parse(a.argc(), a.argv());
    r.out = out.str();
    r.command = line.command();
    r.name = line.commandName();
    r.calls = provider.calls;
    return r;
}

// Every default is set, so a case drops one field to reach exactly one refusal; cwd only matters
// for words with a cwd parameter.
ConnectionDefaults fullDefaults() {
    ConnectionDefaults d;
    d.commandCharset = "none";
    d.clientName = QByteArray("ws1");
    d.port = QByteArray("1666");
    d.userName = QByteArray("bob");
    d.workingDirectory = QByteArray("/w");
    return d;
}

// "name=value" for every parameter whose value is not the placeholder; lists as [a|b].
std::string values(const CommandMessage &c) {
    std::string out;
    // Parameters come out in buildSyntax order (-c, -C, -p, -u, then the word's own), not in the
    // order parse set them, and enforcement is not shown.
    for (const CommandParameter &p : c.parameters()) {
        const QJsonValue v = p.attributes().value("generalvalue");
        QString text;
        if (v.isArray()) {
            QStringList items;
            for (const QJsonValue &i : v.toArray()) items << i.toString();
            text = "[" + items.join('|') + "]";
        } else {
            text = v.toString();
            // Only a text placeholder is skipped; an empty list would still print as [].
            if (text == "default") continue;
        }
        out += p.name().toStdString() + "=" + text.toStdString() + ";";
    }
    return out;
}

// No trailing newline: the offending word is written right after it.
const char kUnknown[] = "Unknown command or option flag passed.\noskin help for usage.\nInvalid command: ";

TEST(CommandLine, RefusalsPrintTheirMessage) {
    ConnectionDefaults noPort = fullDefaults();
    noPort.port.reset();
    ConnectionDefaults noUser = fullDefaults();
    noUser.userName.reset();
    ConnectionDefaults noClient = fullDefaults();
    noClient.clientName.reset();
    ConnectionDefaults noCwd = fullDefaults();
    noCwd.workingDirectory.reset();
    // Setting the user to the placeholder text itself leaves -u unsatisfied, the same as having no
    // user.
    ConnectionDefaults placeholderUser = fullDefaults();
    placeholderUser.userName = QByteArray("default");

    struct Case {
        const char *name;
        std::vector<std::string> args;
        ConnectionDefaults defaults;
        std::string out;
    };
    // For {"-p","x","-h"}, pass 2 finds no help flag and pass 3 takes -p x, so "-h" becomes the
    // command word; "-V" in the same place is lower-cased to "-v". "checks run in order" shows the
    // missing-server check firing before applyArguments ever sees "extra".
    const Case cases[] = {
        {"no arguments", {}, fullDefaults(), "No arguments were passed to oskin...\n"},
        {"options only", {"-p", "x"}, fullDefaults(), "No command was passed to oskin...\n"},
        {"option missing its value", {"-p"}, fullDefaults(), "No command was passed to oskin...\n"},
        {"-h", {"-h", "-p", "x"}, fullDefaults(), kShortUsage},
        {"-?", {"-?"}, fullDefaults(), kShortUsage},
        {"-h after the word is no help", {"streams", "-h"}, fullDefaults(), "Unexpected argument at the end of the command line...\n"},
        {"-h after an option is a command word", {"-p", "x", "-h"}, fullDefaults(), std::string(kUnknown) + "-h"},
        {"-V after an option", {"-p", "x", "-V"}, fullDefaults(), std::string(kUnknown) + "-v"},
        {"unknown option", {"-x", "diff"}, fullDefaults(), std::string(kUnknown) + "-x"},
        {"unknown word lower-cased", {"Frob"}, fullDefaults(), std::string(kUnknown) + "frob"},
        {"raw bytes of the word", {"\xC3\x89T\xFF"}, fullDefaults(), std::string(kUnknown) + "\xC3\x89t\xFF"},
        {"version is no word", {"version"}, fullDefaults(), std::string(kUnknown) + "version"},
        {"message is no word", {"MESSAGE"}, fullDefaults(), std::string(kUnknown) + "message"},
        {"submit without workspace", {"submit"}, noClient, "Required workspace is missing...\n"},
        {"no port", {"diff"}, noPort, "Required server is missing...\n"},
        {"no user", {"users"}, noUser, "Required user is missing...\n"},
        {"user still the placeholder", {"users"}, placeholderUser, "Required user is missing...\n"},
        {"timelapse without cwd", {"timelapse", "f"}, noCwd, "Required working directory is missing...\n"},
        {"changelist not a number", {"submit", "-c", "12a"}, fullDefaults(), "Changelist id must be a number...\n"},
        {"changelist with sign", {"resolve", "-c", "+1"}, fullDefaults(), "Changelist id must be a number...\n"},
        {"changelist non-ascii digit", {"submit", "-c\xD9\xA1"}, fullDefaults(), "Changelist id must be a number...\n"},
        {"extra argument", {"streams", "extra"}, fullDefaults(), "Unexpected argument at the end of the command line...\n"},
        {"extra after flags", {"shutdown", "-f", "x"}, fullDefaults(), "Unexpected argument at the end of the command line...\n"},
        {"checks run in order", {"submit", "extra"}, noPort, "Required server is missing...\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run(c.args, c.defaults);
        EXPECT_FALSE(r.ready);
        EXPECT_EQ(r.out, c.out);
        // open and close always pair up, and resolve runs once whenever there were arguments.
        EXPECT_EQ(r.calls, c.args.empty() ? "open;close;" : "open;resolve;close;");
    }
}

TEST(CommandLine, HelpIsAnsweredByTheFrontEnd) {
    std::ostringstream list, diff;
    // Expected texts come from calling the help printers directly, so these cases check routing
    // rather than wording.
    printCommandList(list);
    printCommandHelp(diff, "diff");
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string out;
    };
    // "HELP" is lower-cased as the command word, but the word after it is passed as typed, so
    // "DIFF" and "version" both get the invalid-request text.
    const Case cases[] = {
        {"list", {"help"}, list.str()},
        {"upper-case help word", {"HELP"}, list.str()},
        {"one word", {"help", "diff"}, diff.str()},
        {"further words ignored", {"help", "diff", "submit"}, diff.str()},
        {"word not lower-cased", {"help", "DIFF"}, "Invalid help command request...\n"},
        {"help for version", {"help", "version"}, "Invalid help command request...\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run(c.args, fullDefaults());
        EXPECT_FALSE(r.ready);
        EXPECT_EQ(r.out, c.out);
        // Help returns false without building a command, so the handle stays null.
        EXPECT_TRUE(r.command.isNull());
    }
}

TEST(CommandLine, AcceptedCommandsCarryTheirValues) {
    ConnectionDefaults noClient = fullDefaults();
    noClient.clientName.reset();
    ConnectionDefaults latin = fullDefaults();
    latin.commandCharset = "iso8859-1";
    struct Case {
        const char *name;
        std::vector<std::string> args;
        ConnectionDefaults defaults;
        const char *command;
        std::string values;
    };
    // The four global parameters as fullDefaults sets them, in parameter order; words with cwd,
    // -f, -c num, spec or file(s) append after them.
    const std::string base = "-c=ws1;-C=none;-p=1666;-u=bob;";
    // In "resolve -fc5 a", the joined flags give -f=true and -c num=5, and "a" goes to file(s). In
    // "diff -c 5 x", the 5 is consumed but dropped, since diff has no "-c num". In "-c ws submit",
    // the global option satisfies submit's required workspace although noClient supplies none.
    const Case cases[] = {
        {"list command", {"streams"}, fullDefaults(), "streams", base},
        {"word lower-cased", {"DIFF"}, fullDefaults(), "diff", base + "cwd=/w;"},
        {"options override defaults", {"-p", "x:1", "-u", "al", "-C", "utf8", "-c", "ws2", "users"}, fullDefaults(),
         "users", "-c=ws2;-C=utf8;-p=x:1;-u=al;"},
        {"joined option values", {"-px:1", "-ual", "users"}, fullDefaults(), "users", "-c=ws1;-C=none;-p=x:1;-u=al;"},
        {"first occurrence of an option wins", {"-p", "a", "-p", "b", "users"}, fullDefaults(), "users",
         "-c=ws1;-C=none;-p=a;-u=bob;"},
        {"the provider's charset is sent", {"users"}, latin, "users", "-c=ws1;-C=iso8859-1;-p=1666;-u=bob;"},
        {"submit with -c option", {"-c", "ws", "submit"}, noClient, "submit", "-c=ws;-C=none;-p=1666;-u=bob;"},
        {"submit with changelist", {"submit", "-c", "12"}, fullDefaults(), "submit", base + "-c num=12;"},
        {"submit with empty changelist", {"submit", "-c", ""}, fullDefaults(), "submit", base + "-c num=;"},
        {"resolve without -f", {"resolve"}, fullDefaults(), "resolve", base + "cwd=/w;-f=false;"},
        {"resolve with -f and files", {"resolve", "-f", "a", "b"}, fullDefaults(), "resolve",
         base + "cwd=/w;-f=true;file(s)=[a|b];"},
        {"resolve with -fc5", {"resolve", "-fc5", "a"}, fullDefaults(), "resolve",
         base + "cwd=/w;-f=true;-c num=5;file(s)=[a];"},
        {"diff drops -c", {"diff", "-c", "5", "x"}, fullDefaults(), "diff", base + "cwd=/w;file(s)=[x];"},
        {"diff takes every argument", {"diff", "a", "b", "c"}, fullDefaults(), "diff", base + "cwd=/w;file(s)=[a|b|c];"},
        {"bad flag stays an argument", {"diff", "-x", "y"}, fullDefaults(), "diff", base + "cwd=/w;file(s)=[-x|y];"},
        {"flags stop at a non-option", {"diff", "a", "-f"}, fullDefaults(), "diff", base + "cwd=/w;file(s)=[a|-f];"},
        {"spec list", {"branch", "name1", "name2"}, fullDefaults(), "branch", base + "spec=[name1|name2];"},
        {"timelapse -l is an argument", {"timelapse", "-l", "10", "file"}, fullDefaults(), "timelapse",
         base + "cwd=/w;file(s)=[-l|10|file];"},
        {"lone dash is an argument", {"diff", "-"}, fullDefaults(), "diff", base + "cwd=/w;file(s)=[-];"},
        {"non-ascii and controls as utf-8", {"diff", "\xC3\xA9\t\n"}, fullDefaults(), "diff",
         base + "cwd=/w;file(s)=[\xC3\xA9\t\n];"},
        {"-f on a command without it is dropped", {"shutdown", "-f"}, fullDefaults(), "shutdown", base},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run(c.args, c.defaults);
        EXPECT_EQ(r.out, "");
        ASSERT_TRUE(r.ready);
        ASSERT_FALSE(r.command.isNull());
        EXPECT_EQ(r.name, c.command);
        EXPECT_EQ(r.command->name(), c.command);
        EXPECT_EQ(values(*r.command), c.values);
        // Acceptance means validate passed, so no parameter may still be unsatisfied.
        EXPECT_FALSE(r.command->anyUnsatisfied());
    }
}

TEST(CommandLine, VersionFlagSendsVersionAndNothingElse) {
    // Whatever follows -V is ignored; "-hV" prints usage because -h is checked first.
    for (std::vector<std::string> args : {std::vector<std::string>{"-V"}, {"-V", "diff"}, {"-V", "diff", "a", "b"},
                                          {"-hV"}}) {
        SCOPED_TRACE(args[0] + std::to_string(args.size()));
        // Empty defaults still succeed, since -V returns before validate and the version message
        // has no connection parameters.
        const Outcome r = run(args, ConnectionDefaults());
        if (args[0] == "-hV") {
            EXPECT_FALSE(r.ready);
            EXPECT_EQ(r.out, kShortUsage);
            continue;
        }
        EXPECT_TRUE(r.ready);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.name, "version");
        ASSERT_FALSE(r.command.isNull());
        EXPECT_EQ(r.command->name(), "version");
        // The version message's only parameter keeps the placeholder, which values() skips.
        EXPECT_EQ(values(*r.command), "");
    }
}

TEST(CommandLine, OptionValuesComeFromTheOwnArgumentsAndTheRestFromTheProvidersArray) {
    // The provider hands back a converted copy: the command word and the remaining arguments
    // come from it, the values of -p/-u/-C/-c from the process's own arguments.
    Argv own({"-p", "\xE9", "DIFF", "\xE9"});
    // The same words with the lone byte replaced by its converted form; only the array that passes
    // 2 and 3 read differs.
    Argv converted({"-p", "\xC3\xA9", "DIFF", "\xC3\xA9"});
    FakeProvider provider;
    provider.defaults = fullDefaults();
    provider.ownArgs = own.argv();
    // The trailing null is left out so the vector's size equals the argc that resolve reports.
    provider.replacedArgs.assign(converted.ptrs.begin(), converted.ptrs.end() - 1);
    std::ostringstream out;
    CommandLine line(provider, out);
    ASSERT_TRUE(line.parse(own.argc(), own.argv()));
    // Pass 1 ran on the process's own arguments before resolve, so the fake already saw -p.
    EXPECT_TRUE(provider.sawPort);
    // "\xE9" alone is not UTF-8 and reads as U+FFFD.
    EXPECT_EQ(values(*line.command()), "-c=ws1;-C=none;-p=\xEF\xBF\xBD;-u=bob;cwd=/w;file(s)=[\xC3\xA9];");
}

}  // namespace
}  // namespace oskin
