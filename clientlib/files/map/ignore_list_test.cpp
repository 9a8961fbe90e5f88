#include "clientlib/files/map/ignore_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "clientlib/files/map/map_test_support.h"
#include "testing/fifo_watchdog.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

class IgnoreListTest : public ::testing::Test {
protected:
    // Writes root/rel (making its folders) with the given mode.
    std::string Write(const std::string &rel, const std::string &bytes, mode_t mode = 0644) {
        std::string path = tmp_.path() + "/" + rel;
        for (size_t i = tmp_.path().size() + 1; i < path.size(); ++i)
            if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
        testing_support::WriteWholeFile(path, bytes);
        chmod(path.c_str(), mode);
        return path;
    }
    std::string Root() const { return tmp_.path(); }

    // "ignored WHERE", "kept WHERE" (a negated rule decided) or "not ignored", with the
    // temporary folder written as R.
    std::string Ask(IgnoreList &list, const std::string &rel, bool directory = false) {
        return Ask(list, rel, directory, name_);
    }
    std::string Ask(IgnoreList &list, const std::string &rel, bool directory, const std::string &value,
                    const std::string &config = "") {
        std::string path = Root() + "/" + rel;
        TextBuffer where;
        TextSpan p(path.data(), path.size()), v(value.data(), value.size()), c(config.data(), config.size());
        bool ignored = directory ? list.IsIgnoredDir(p, v, c, &where) : list.IsIgnoredFile(p, v, c, &where);
        std::string w = where.ToString();
        for (size_t at = w.find(Root()); at != std::string::npos; at = w.find(Root()))
            w.replace(at, Root().size(), "R");
        if (ignored) return "ignored " + w;
        return w.empty() ? "not ignored" : "kept " + w;
    }

    map_test::GlobalsScope globals_;
    testing_support::TempDir tmp_;
    // The ignore file name. Bare names are looked for in every folder above the temporary
    // one, up to the root: the random part of the folder's name keeps any real file there out.
    const std::string name_ = ".ign-test-" + tmp_.path().substr(tmp_.path().rfind('/') + 1);
};

struct Query {
    std::string path;
    bool directory;
    std::string expected;
};

TEST_F(IgnoreListTest, DefaultsWithoutIgnoreFiles) {
    IgnoreList list;
    auto ask = [&](const char *rel, bool dir = false) { return Ask(list, rel, dir, "unset", ".vzcfg"); };
    EXPECT_EQ(ask("x/.vzcfg"), "ignored - defaults:1:**/.vzcfg");
    EXPECT_EQ(ask(".vzcfg"), "ignored - defaults:1:**/.vzcfg");
    EXPECT_EQ(ask("x/.vzroot"), "ignored - defaults:2:**/.vzroot");
    EXPECT_EQ(ask("x/.vzroot/in/side"), "ignored - defaults:2:**/.vzroot");
    EXPECT_EQ(ask("x/.vzroot", true), "ignored - defaults:2:**/.vzroot");
    EXPECT_EQ(ask("x/.vzcfg/inside"), "not ignored");  // only the file, not a folder of that name
    EXPECT_EQ(ask("x/other"), "not ignored");
    EXPECT_EQ(ask("x/.vzcfg.bak"), "not ignored");
    // Without a configuration file name .vzroot is line 1.
    EXPECT_EQ(Ask(list, "x/.vzroot", false, "unset", ""), "ignored - defaults:1:**/.vzroot");
    EXPECT_EQ(Ask(list, "x/.vzcfg", false, "unset", ""), "not ignored");
    // An ignore file is not read while VZIGNORE is unset.
    Write(name_, "*\n");
    EXPECT_EQ(ask("x/other"), "not ignored");
}

