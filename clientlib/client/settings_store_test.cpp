/*
 * Tests the settings store against real files and environment variables, with each test's
 * registries held in its own temporary folders. A fixture sets environment values and writes
 * registry key files directly, then checks what Get and Resolve report, including a value's source
 * and origin. Other tests check how Set rewrites the enviro file or the user's registry, how
 * config files are trusted, and how two processes writing at once behave. The last test drives the
 * line splitter on its own with different block sizes.
 */
#include "clientlib/client/settings_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "clientlib/client/settings_lines.h"
#include "clientlib/platform/registry.h"
#include "clientlib/platform/registry_format.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/error_set.h"
#include "testing/error_set_matchers.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using platform::RegistryHive;
using testing_support::FirstErrorIs;
using testing_support::HasNoErrors;
using testing_support::HoldsError;
using testing_support::ReadWholeFile;

// Each test gets empty registries and an environment without the names it uses.
class SettingsTest : public ::testing::Test {
protected:
    // Both hives point into this test's temporary folder, so the real registry folders are never
    // read or written.
    void SetUp() override {
        platform::SetRegistryFolderForTesting(RegistryHive::CurrentUser, dir_.file("hkcu"));
        platform::SetRegistryFolderForTesting(RegistryHive::LocalMachine, dir_.file("hklm"));
    }
    void TearDown() override {
        // Only the names set through Env are removed, so every variable a test adds is gone before
        // the next test starts.
        for (const auto &n : envNames_) unsetenv(n.c_str());
        // An empty folder puts each hive back on its default location for code that runs after
        // this fixture.
        platform::SetRegistryFolderForTesting(RegistryHive::CurrentUser, "");
        platform::SetRegistryFolderForTesting(RegistryHive::LocalMachine, "");
    }
    void Env(const std::string &name, const std::string &value) {
        setenv(name.c_str(), value.c_str(), 1);
        // The name is recorded so that TearDown can unset it.
        envNames_.push_back(name);
    }
    // Values are put straight into the key file, as another program would.
    void Registry(RegistryHive hive, const std::string &name, const std::string &value) {
        std::string folder;
        ASSERT_TRUE(platform::RegistryFolder(hive, &folder));
        std::string file = folder + "/" + platform::RegistryKeyFile("software\\morvanti\\environment");
        // Any existing content is kept and the new entry is appended to it, so several calls for
        // one hive build up a single key file.
        std::string content = ReadWholeFile(file);
        content += platform::FormatRegistryFile({{name, value}});
        std::string dir = file.substr(0, file.rfind('/'));
        // The key file may sit in subfolders that do not exist yet in a fresh temporary folder.
        ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
        testing_support::WriteWholeFile(file, content);
    }
    std::string UserRegistry(const std::string &name) {
        platform::RegistryKey key;
        platform::SysError err;
        std::string v;
        // "<no key>" and "<unset>" tell a key that does not open apart from a key that opens but
        // lacks the value.
        if (!key.Open(RegistryHive::CurrentUser, "software\\morvanti\\environment", &err)) return "<no key>";
        return key.QueryValue(name, &v, &err) ? v : "<unset>";
    }
    std::string Mkdirs(const std::string &rel) {
        std::string p = dir_.file(rel);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that
        // return void.
        EXPECT_EQ(system(("mkdir -p '" + p + "'").c_str()), 0);
        return p;
    }
    std::string WriteConfig(const std::string &path, const std::string &text) {
        testing_support::WriteWholeFile(path, text);
        // Mode 0644 leaves the file writable only by its owner, so the trust check accepts it
        // whatever the umask is.
        chmod(path.c_str(), 0644);
        return path;
    }

    testing_support::TempDir dir_;
    std::vector<std::string> envNames_;
};

