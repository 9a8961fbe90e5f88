/*
 * Tests the command catalogue and CommandMessage: the catalogue's exact word list and its
 * exact-match membership for both byte and string input, the parameter list each word's rule
 * appends to four global parameters, how required parameters become satisfied through setValue and
 * unsatisfied again when reset to the "default" placeholder, and how the setters and valueOf find
 * a parameter by name. The describe helper flattens a message into "name:enforcement[=value]"
 * strings, so whole parameter lists compare in one assertion.
 */
#include "app/frontend/command_message.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include "app/frontend/command_catalogue.h"

namespace oskin {
namespace {

// "name:enforcement" of every parameter, in order, with the generalvalue when it is not the
// placeholder.
QStringList describe(const CommandMessage &c) {
    QStringList out;
    for (const CommandParameter &p : c.parameters()) {
        QString d = p.name() + ":" + p.enforcement();
        const QJsonValue v = p.attributes().value("generalvalue");
        // A parameter with no "generalvalue" key gives an undefined QJsonValue whose toString is
        // empty rather than "default", so such a parameter is written with a trailing "=".
        if (v.toString() != "default") d += "=" + v.toString();
        out << d;
    }
    return out;
}

TEST(CommandCatalogue, HoldsTheWordsInOrderAndComparesExactly) {
    const QStringList expected = {
        "branchmappings", "branches", "diff", "groups", "branch", "change", "pendingchange", "client",
        "workspace", "depot", "group", "job", "label", "stream", "user", "jobs", "labels",
        "pendingchanges", "resolve", "revisiongraph", "revgraph", "streamgraph", "streams", "submit",
        "submittedchanges", "timelapse", "timelapseview", "tlv", "users", "workspaces", "clients",
        "shutdown", "help"};
    EXPECT_EQ(commandCatalogue(), expected);
    // The same address on two calls shows commandCatalogue hands out a reference to one shared
    // list, not a fresh list per call.
    EXPECT_EQ(&commandCatalogue(), &commandCatalogue());

    struct Case { QByteArray word; bool member; };
    // Every near miss fails: other letter case, a trailing space, the empty word, a 5-byte "diff"
    // plus NUL, and bytes outside ASCII, so membership is an exact comparison.
    const Case cases[] = {
        {"diff", true},     {"DIFF", false},   {"Diff", false}, {"diff ", false}, {"", false},
        {"message", false}, {"version", false}, {"help", true}, {QByteArray("diff\0", 5), false},
        {"\xff\xfe", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word.toStdString());
        EXPECT_EQ(isCatalogueWord(c.word), c.member);
        // fromUtf8 with an explicit size keeps the embedded NUL, so the QString overload also sees
        // "diff" followed by a NUL character and must refuse it.
        EXPECT_EQ(isCatalogueWord(QString::fromUtf8(c.word.constData(), c.word.size())), c.member);
    }
}

TEST(CommandMessage, EachWordGetsTheParametersOfItsRule) {
    const QStringList global = {"-c:optional", "-C:optional", "-p:required", "-u:required"};
    const QStringList none;
    const QStringList optionalFiles = {"cwd:optional", "file(s):optional"};
    const QStringList spec = {"spec:repeated"};
    const QStringList cwdFiles = {"cwd:required", "file(s):repeated"};
    struct Rule { QStringList words; QStringList extra; };
    // Each row groups the words that get the same parameters after the globals; submit is left out
    // of the table and checked on its own below.
    const Rule rules[] = {
        {{"branchmappings", "branches", "groups", "jobs", "labels", "pendingchanges", "streams",
          "submittedchanges", "users", "workspaces", "clients", "shutdown", "help"}, none},
        {{"diff", "streamgraph"}, optionalFiles},
        {{"branch", "change", "pendingchange", "client", "workspace", "depot", "group", "job", "label",
          "stream", "user"}, spec},
        {{"resolve"}, {"cwd:optional", "-f:optional=false", "-c num:optional", "file(s):repeated"}},
        {{"revisiongraph", "revgraph", "timelapse", "timelapseview", "tlv"}, cwdFiles},
    };
    int covered = 0;
    for (const Rule &r : rules) {
        for (const QString &w : r.words) {
            SCOPED_TRACE(w.toStdString());
            CommandMessage c(w);
            EXPECT_EQ(c.name(), w);
            EXPECT_EQ(describe(c), global + r.extra);
            EXPECT_EQ(c.messageVersion(), 1);
            EXPECT_EQ(c.ownMessageVersion(), 1);
            ++covered;
        }
    }
    // submit turns the workspace into a required parameter.
    EXPECT_EQ(describe(CommandMessage("submit")),
              QStringList({"-c:required", "-C:optional", "-p:required", "-u:required", "-c num:optional"}));
    // covered counts each word in the table once, and the +1 is submit, so the count has to match
    // the catalogue's size.
    EXPECT_EQ(covered + 1, commandCatalogue().size()) << "a catalogue word has no row above";

    // Words outside the catalogue differ: "version" and "message" get one own parameter and no
    // globals, while an unknown word such as "frob" gets only the globals.
    EXPECT_EQ(describe(CommandMessage("version")), QStringList{"versionfield:optional"});
    EXPECT_EQ(describe(CommandMessage("message")), QStringList{"infomessage:optional"});
    EXPECT_EQ(describe(CommandMessage("frob")), global);
    // A default-constructed message has no name and no parameters.
    EXPECT_TRUE(CommandMessage().parameters().empty());
    EXPECT_TRUE(CommandMessage().name().isEmpty());
}

TEST(CommandMessage, RequiredParametersStayUnsatisfiedUntilSet) {
    for (const QString &w : commandCatalogue()) {
        SCOPED_TRACE(w.toStdString());
        CommandMessage c(w);
        EXPECT_TRUE(c.isUnsatisfied("-p"));
        EXPECT_TRUE(c.isUnsatisfied("-u"));
        // Only submit makes the workspace "-c" required. For every other word it stays optional
        // and starts out satisfied.
        EXPECT_EQ(c.isUnsatisfied("-c"), w == "submit");
        EXPECT_TRUE(c.anyUnsatisfied());
        c.setValue("-p", "1666");
        c.setValue("-u", "bob");
        c.setValue("-c", "ws");
        // timelapse-like commands also require cwd
        EXPECT_EQ(c.anyUnsatisfied(), c.hasParameter("cwd") && c.isUnsatisfied("cwd"));
        c.setValue("cwd", "/w");
        EXPECT_FALSE(c.anyUnsatisfied());
        // Setting the placeholder text back makes a required value unsatisfied again.
        c.setValue("-u", "default");
        EXPECT_TRUE(c.isUnsatisfied("-u"));
    }
    // These two words carry only optional parameters, so nothing in them is ever unsatisfied.
    EXPECT_FALSE(CommandMessage("version").anyUnsatisfied());
    EXPECT_FALSE(CommandMessage("message").anyUnsatisfied());
}

TEST(CommandParameter, EnforcementDecidesSatisfaction) {
    struct Case { const char *name; QJsonObject attributes; bool unsatisfied; };
    // Only "required" with a value that is the text "default" or with no value at all is
    // unsatisfied. Any other text, the empty text and any array count as set, even an array
    // holding "default". Any enforcement other than the three known words counts as unsatisfied,
    // including none at all and a number.
    const Case cases[] = {
        {"optional placeholder", {{"enforcement", "optional"}, {"generalvalue", "default"}}, false},
        {"repeated placeholder", {{"enforcement", "repeated"}, {"generalvalue", "default"}}, false},
        {"required placeholder", {{"enforcement", "required"}, {"generalvalue", "default"}}, true},
        {"required text", {{"enforcement", "required"}, {"generalvalue", "x"}}, false},
        {"required empty text", {{"enforcement", "required"}, {"generalvalue", ""}}, false},
        {"required empty list", {{"enforcement", "required"}, {"generalvalue", QJsonArray()}}, false},
        {"required list", {{"enforcement", "required"}, {"generalvalue", QJsonArray{"default"}}}, false},
        {"required without value", {{"enforcement", "required"}}, true},
        {"default enforcement", {{"enforcement", "default"}, {"generalvalue", "x"}}, true},
        {"unknown enforcement", {{"enforcement", "sometimes"}, {"generalvalue", "x"}}, true},
        {"no enforcement", {{"generalvalue", "x"}}, true},
        {"enforcement not text", {{"enforcement", 3}, {"generalvalue", "x"}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CommandParameter("x", c.attributes).isUnsatisfied(), c.unsatisfied);
    }
    // The one-argument constructor gives an optional parameter that holds the placeholder.
    EXPECT_EQ(CommandParameter("x").attributes(),
              QJsonObject({{"enforcement", "optional"}, {"generalvalue", "default"}}));
}

TEST(CommandMessage, SettersTouchOnlyTheFirstParameterThatCarriesAValue) {
    CommandMessage c("diff");
    c.setValue("nosuch", "x");
    c.setList("nosuch", {"x"});
    EXPECT_EQ(describe(c), describe(CommandMessage("diff")));
    // An unknown name counts as unsatisfied, and valueOf returns an invalid QVariant for it rather
    // than a placeholder.
    EXPECT_TRUE(c.isUnsatisfied("nosuch"));
    EXPECT_FALSE(c.valueOf("nosuch").isValid());

    c.setValue("cwd", "/w");
    c.setList("file(s)", {"a", "b"});
    EXPECT_EQ(c.valueOf("cwd"), QVariant(QString("/w")));
    EXPECT_EQ(c.valueOf("file(s)").toList(), QVariantList({"a", "b"}));
    // A parameter that was never set reports the placeholder text "default" as its value.
    EXPECT_EQ(c.valueOf("-C"), QVariant(QString("default")));

    // A later set replaces an earlier one.
    c.setValue("cwd", "/v");
    EXPECT_EQ(c.valueOf("cwd").toString(), "/v");

    // Two parameters of one name: only the first is touched. A parameter without the
    // "generalvalue" key is left as it is and has no value.
    CommandMessage d;
    // Two parameters of one name: setValue reaches only the first of them.
    d.appendParameter("x");
    d.appendParameter("x");
    d.appendParameter("bare", QJsonObject{{"enforcement", "optional"}});
    d.setValue("x", "one");
    d.setValue("bare", "v");
    EXPECT_EQ(d.parameters()[0].attributes().value("generalvalue").toString(), "one");
    EXPECT_EQ(d.parameters()[1].attributes().value("generalvalue").toString(), "default");
    EXPECT_FALSE(d.parameters()[2].attributes().contains("generalvalue"));
    EXPECT_FALSE(d.valueOf("bare").isValid());
}

}  // namespace
}  // namespace oskin