TEST_F(IgnoreListTest, RulesOfOneFile) {
    Write(std::string("d/") + name_, "*.o\n!keep.o\nbuild/\n/top/\na...b\nsrc/**/gen\n*.LOG\n\\#hash\n");
    IgnoreList list;
    const std::string f = "R/d/" + name_;
    const std::vector<Query> queries = {
        {"d/x/keep.o", false, "kept " + f + ":2:!keep.o"},
        {"d/x/y.o", false, "ignored " + f + ":1:*.o"},
        {"d/y.o", false, "ignored " + f + ":1:*.o"},
        {"y.o", false, "not ignored"},  // above the ignore file's folder
        {"d/x/y.oo", false, "not ignored"},
        {"d/build/a", false, "ignored " + f + ":3:build/"},
        {"d/x/build/y/z", false, "ignored " + f + ":3:build/"},
        {"d/x/build", false, "not ignored"},  // a file named build
        {"d/x/build", true, "ignored " + f + ":3:build/"},
        {"d/top/a", false, "ignored " + f + ":4:/top/"},
        {"d/x/top/a", false, "not ignored"},
        {"d/a...b", false, "not ignored"},
        {"d/axxb", false, "not ignored"},
        {"d/src/gen", false, "not ignored"},  // "..." between two slashes is at least "/"
        {"d/src/a/gen", false, "ignored " + f + ":6:src/**/gen"},
        {"d/q/src/a/b/gen/c.c", false, "ignored " + f + ":6:src/**/gen"},
        {"d/x/Y.log", false, "ignored " + f + ":7:*.LOG"},  // case folds by default
        {"d/#hash", false, "ignored " + f + ":8:#hash"},
        {"d/a\\b.o", false, "ignored " + f + ":1:*.o"},
    };
    for (const auto &q : queries) {
        SCOPED_TRACE(q.path);
        EXPECT_EQ(Ask(list, q.path, q.directory), q.expected);
    }
    SetCaseMode(CaseSensitive);
    EXPECT_EQ(Ask(list, "d/x/Y.log"), "not ignored");
}

TEST_F(IgnoreListTest, BackslashInATestedPathIsAByte) {
    Write(std::string("d/") + name_, "/a/b\n");
    IgnoreList list;
    EXPECT_EQ(Ask(list, "d/a/b"), "ignored R/d/" + name_ + ":1:/a/b");
    EXPECT_EQ(Ask(list, "d/a\\b"), "not ignored");
}

TEST_F(IgnoreListTest, DirectoriesAndNegatedRulesInside) {
    Write(std::string("d/") + name_, "out/\n!out/keep.txt\na*b/\n!azzb/keep\n");
    IgnoreList list;
    const std::string f = "R/d/" + name_;
    // A negated rule that might keep something inside a directory keeps the directory.
    EXPECT_EQ(Ask(list, "d/out", true), "kept " + f + ":2:!out/keep.txt");
    EXPECT_EQ(Ask(list, "d/out/", true), "kept " + f + ":2:!out/keep.txt");
    EXPECT_EQ(Ask(list, "d/out/keep.txt"), "kept " + f + ":2:!out/keep.txt");
    EXPECT_EQ(Ask(list, "d/out/other"), "ignored " + f + ":1:out/");
    // The directory's own '*' is a byte: "d/a*b/..." must not reach the rule for azzb.
    EXPECT_EQ(Ask(list, "d/a*b", true), "ignored " + f + ":3:a*b/");
    EXPECT_EQ(Ask(list, "d/azzb", true), "kept " + f + ":4:!azzb/keep");
}

TEST_F(IgnoreListTest, NearestFileFirstAndNamesInOrder) {
    Write(name_, "*.log\n!keep.tmp\n");
    Write(std::string("sub/") + name_, "!keep.log\n*.tmp\n");
    Write("other-rules", "*.bak\n");
    IgnoreList list;
    const std::string top = "R/" + name_, sub = "R/sub/" + name_;
    EXPECT_EQ(Ask(list, "sub/keep.log"), "kept " + sub + ":1:!keep.log");
    EXPECT_EQ(Ask(list, "sub/x/keep.log"), "kept " + sub + ":1:!keep.log");
    EXPECT_EQ(Ask(list, "keep.log"), "ignored " + top + ":1:*.log");
    EXPECT_EQ(Ask(list, "sub/keep.tmp"), "ignored " + sub + ":2:*.tmp");
    EXPECT_EQ(Ask(list, "keep.tmp"), "kept " + top + ":2:!keep.tmp");
    // A name with a separator is one file whose rules apply anywhere; empty names are skipped.
    const std::string value = name_ + ";;" + Root() + "/other-rules";
    EXPECT_EQ(Ask(list, "sub/a.bak", false, value), "ignored R/other-rules:1:*.bak");
    EXPECT_EQ(Ask(list, "sub/keep.log", false, value), "kept " + sub + ":1:!keep.log");
    EXPECT_EQ(Ask(list, "sub/a.bak", false, name_), "not ignored");
}