TEST_F(SettingsTest, NearestConfigFileWinsAndUpperFilesStillCount) {
    std::string top = Mkdirs("ws");
    std::string sub = Mkdirs("ws/sub");
    std::string cur = Mkdirs("ws/sub/cur");
    // $configdir in a value stands for the folder of the file that sets it, so VZCLIENT resolves
    // to top + "/clients".
    WriteConfig(top + "/.vzconfig", "VZPORT=top:1666\nVZUSER=upper\nVZCLIENT=$configdir/clients\n");
    WriteConfig(sub + "/.vzconfig", "VZPORT=sub:1666\n# VZUSER=commented\n");
    Env("VZCONFIG", ".vzconfig");
    // Config files come before the environment, so this VZPORT loses to the one in sub.
    Env("VZPORT", "env:1666");

    SettingsStore store;
    // The walk starts in cur, which has no file of its own. It finds sub's file first and top's
    // second.
    store.Config(TextBuffer(cur.c_str()));
    struct Case {
        const char *name, *value;
        std::string origin;
    } cases[] = {
        {"VZPORT", "sub:1666", sub + "/.vzconfig"},
        {"VZUSER", "upper", top + "/.vzconfig"},
        {"VZCLIENT", nullptr, top + "/.vzconfig"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SettingEntry &e = store.Resolve(c.name);
        EXPECT_EQ(e.source, SourceConfigFile);
        EXPECT_EQ(e.origin.ToString(), c.origin);
        if (c.value) {
            EXPECT_STREQ(store.Get(c.name), c.value);
        }
    }
    // Get returns the expanded value, while the origin above names the file the value came from.
    EXPECT_EQ(std::string(store.Get("VZCLIENT")), top + "/clients");
    // "# VZUSER" names a setting that begins with '#': nothing reads it.
    EXPECT_STREQ(store.Get("# VZUSER"), "commented");
    ASSERT_EQ(store.ConfigFiles().Count(), 2);
    // Index 0 holds the nearest file that was read.
    EXPECT_EQ(store.ConfigFiles().Get(0)->ToString(), sub + "/.vzconfig");
}

TEST_F(SettingsTest, ConfigFilesOthersCouldHaveWrittenAreSkipped) {
    std::string top = Mkdirs("shared");
    std::string mine = Mkdirs("shared/mine");
    WriteConfig(mine + "/.vzconfig", "VZUSER=me\n");
    std::string loose = WriteConfig(top + "/.vzconfig", "VZEDITOR=evil\nVZPORT=evil:1\n");
    // Mode 0666 lets group and others write the file, so it is skipped even though this user owns
    // it.
    chmod(loose.c_str(), 0666);
    Env("VZCONFIG", ".vzconfig");

    SettingsStore store;
    store.Config(TextBuffer(mine.c_str()));
    EXPECT_STREQ(store.Get("VZUSER"), "me");
    EXPECT_EQ(store.Get("VZEDITOR"), nullptr);
    ASSERT_EQ(store.SkippedConfigFiles().Count(), 1);

    // Only root can give a file to another owner. Mode 0644 clears the mode reason, so ownership
    // alone must cause the skip.
    if (geteuid() == 0) {  // a file owned by somebody else
        chmod(loose.c_str(), 0644);
        ASSERT_EQ(chown(loose.c_str(), 4242, 4242), 0);
        SettingsStore again;
        again.Config(TextBuffer(mine.c_str()));
        EXPECT_EQ(again.Get("VZPORT"), nullptr);
        EXPECT_EQ(again.SkippedConfigFiles().Count(), 1);
    }
}

TEST_F(SettingsTest, PrecedenceBetweenSources) {
    std::string enviro = dir_.write("enviro", "VZPORT=enviro:1666\nVZUSER=enviro-user\nVZCLIENT =blank\n");
    Env("VZENVIRO", enviro);
    Env("VZPORT", "env:1666");
    // A variable that is defined but empty stops the search at the environment. Get reports none,
    // and the user registry's VZHOST is never reached.
    Env("VZHOST", "");  // defined empty: unset, and it hides the registry
    Registry(RegistryHive::CurrentUser, "VZPORT", "hkcu:1666");
    Registry(RegistryHive::CurrentUser, "VZUSER", "hkcu-user");
    Registry(RegistryHive::CurrentUser, "VZHOST", "hkcu-host");
    // An empty value in the user's registry also ends the search, so the machine's VZTRUST is
    // never used.
    Registry(RegistryHive::CurrentUser, "VZTRUST", "");
    Registry(RegistryHive::LocalMachine, "VZTRUST", "hklm-trust");
    Registry(RegistryHive::LocalMachine, "VZTICKETS", "hklm-tickets");

    SettingsStore store;
    struct Case {
        const char *name;
        const char *value;  // null: Get answers none
        int32_t source;
    } cases[] = {
        {"VZPORT", "env:1666", SourceEnvironment},
        {"vzport", "env:1666", SourceEnvironment},  // names compare without case
        {"VZUSER", "enviro-user", SourceEnviroFile},
        {"VZHOST", nullptr, SourceEnvironment},
        {"VZTRUST", nullptr, SourceUserRegistry},  // an empty user value hides the machine's
        {"VZTICKETS", "hklm-tickets", SourceMachineRegistry},
        {"VZCLIENT", nullptr, SourceUnset},  // "VZCLIENT " with a blank is another name
        {"VZCLIENT ", "blank", SourceEnviroFile},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.value)
            EXPECT_STREQ(store.Get(c.name), c.value);
        else
            EXPECT_EQ(store.Get(c.name), nullptr);
        // Resolve is called after Get and reads the same cached entry, so the source belongs to
        // the value just checked.
        EXPECT_EQ(store.Resolve(c.name).source, c.source);
    }
    // Only the machine registry supplied VZTICKETS. VZPORT came from the environment even though
    // the user registry also holds it.
    EXPECT_TRUE(store.IsRegistryValue("VZTICKETS"));
    EXPECT_FALSE(store.IsRegistryValue("VZPORT"));
}

