/*
 * Tests the registry text format on its own and then RegistryKey against real files. The three
 * format tests feed strings straight into FormatRegistryFile, ParseRegistryFile and
 * RegistryKeyFile, with no file system involved. RegistryKeyTest points both hives at folders
 * inside a fresh temporary directory for each test. Those tests check four things: the set, query,
 * replace and delete cycle; file and folder modes; refusal on the machine hive; and that two
 * processes writing one key at the same time lose no value.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "clientlib/platform/registry.h"
#include "clientlib/platform/registry_format.h"
#include "testing/temp_dir.h"

namespace clientlib::platform {
namespace {

// All cases are formatted into one text and parsed back together, so a value whose bytes leaked
// into the line structure would change the line count or shift every later pair. The third case
// checks that an embedded CR or LF cannot forge a second NAME=VALUE line.
TEST(RegistryFormat, EscapedTextRoundTrips) {
    struct Case {
        const char *label;
        std::string name, value;
    } cases[] = {
        {"plain", "VZPORT", "ssl:depot:1666"},
        {"empty value", "VZEDITOR", ""},
        {"line breaks cannot start a new value", "VZDESCRIPTION", "one\nVZPORT=evil\r\n"},
        {"backslashes of a Windows path", "VZCONFIG", "C:\\work\\.vzconfig\\"},
        {"NUL inside", "X", std::string("a\0b", 3)},
        {"equals sign in the name", "A=B", "C=D"},
        {"trailing escape-looking text", "N", "ends with \\n"},
    };
    RegistryValues in;
    for (const auto &c : cases) in.emplace_back(c.name, c.value);
    std::string text = FormatRegistryFile(in);
    // Exactly one line per value, whatever the bytes.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(in.size()));
    RegistryValues out = ParseRegistryFile(text);
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        // Tags any failure below with the case label, since the loop alone would only show an
        // index.
        SCOPED_TRACE(cases[i].label);
        EXPECT_EQ(out[i].first, in[i].first);
        EXPECT_EQ(out[i].second, in[i].second);
    }
}

TEST(RegistryFormat, HandEditedLinesAreReadLeniently) {
    // Six lines go in and three values come out: the comment, the empty line and the line without
    // '=' are dropped. B shows that only the first '=' splits the name from the value, and C shows
    // that a final line without LF is still read.
    RegistryValues v = ParseRegistryFile("# a comment\n\nno equals sign\nA=1\nB=x=y\nC=last without newline");
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0], (std::pair<std::string, std::string>("A", "1")));
    EXPECT_EQ(v[1], (std::pair<std::string, std::string>("B", "x=y")));
    EXPECT_EQ(v[2], (std::pair<std::string, std::string>("C", "last without newline")));
}

TEST(RegistryFormat, KeyPathsStayInsideTheHive) {
    struct Case {
        const char *path, *file;
    } cases[] = {
        {"software\\morvanti\\environment", "software/morvanti/environment.reg"},
        {"SOFTWARE\\Morvanti\\Environment", "software/morvanti/environment.reg"},
        {"..\\..\\etc\\passwd", "etc/passwd.reg"},
        {"\\\\a\\\\.\\b", "a/b.reg"},
        {"", "root.reg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(RegistryKeyFile(c.path), c.file);
    }
}

// Each test gets its own hive folders in a new temporary directory. TearDown resets both overrides
// so that no later test keeps writing into this fixture's folders.
class RegistryKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetRegistryFolderForTesting(RegistryHive::CurrentUser, dir_.file("user"));
        SetRegistryFolderForTesting(RegistryHive::LocalMachine, dir_.file("machine"));
    }
    void TearDown() override {
        SetRegistryFolderForTesting(RegistryHive::CurrentUser, "");
        SetRegistryFolderForTesting(RegistryHive::LocalMachine, "");
    }
    testing_support::TempDir dir_;
};

TEST_F(RegistryKeyTest, SetQueryReplaceDelete) {
    RegistryKey key;
    SysError err;
    ASSERT_TRUE(key.Open(RegistryHive::CurrentUser, "software\\morvanti\\environment", &err));
    std::string value;
    // Opening and reading create nothing.
    EXPECT_FALSE(key.QueryValue("VZPORT", &value, &err));
    EXPECT_EQ(err.code, ENOENT);
    struct stat st;
    // The user hive folder itself still does not exist after Open and a failed query.
    EXPECT_NE(::stat(dir_.file("user").c_str(), &st), 0);

    ASSERT_TRUE(key.SetValue("VZPORT", "1666", &err));
    // Writing the same name in another case replaces the value rather than adding a second one, as
    // the query with a third spelling shows.
    ASSERT_TRUE(key.SetValue("vzport", "1777", &err));  // names compare without case
    ASSERT_TRUE(key.SetValue("VZ_1666_CHARSET", "", &err));
    ASSERT_TRUE(key.QueryValue("VzPort", &value, &err));
    EXPECT_EQ(value, "1777");
    ASSERT_TRUE(key.QueryValue("VZ_1666_CHARSET", &value, &err));
    EXPECT_EQ(value, "");  // an empty value is set, to the empty text

    // The key file is 0600 and the hive folder 0700, so only the owner can read or list them.
    ASSERT_EQ(::stat(key.FilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir_.file("user").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_TRUE(key.DeleteValue("VZPORT", &err));
    EXPECT_FALSE(key.QueryValue("VZPORT", &value, &err));
    EXPECT_FALSE(key.DeleteValue("VZPORT", &err));
    EXPECT_EQ(err.code, ENOENT);
    // After the delete the file is rewritten with just the one remaining value, in NAME=VALUE form
    // with a trailing LF.
    EXPECT_EQ(testing_support::ReadWholeFile(key.FilePath()), "VZ_1666_CHARSET=\n");
}

TEST_F(RegistryKeyTest, MachineKeysAreReadOnlyForOrdinaryUsers) {
    // Skipped for the superuser, for whom the EACCES expectation below does not hold.
    if (::geteuid() == 0) GTEST_SKIP() << "running as the administrator";
    RegistryKey key;
    SysError err;
    ASSERT_TRUE(key.Open(RegistryHive::LocalMachine, "software\\morvanti\\environment", &err));
    EXPECT_FALSE(key.SetValue("VZPORT", "1666", &err));
    EXPECT_EQ(err.code, EACCES);
}

// Two forked processes each set 200 distinct names (P0_0 to P0_199 and P1_0 to P1_199) in the same
// key at the same time. If one process's rewrite dropped values the other had just added, the
// final count would fall short of 400.
TEST_F(RegistryKeyTest, ConcurrentWritersLoseNothing) {
    const int kPerProcess = 200;
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            RegistryKey key;
            SysError err;
            if (!key.Open(RegistryHive::CurrentUser, "software\\morvanti\\environment", &err)) _exit(1);
            for (int i = 0; i < kPerProcess; ++i)
                if (!key.SetValue("P" + std::to_string(p) + "_" + std::to_string(i), std::to_string(i), &err))
                    _exit(2);
            // _exit ends the child without running the test framework's or the parent's exit
            // handling; codes 1 and 2 tell an Open failure from a SetValue failure.
            _exit(0);
        }
    }
    for (pid_t c : children) {
        int status = 0;
        ASSERT_EQ(waitpid(c, &status, 0), c);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    RegistryKey key;
    SysError err;
    ASSERT_TRUE(key.Open(RegistryHive::CurrentUser, "software\\morvanti\\environment", &err));
    RegistryValues all = ParseRegistryFile(testing_support::ReadWholeFile(key.FilePath()));
    EXPECT_EQ(all.size(), 2u * kPerProcess);
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < kPerProcess; i += 37) {
            std::string v;
            EXPECT_TRUE(key.QueryValue("P" + std::to_string(p) + "_" + std::to_string(i), &v, &err));
            EXPECT_EQ(v, std::to_string(i));
        }
}

}  // namespace
}  // namespace clientlib::platform