TEST_F(IgnoreListTest, ReusedListAnswersAsAFreshOne) {
    Write(name_, "*.a\n!k*\n");
    Write(std::string("p/") + name_, "*.b\n!*.a\n");
    Write(std::string("p/q/r/") + name_, "k*\n/x/\n");
    Write(std::string("s/") + name_, "x\n");
    const std::vector<std::string> dirs = {"", "p", "p/q", "p/q/r", "p/q/r/x", "s", "s/t"};
    const std::vector<std::string> names = {"f.a", "f.b", "k.a", "x", "kx", "x/y"};
    // The same file named bare and by its full path is compiled two ways ("/x/" is rooted at
    // its folder only when found by the bare name), whichever way the list met it first.
    const std::string deep = Root() + "/p/q/r/" + name_;
    const std::vector<std::string> values = {
        name_, "unset", name_ + ";" + name_, name_ + ";" + deep, deep + ";" + name_, deep};
    std::mt19937 rng(7);
    IgnoreList reused;
    for (int i = 0; i < 400; ++i) {
        std::string rel = dirs[rng() % dirs.size()];
        rel += (rel.empty() ? "" : "/") + names[rng() % names.size()];
        const bool dir = rng() % 4 == 0;
        const std::string value = values[rng() % values.size()];
        const std::string config = rng() % 2 ? "x" : "";
        IgnoreList fresh;
        SCOPED_TRACE(rel + (dir ? "/ " : " ") + value + " " + config);
        ASSERT_EQ(Ask(reused, rel, dir, value, config), Ask(fresh, rel, dir, value, config));
    }
}

TEST_F(IgnoreListTest, UntrustedIgnoreFilesAreSkipped) {
    globals_.SetMapLevel(1);
    map_test::TraceCapture trace;
    const std::string loose = Write(std::string("g/") + name_, "*\n", 0664);
    const std::string open = Write(std::string("o/") + name_, "*\n", 0646);
    const std::string foreign = Write(std::string("f/") + name_, "*\n");
    const std::string mine = Write(std::string("m/") + name_, "*\n", 0600);
    // Another user's file, as the opened descriptor reports it.
    struct ForeignOwner : platform::FileSystemWrapper {
        using FileSystemWrapper::FileSystemWrapper;
        bool DescriptorStatus(int fd, platform::FileStatus *s, platform::SysError *e) override {
            bool ok = target().DescriptorStatus(fd, s, e);
            if (ok && s->inode == foreignInode) s->owner = 4242;
            return ok;
        }
        uint64_t foreignInode = 0;
    } fs(platform::SystemFileSystem());
    struct stat st;
    ASSERT_EQ(stat(foreign.c_str(), &st), 0);
    fs.foreignInode = st.st_ino;
    IgnoreList list;
    list.SetFileSystem(&fs);
    EXPECT_EQ(Ask(list, "g/x"), "not ignored");
    EXPECT_EQ(Ask(list, "o/x"), "not ignored");
    EXPECT_EQ(Ask(list, "f/x"), "not ignored");
    EXPECT_EQ(Ask(list, "m/x"), "ignored R/m/" + name_ + ":1:*");
    EXPECT_TRUE(trace.Holds("map: skipping ignore file " + loose + ": writable by group or others\n"))
        << trace.All();
    EXPECT_TRUE(trace.Holds("map: skipping ignore file " + open + ": writable by group or others\n"))
        << trace.All();
    EXPECT_TRUE(trace.Holds("map: skipping ignore file " + foreign + ": owned by another user\n"))
        << trace.All();
}