TEST_F(SettingsTest, HomeIsExpandedEverywhereButInHomeItself) {
    Env("HOME", "/home/alice/");
    // $home is replaced with the home directory after its trailing separator is removed, so there
    // is no doubled slash.
    Env("VZTICKETS", "$home/.vztickets");
    // Each occurrence is replaced, and this applies to registry values as well as the environment.
    Registry(RegistryHive::CurrentUser, "VZTRUST", "$home/trust:$home");
    SettingsStore store;
    EXPECT_STREQ(store.Get("VZTICKETS"), "/home/alice/.vztickets");
    EXPECT_STREQ(store.Get("VZTRUST"), "/home/alice/trust:/home/alice");
    // HOME itself keeps its raw value, trailing separator included.
    EXPECT_STREQ(store.Get("HOME"), "/home/alice/");
    TextBuffer home;
    EXPECT_TRUE(store.HomeDirectory(home));
    EXPECT_EQ(home.ToString(), "/home/alice");
}

TEST_F(SettingsTest, OperatingSystemAnswersVersionQuestions) {
    SettingsStore store;
    // Both registry folders are empty here, yet the value is reported with the machine registry as
    // its source, so it does not come from a key file.
    const char *v = store.Get("CurrentVersion");
    ASSERT_NE(v, nullptr);
    EXPECT_NE(std::string(v).find('.'), std::string::npos);
    EXPECT_EQ(store.Resolve("CurrentVersion").source, SourceMachineRegistry);
    EXPECT_EQ(store.Get("CSDVersion"), nullptr);
}

