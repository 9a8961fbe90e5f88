/*
 * Tests the fallback order of MachineName and LoginName against a fake identity whose three
 * answers each case switches on or off. Environment variables are set per case and restored
 * afterwards. The last test checks the real system's answers against gethostname and the password
 * database. Each case starts out with "stale" in the buffer, to show that the functions replace it
 * rather than append.
 */
#include "clientlib/client/host_identity.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <string>

#include "clientlib/client/settings_store.h"

namespace clientlib {
namespace {

// Answers or fails each of the three calls as the case says.
class FakeIdentity : public platform::HostIdentity {
public:
    // A null field makes the matching call fail; any other value is copied into the caller's
    // string.
    const char *host = nullptr, *node = nullptr, *account = nullptr;
    bool HostName(std::string *name, platform::SysError *) override { return Give(host, name); }
    bool NodeName(std::string *name, platform::SysError *) override { return Give(node, name); }
    bool AccountName(std::string *name, platform::SysError *) override { return Give(account, name); }

private:
    // The shared answer for all three overrides: null fails and leaves name as it was.
    static bool Give(const char *value, std::string *name) {
        if (!value) return false;
        *name = value;
        return true;
    }
};

// Sets or removes environment variables for one test and restores them afterwards.
class EnvGuard {
public:
    // The old value is saved before the change; a null value removes the variable instead of
    // setting it.
    void Set(const char *name, const char *value) {
        Save(name);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Restores each variable the guard touched, putting the saved value back or removing it when
    // it was absent before.
    ~EnvGuard() {
        for (auto &[name, value] : saved_) {
            if (value.first)
                setenv(name.c_str(), value.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    void Save(const char *name) {
        // Only the first Set of a name saves it, so a second Set in the same test still restores
        // the value from before the test.
        if (saved_.count(name)) return;
        const char *old = getenv(name);
        saved_[name] = {old != nullptr, old ? old : ""};
    }
    std::map<std::string, std::pair<bool, std::string>> saved_;
};

TEST(HostIdentityTest, MachineNameFallsBackInOrder) {
    struct Case {
        const char *name;
        const char *host, *node, *computerName;
        bool found;
        const char *expected;
    } cases[] = {
        {"host name first", "alpha", "beta", "GAMMA", true, "alpha"},
        {"node name when the socket layer fails", nullptr, "beta", "GAMMA", true, "beta"},
        {"COMPUTERNAME last", nullptr, nullptr, "GAMMA", true, "GAMMA"},
        {"an empty COMPUTERNAME is no name", nullptr, nullptr, "", false, ""},
        {"nothing at all", nullptr, nullptr, nullptr, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new guard per case, so each case's COMPUTERNAME is undone before the next case sets
        // its own.
        EnvGuard env;
        env.Set("COMPUTERNAME", c.computerName);
        FakeIdentity identity;
        identity.host = c.host;
        identity.node = c.node;
        TextBuffer out("stale");
        EXPECT_EQ(MachineName(out, identity), c.found);
        EXPECT_EQ(out.ToString(), c.expected);
    }
}

TEST(HostIdentityTest, LoginNamePrefersTheSettingThenTheAccount) {
    struct Case {
        const char *name;
        const char *username, *account;
        bool found;
        const char *expected;
    } cases[] = {
        {"USERNAME setting", "setting-user", "account-user", true, "setting-user"},
        {"account when USERNAME is unset", nullptr, "account-user", true, "account-user"},
        {"an empty USERNAME counts as unset", "", "account-user", true, "account-user"},
        {"neither: the caller uses nouser", nullptr, nullptr, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // USERNAME is set or removed before the store is built, because the store reads the
        // environment when it resolves the name.
        EnvGuard env;
        env.Set("USERNAME", c.username);
        SettingsStore store;  // a fresh store: the environment is read now
        FakeIdentity identity;
        identity.account = c.account;
        TextBuffer out("stale");
        EXPECT_EQ(LoginName(out, store, identity), c.found);
        EXPECT_EQ(out.ToString(), c.expected);
    }
}

TEST(HostIdentityTest, SystemAnswersAreTheSystemsNames) {
    // gethostname gets HOST_NAME_MAX as its size and the zeroed extra byte stays as a terminator,
    // so a name of the full length still ends in NUL.
    char host[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(host, HOST_NAME_MAX), 0);
    TextBuffer out;
    EXPECT_TRUE(MachineName(out));
    EXPECT_EQ(out.ToString(), host);

    EnvGuard env;
    // USERNAME is removed so that the environment cannot supply the login name, and the answer is
    // compared with the password entry of the effective user.
    env.Set("USERNAME", nullptr);
    SettingsStore store;
    struct passwd *entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(LoginName(out, store));
    EXPECT_EQ(out.ToString(), entry->pw_name);
}

}  // namespace
}  // namespace clientlib