TEST_F(IgnoreListTest, FilesThatCannotBeReadContributeNothing) {
    Write(std::string("a/") + name_, "*.o\n");
    Write(std::string("a/b/") + name_, "!x.o\n");
    ASSERT_EQ(mkdir((Root() + "/a/b/c").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((Root() + "/a/b/c/" + name_).c_str(), 0600), 0);  // opening it would wait forever
    ASSERT_EQ(mkdir((Root() + "/a/b/c/d").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((Root() + "/a/b/c/d/" + name_).c_str(), 0755), 0);  // a folder by that name
    struct Failing : platform::FileSystemWrapper {
        using FileSystemWrapper::FileSystemWrapper;
        bool Open(const std::string &p, uint32_t f, uint32_t m, int *fd, platform::SysError *e) override {
            if (failOpen && p.find("/a/b/") != std::string::npos) {
                if (e) e->code = EACCES;
                return false;
            }
            return target().Open(p, f, m, fd, e);
        }
        bool Read(int fd, void *b, size_t n, size_t *got, platform::SysError *e) override {
            if (failRead) {
                if (e) e->code = EIO;
                return false;
            }
            return target().Read(fd, b, n, got, e);
        }
        bool failOpen = false, failRead = false;
    } fs(platform::SystemFileSystem());
    const std::string a = "R/a/" + name_, b = "R/a/b/" + name_;
    {
        IgnoreList list;
        list.SetFileSystem(&fs);
        EXPECT_EQ(Ask(list, "a/b/c/d/e/x.o"), "kept " + b + ":1:!x.o");
    }
    {
        fs.failOpen = true;
        IgnoreList list;
        list.SetFileSystem(&fs);
        EXPECT_EQ(Ask(list, "a/b/c/d/e/x.o"), "ignored " + a + ":1:*.o");
        fs.failOpen = false;
    }
    {
        fs.failRead = true;
        IgnoreList list;
        list.SetFileSystem(&fs);
        EXPECT_EQ(Ask(list, "a/b/c/d/e/x.o"), "not ignored");
        fs.failRead = false;
        // A failed read is not remembered: the next build reads the files again.
        EXPECT_EQ(Ask(list, "a/b/x.o"), "kept " + b + ":1:!x.o");
    }
}

// An ignore file that is a FIFO, named in VZIGNORE or found in a folder above, contributes
// nothing and never waits for a writer; also when a check by name saw a regular file there
// and the FIFO took its place before the open (the wrapper's Status plays that check).
TEST_F(IgnoreListTest, FifoIgnoreFilesNeverBlock) {
    Write(std::string("a/") + name_, "*.o\n");
    Write("rules", "*.c\n");
    ASSERT_EQ(mkdir((Root() + "/a/b").c_str(), 0755), 0);
    const std::string aboveFifo = Root() + "/a/b/" + name_, namedFifo = Root() + "/fifo-rules";
    ASSERT_EQ(mkfifo(aboveFifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(namedFifo.c_str(), 0600), 0);
    struct RegularAtCheck : platform::FileSystemWrapper {
        using FileSystemWrapper::FileSystemWrapper;
        bool Status(const std::string &p, platform::FileStatus *s, platform::SysError *e) override {
            if (!target().Status(p, s, e)) return false;
            if (s->type == platform::FileType::Other) {
                s->type = platform::FileType::Regular;
                s->permissions = 0644;
            }
            return true;
        }
    } swapped(platform::SystemFileSystem());
    struct Case {
        const char *name;
        std::string fifo, value, rel, expected;
    };
    const Case cases[] = {
        {"found in a folder above", aboveFifo, name_, "a/b/c/x.o", "ignored R/a/" + name_ + ":1:*.o"},
        {"named in VZIGNORE", namedFifo, namedFifo + ";" + Root() + "/rules", "a/x.c",
         "ignored R/rules:1:*.c"},
    };
    for (const Case &c : cases) {
        for (platform::FileSystem *fs :
             {&platform::SystemFileSystem(), static_cast<platform::FileSystem *>(&swapped)}) {
            SCOPED_TRACE(std::string(c.name) + (fs == &swapped ? ", swapped after a check" : ""));
            testing_support::FifoWatchdog watchdog(c.fifo);
            IgnoreList list;
            list.SetFileSystem(fs);
            const std::string answer = Ask(list, c.rel, false, c.value);
            watchdog.Disarm();
            EXPECT_FALSE(watchdog.Released()) << "an ignore file open waited for a writer";
            EXPECT_EQ(answer, c.expected);
        }
    }
}

// Fails the N-th file-system call of a build, for N = 1, 2, ... until a build makes no more
// calls: every run answers as if the failing file were absent, and the failure is not
// remembered, so the next build for that folder answers in full.
TEST_F(IgnoreListTest, EachFailingCallLosesOnlyItsFile) {
    Write(name_, "*.o\n");
    Write(std::string("a/") + name_, "!x.o\n");
    struct FailNth : platform::FileSystemWrapper {
        using FileSystemWrapper::FileSystemWrapper;
        bool Tick(platform::SysError *e) {
            if (++calls != failAt) return true;
            if (e) e->code = EIO;
            return false;
        }
        bool Status(const std::string &p, platform::FileStatus *s, platform::SysError *e) override {
            return Tick(e) && target().Status(p, s, e);
        }
        bool Open(const std::string &p, uint32_t f, uint32_t m, int *fd, platform::SysError *e) override {
            return Tick(e) && target().Open(p, f, m, fd, e);
        }
        bool Read(int fd, void *b, size_t n, size_t *got, platform::SysError *e) override {
            return Tick(e) && target().Read(fd, b, n, got, e);
        }
        bool DescriptorStatus(int fd, platform::FileStatus *s, platform::SysError *e) override {
            return Tick(e) && target().DescriptorStatus(fd, s, e);
        }
        bool Close(int fd, platform::SysError *e) override {
            bool ok = target().Close(fd, e);  // the descriptor is gone either way
            return Tick(e) && ok;
        }
        int calls = 0, failAt = 0;
    } fs(platform::SystemFileSystem());
    const std::string full = "kept R/a/" + name_ + ":1:!x.o";
    const std::vector<std::string> possible = {full, "ignored R/" + name_ + ":1:*.o", "not ignored"};
    int failAt = 1;
    for (;; ++failAt) {
        SCOPED_TRACE(failAt);
        fs.calls = 0;
        fs.failAt = failAt;
        IgnoreList list;
        list.SetFileSystem(&fs);
        const std::string first = Ask(list, "a/x.o");
        EXPECT_NE(std::find(possible.begin(), possible.end(), first), possible.end()) << first;
        if (fs.calls < failAt) {
            EXPECT_EQ(first, full);
            break;
        }
        Ask(list, "a/b/x.o");  // another folder: the list is built again
        EXPECT_EQ(Ask(list, "a/x.o"), full);
    }
    EXPECT_GT(failAt, 6);
}

TEST_F(IgnoreListTest, CrLfLinesAndOverlongLines) {
    globals_.SetMapLevel(1);
    map_test::TraceCapture trace;
    Write(name_, "*.o\r\n!keep.o\r\n" + std::string(5000, 'x') + "*\r\n");
    IgnoreList list;
    EXPECT_EQ(Ask(list, "keep.o"), "kept R/" + name_ + ":2:!keep.o");
    EXPECT_EQ(Ask(list, "a.o"), "ignored R/" + name_ + ":1:*.o");
    EXPECT_EQ(Ask(list, "a.c"), "not ignored");  // the tail "*" of line 3 is no rule
    EXPECT_TRUE(trace.Holds(": line 3 is longer than 4096 bytes: skipped\n")) << trace.All();

    // A CR LF split between two reads (the file is read 16 KiB at a time) is still one line
    // end: line 164's CR is byte 16383, its LF byte 16384.
    std::string text;
    for (int i = 0; i < 162; ++i) text += "#" + std::string(98, 'c') + "\r\n";
    text += "#" + std::string(15, 'c') + "\r\n*.c\r\n!keep.c\r\n";
    ASSERT_EQ(text.find("*.c\r\n"), 16380u);
    Write(std::string("edge/") + name_, text);
    EXPECT_EQ(Ask(list, "edge/a.c"), "ignored R/edge/" + name_ + ":164:*.c");
    EXPECT_EQ(Ask(list, "edge/keep.c"), "kept R/edge/" + name_ + ":165:!keep.c");
}

TEST_F(IgnoreListTest, TraceLines) {
    Write(name_, "*.o\n!k.o\n");
    IgnoreList list;
    globals_.SetMapLevel(4);
    map_test::TraceCapture trace;
    const std::string path = Root() + "/k.o";
    Ask(list, "k.o", false, name_, "c");
    const std::string file = Root() + "/" + name_;
    const std::string expectedList =
        "\n\tIgnore list:\n\n\t#FILE - defaults\n\t#LINE 2:**/.vzroot\n\t.../.vzroot/...\n"
        "\t.../.vzroot\n\t#LINE 1:**/c\n\t.../c\n\t#FILE " +
        file + "\n\t#LINE 2:!k.o\n\t!" + Root() + "/.../k.o/...\n\t!" + Root() + "/k.o/...\n\t!" + Root() +
        "/.../k.o\n\t!" + Root() + "/k.o\n\t#LINE 1:*.o\n\t" + Root() + "/....o/...\n\t" + Root() +
        "/....o\n\n";
    const std::string expectedStop =
        "\n\tfile[" + path + "]\n\tmatch[+" + Root() + "/k.o]KEEP\n\tignore[2:!k.o]\n\n";
    EXPECT_EQ(trace.All(), expectedList + expectedStop);
    // Level 3: decisions only.
    globals_.SetMapLevel(3);
    trace.Clear();
    Ask(list, "d", true, name_, "c");
    Ask(list, "x.o", false, name_, "c");
    EXPECT_EQ(trace.All(),
              "\n\tfile[" + Root() + "/x.o]\n\tmatch[-" + Root() + "/....o]REJECT\n\tignore[1:*.o]\n\n");
}

}  // namespace
}  // namespace clientlib