TEST_F(SettingsTest, SetIntoTheEnviroFile) {
    struct Case {
        const char *label;
        const char *before;  // null: no file yet
        const char *name, *value;
        const char *after;
    } cases[] = {
        {"replace", "VZPORT=old   \nVZUSER=bob\n", "vzport", "new:1666", "vzport=new:1666\nVZUSER=bob\n"},
        {"drop", "VZPORT=old\nVZUSER=bob\nlast", "VZPORT", "", "VZUSER=bob\nlast\n"},
        {"append", "# VZPORT=comment\nVZUSER=bob", "VZPORT", "x:1", "# VZPORT=comment\nVZUSER=bob\nVZPORT=x:1\n"},
        {"first match only", "VZPORT=a\nVZPORT=b\n", "VZPORT", "c", "VZPORT=c\nVZPORT=b\n"},
        {"no file yet", nullptr, "VZPORT", "first:1", "VZPORT=first:1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        testing_support::TempDir d;
        std::string path = d.file("enviro");
        if (c.before) d.write("enviro", c.before);
        // A fresh store per case reads VZENVIRO again, because each case uses a new path.
        Env("VZENVIRO", path);
        SettingsStore store;
        ErrorSet errors;
        store.Set(c.name, c.value, errors);
        EXPECT_THAT(errors, HasNoErrors());
        EXPECT_EQ(ReadWholeFile(path), c.after);
        EXPECT_EQ(UserRegistry(c.name), "<unset>");  // the registry is not touched
        // Get reports none for an empty value, so only non-empty values can be read back.
        if (*c.value) {
            EXPECT_STREQ(store.Get(c.name), c.value);
        }
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        if (!c.before) {
            // A file created by Set is readable by its owner only.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        EXPECT_EQ(d.file("enviro"), path);
        // Nothing left beside it.
        EXPECT_EQ(system(("test $(ls -A '" + d.path() + "' | wc -l) -eq 1").c_str()), 0);
    }
}

TEST_F(SettingsTest, EnviroRewriteKeepsTheLinkAndTheMode) {
    std::string real = dir_.write("real-enviro", "VZUSER=bob\n");
    chmod(real.c_str(), 0640);
    std::string link = dir_.file("enviro-link");
    // A relative link, so the check below is on the link itself and its target, not on a copied
    // file.
    ASSERT_EQ(symlink("real-enviro", link.c_str()), 0);
    Env("VZENVIRO", link);
    SettingsStore store;
    ErrorSet errors;
    store.Set("VZUSER", "carol", errors);
    EXPECT_THAT(errors, HasNoErrors());
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadWholeFile(real), "VZUSER=carol\n");
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    // The rename replaced the target, and the target keeps its 0640 mode rather than the 0600
    // given to new files.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(SettingsTest, LineBreaksCannotSmuggleSettingsIntoTheEnviroFile) {
    std::string enviro = dir_.write("enviro", "VZUSER=bob\n");
    Env("VZENVIRO", enviro);
    SettingsStore store;
    // A CR or LF would end the line early when the file is read back, and a second setting would
    // follow it.
    for (const char *bad : {"x\nVZEDITOR=evil", "x\rVZEDITOR=evil"}) {
        ErrorSet errors;
        store.Set("VZUSER", bad, errors);
        EXPECT_THAT(errors, FirstErrorIs(MsgSupport::SettingTextUnsafe));
    }
    ErrorSet errors;
    // An '=' in the name would move the split point of the line.
    store.Set("VZ=USER", "x", errors);
    EXPECT_THAT(errors, FirstErrorIs(MsgSupport::SettingTextUnsafe));
    // A rejected write changes neither the file nor the registry.
    EXPECT_EQ(ReadWholeFile(enviro), "VZUSER=bob\n");
    EXPECT_EQ(UserRegistry("VZUSER"), "<unset>");
}

TEST_F(SettingsTest, SetIntoTheRegistryAndItsWarnings) {
    Env("VZEDITOR", "vi");
    struct Case {
        const char *label, *name, *value;
        const MessageId *warning;  // null: none
        const char *stored;
    } cases[] = {
        {"per-port charset", "VZ_ssl:depot:1666_CHARSET", "auto", nullptr, "auto"},
        {"unknown VZ name", "VZWHATEVER", "1", &MsgSupport::UnknownSettingLine, "1"},
        {"unknown but not VZ", "Vzwhatever", "1", nullptr, "1"},
        {"hidden by the environment", "VZEDITOR", "emacs", &MsgSupport::EnvHidesRegistry, "emacs"},
        {"VZPASSWD never goes to the enviro file", "VZPASSWD", "secret", nullptr, "secret"},
    };
    std::string enviro = dir_.write("enviro", "");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // An enviro file is configured only for the VZPASSWD case.
        if (std::string(c.name) == "VZPASSWD") Env("VZENVIRO", enviro);
        SettingsStore store;
        ErrorSet errors;
        store.Set(c.name, c.value, errors);
        if (c.warning) {
            EXPECT_THAT(errors, FirstErrorIs(*c.warning));
            // A warning is the worst error reported, and the row's stored value below shows the
            // write still happened.
            EXPECT_EQ(errors.Severity(), SeverityWarning);
        } else {
            EXPECT_THAT(errors, HasNoErrors());
        }
        EXPECT_EQ(UserRegistry(c.name), c.stored);
    }
    // Even with an enviro file configured, VZPASSWD went to the registry and the file stayed
    // empty.
    EXPECT_EQ(ReadWholeFile(enviro), "");
    SettingsStore store;
    EXPECT_STREQ(store.Get("VZEDITOR"), "vi");  // the environment still wins
}

TEST_F(SettingsTest, RemovingWhatTheEnviroFileLacksRemovesItFromTheRegistry) {
    Registry(RegistryHive::CurrentUser, "VZPORT", "hkcu:1666");
    std::string enviro = dir_.write("enviro", "VZUSER=bob\n");
    Env("VZENVIRO", enviro);
    SettingsStore store;
    // This read caches the registry value, and the Set below must replace that cached entry.
    EXPECT_STREQ(store.Get("VZPORT"), "hkcu:1666");
    ErrorSet errors;
    // The enviro file has no VZPORT line, so the removal goes on to the user's registry.
    store.Set("VZPORT", "", errors);
    EXPECT_THAT(errors, HasNoErrors());
    EXPECT_EQ(UserRegistry("VZPORT"), "<unset>");
    EXPECT_EQ(store.Get("VZPORT"), nullptr);  // the cached entry is read again
    EXPECT_EQ(ReadWholeFile(enviro), "VZUSER=bob\n");
    // Removing a value that is nowhere is not a failure.
    store.Set("VZHOST", nullptr, errors);
    EXPECT_THAT(errors, HasNoErrors());
}

