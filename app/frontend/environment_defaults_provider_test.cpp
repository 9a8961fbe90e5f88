/*
 * Tests EnvironmentDefaultsProvider against an in-memory environment: the order that picks the
 * command charset, that values come back as raw bytes with argv untouched, and that a deep working
 * directory comes back whole. It also checks the version line and platform name. Pass1 runs a real
 * first option pass over a word list, so the provider sees options as the driver would hand them
 * over.
 */
#include "app/frontend/environment_defaults_provider.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <map>
#include <string>

#include "app/frontend/oskin_version.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/option_set.h"
#include "testing/temp_dir.h"

namespace oskin {
namespace {

constexpr clientlib::MessageId kUsage{0, "usage"};

struct Env {
    std::map<std::string, QByteArray> vars;
    EnvironmentDefaultsProvider::Lookup lookup() const {
        // The lambda captures a copy of the map, so the returned lookup stays valid after the Env
        // is gone.
        return [vars = vars](const char *name) -> std::optional<QByteArray> {
            auto it = vars.find(name);
            if (it == vars.end()) return std::nullopt;
            return it->second;
        };
    }
};

// The options of pass 1 for the given arguments.
struct Pass1 {
    explicit Pass1(std::vector<std::string> words) : storage(std::move(words)) {
        // ptrs point into the strings that storage owns and are the writable char* that ParseArgs
        // takes. storage must not change size afterwards, and the Pass1 must outlive any use of
        // ptrs.
        for (std::string &s : storage) ptrs.push_back(&s[0]);
        int count = static_cast<int>(ptrs.size());
        char **args = ptrs.data();
        options.ParseArgs(count, args, "p:u:C:c:Q:", 0x1f, kUsage, errors);
    }
    std::vector<std::string> storage;
    std::vector<char *> ptrs;
    clientlib::OptionSet options;
    clientlib::ErrorSet errors;
};

TEST(EnvironmentDefaultsProvider, CommandCharsetPrecedence) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::map<std::string, QByteArray> env;
        QByteArray charset;
    };
    // An empty VZCHARSET falls through to "none", and charset names pass through without any
    // check.
    const Case cases[] = {
        {"nothing set", {}, {}, "none"},
        {"VZCHARSET", {}, {{"VZCHARSET", "utf8"}}, "utf8"},
        {"empty VZCHARSET is unset", {}, {{"VZCHARSET", ""}}, "none"},
        {"-C over VZCHARSET", {"-C", "cp1252"}, {{"VZCHARSET", "utf8"}}, "cp1252"},
        {"VZCOMMANDCHARSET over -C", {"-C", "cp1252"}, {{"VZCOMMANDCHARSET", "eucjp"}, {"VZCHARSET", "utf8"}}, "eucjp"},
        {"-Q over everything", {"-Q", "sjis", "-C", "cp1252"}, {{"VZCOMMANDCHARSET", "eucjp"}}, "sjis"},
        {"unknown names pass through", {"-C", "klingon"}, {}, "klingon"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pass1 p(c.args);
        Env env{c.env};
        EnvironmentDefaultsProvider provider(env.lookup());
        EXPECT_EQ(provider.chooseCommandCharset(p.options), c.charset);
        // resolve must report exactly the charset that chooseCommandCharset picks.
        EXPECT_EQ(provider.resolve(p.options, 0, nullptr).commandCharset, c.charset);
    }
}

TEST(EnvironmentDefaultsProvider, ValuesComeFromTheEnvironmentUnconverted) {
    // A non-ASCII byte in VZCLIENT must come back byte for byte, with no conversion.
    Env env{{{"VZCLIENT", "ws\xE9"}, {"VZPORT", "ssl:host:1666"}, {"VZUSER", "bob"}, {"VZCHARSET", "iso8859-1"}}};
    EnvironmentDefaultsProvider provider(env.lookup());
    clientlib::ErrorSet errors;
    provider.open(errors);
    EXPECT_TRUE(errors.IsEmpty());
    Pass1 p({"-p", "other"});
    // The array is NUL-terminated like the process's own, and the check below compares the pointer
    // itself.
    char *argv[] = {p.ptrs[0], p.ptrs[1], nullptr};
    const ConnectionDefaults d = provider.resolve(p.options, 2, argv);
    provider.close();
    EXPECT_EQ(d.clientName, QByteArray("ws\xE9"));
    EXPECT_EQ(d.port, QByteArray("ssl:host:1666"));  // the -p option is the driver's business
    EXPECT_EQ(d.userName, QByteArray("bob"));
    EXPECT_EQ(d.commandCharset, "iso8859-1");
    EXPECT_EQ(d.argc, 2);
    EXPECT_EQ(d.argv, argv);  // no conversion: the process's own array

    Env none;
    EnvironmentDefaultsProvider bare(none.lookup());
    const ConnectionDefaults e = bare.resolve(p.options, 2, argv);
    // Missing variables give empty optionals, not empty byte arrays.
    EXPECT_FALSE(e.clientName);
    EXPECT_FALSE(e.port);
    EXPECT_FALSE(e.userName);
}

TEST(EnvironmentDefaultsProvider, WorkingDirectoryHasNoLengthLimit) {
    testing_support::TempDir tmp;
    // A working directory well past 260 characters comes back whole.
    QString path = QString::fromStdString(tmp.path());
    // Twelve components of 40 characters plus a separator each add 492 characters past the
    // temporary path.
    for (int i = 0; i < 12; ++i) path += "/" + QString(40, QChar('a' + i));
    ASSERT_TRUE(QDir().mkpath(path));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(path));
    Env none;
    Pass1 p({});
    const ConnectionDefaults d = EnvironmentDefaultsProvider(none.lookup()).resolve(p.options, 0, nullptr);
    // The directory is restored before any assertion can end the test, so later tests run where
    // they started.
    QDir::setCurrent(before);
    ASSERT_TRUE(d.workingDirectory);
    EXPECT_GT(d.workingDirectory->size(), 260);
    // The comparison uses the canonical form, so a temporary path reached through a symbolic link
    // still matches.
    EXPECT_EQ(QFile::decodeName(*d.workingDirectory), QDir(path).canonicalPath());
}

TEST(OskinVersion, NamesThisBuildsPlatform) {
    const QByteArray platform = oskinPlatformName();
#if defined(__linux__) && defined(__x86_64__)
    EXPECT_EQ(platform, "LINUXX86_64");
#endif
#if !defined(_WIN64)
    EXPECT_NE(platform, "NTX64");
#endif
    EXPECT_EQ(oskinVersionLine(), "Quindle Oskin Version: " + platform + "/2018.2/1687764");
}

}  // namespace
}  // namespace oskin