TEST_F(SettingsTest, AFailedRenameLeavesTheEnviroFileAsItWas) {
    struct FailRename : platform::FileSystemWrapper {
        using FileSystemWrapper::FileSystemWrapper;
        bool Rename(const std::string &, const std::string &, platform::SysError *e) override {
            // EXDEV is the error a rename between file systems gives, so the failure looks like a
            // real one.
            if (e) e->code = EXDEV;
            return false;
        }
    } fs(platform::SystemFileSystem());
    std::string enviro = dir_.write("enviro", "VZUSER=bob\n");
    Env("VZENVIRO", enviro);
    SettingsStore store;
    store.SetFileSystem(&fs);
    ErrorSet errors;
    store.Set("VZUSER", "carol", errors);
    // The failure is reported and nothing falls back to the registry, as the last check shows.
    EXPECT_TRUE(errors.Failed());
    EXPECT_EQ(ReadWholeFile(enviro), "VZUSER=bob\n");
    // Exactly one entry with "enviro" in its name remains: the temporary file was removed after
    // the failed rename.
    EXPECT_EQ(system(("test $(ls -A '" + dir_.path() + "' | grep -c enviro) -eq 1").c_str()), 0);
    EXPECT_EQ(UserRegistry("VZUSER"), "<unset>");
}

TEST_F(SettingsTest, ConcurrentWritersOfOneEnviroFileLoseNothing) {
    const int kPerProcess = 200;
    std::string enviro = dir_.write("enviro", "# shared\n");
    Env("VZENVIRO", enviro);
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            for (int i = 0; i < kPerProcess; ++i) {
                // A new store per write, so every Set reads the file as the other process last
                // left it.
                SettingsStore store;
                ErrorSet errors;
                std::string name = "P" + std::to_string(p) + "_" + std::to_string(i);
                store.Set(name.c_str(), std::to_string(i).c_str(), errors);
                // _exit ends the child without running the parent's gtest teardown a second time.
                if (errors.Failed()) _exit(1);
            }
            _exit(0);
        }
    }
    for (pid_t c : children) {
        int status = 0;
        ASSERT_EQ(waitpid(c, &status, 0), c);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string text = ReadWholeFile(enviro);
    // One line for "# shared" plus one appended line per name: 1 + 2 * 200 = 401 newlines if no
    // write was lost.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 2 * kPerProcess);
    SettingsStore store;
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < kPerProcess; ++i) {
            std::string name = "P" + std::to_string(p) + "_" + std::to_string(i);
            const char *v = store.Get(name.c_str());
            ASSERT_NE(v, nullptr) << name;
            EXPECT_EQ(std::string(v), std::to_string(i));
        }
}

TEST(SettingsLines, SplitsBlocksWhateverTheirEdges) {
    // The explicit length keeps the NUL inside "C=x\0y", where a plain literal would stop. The
    // 70000-byte run makes one line too long to keep.
    std::string text = std::string("A=1\r\nB = 2  \nno equals\n\nC=x\0y\n", 31) + std::string(70000, 'z') + "\nD=4";
    std::vector<std::string> whole;
    {
        SettingsLineSplitter s;
        auto sink = [&](const TextSpan &l) { whole.emplace_back(l.Data(), l.Length()); };
        s.Feed(text.data(), text.size(), sink);
        s.Finish(sink);
    }
    // The six lines are A, B, "no equals", the empty line, C and D. A line without '=' and an
    // empty line still reach the sink.
    ASSERT_EQ(whole.size(), 6u);  // the over-long line is skipped whole
    // The CR before the LF is not part of the line.
    EXPECT_EQ(whole[0], "A=1");
    EXPECT_EQ(whole[1], "B = 2  ");
    EXPECT_EQ(whole[4], std::string("C=x\0y", 5));
    EXPECT_EQ(whole[5], "D=4");
    for (size_t block : {1u, 2u, 3u, 7u, 4096u}) {
        SCOPED_TRACE(block);
        std::vector<std::string> got;
        SettingsLineSplitter s;
        auto sink = [&](const TextSpan &l) { got.emplace_back(l.Data(), l.Length()); };
        // Each block size splits CR/LF pairs, the NUL and the long line at different points, yet
        // the lines must come out the same.
        for (size_t i = 0; i < text.size(); i += block) s.Feed(text.data() + i, std::min(block, text.size() - i), sink);
        s.Finish(sink);
        EXPECT_EQ(got, whole);
    }
    TextBuffer line("B = 2  ");
    TextSpan name, value;
    ASSERT_TRUE(SplitSettingLine(line, &name, &value));
    // The name keeps its trailing blank. The value keeps its leading blank but loses the trailing
    // ones, so " 2  " becomes " 2".
    EXPECT_EQ(std::string(name.Data(), name.Length()), "B ");
    EXPECT_EQ(std::string(value.Data(), value.Length()), " 2");
}

}  // namespace
}  // namespace clientlib
