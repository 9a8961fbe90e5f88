/*
 * Tests the detached-process helpers against the real system. Pure path splitting and search-path
 * candidates are checked with case tables, and FindOnSearchPath with a temporary tree plus a
 * changed PATH and working directory. StartDetachedProcess is checked by starting real programs
 * and inspecting them through /proc. The start test seeds this process with state a careless start
 * would hand down (an open pipe, ignored signals, a blocked signal), restores it right after the
 * start, then compares the child's descriptors, session and signal masks. WaitForChild reaps each
 * child so its output is complete before it is read.
 */
#include "clientlib/platform/detached_process.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "testing/temp_dir.h"

namespace clientlib::platform {
namespace {

using testing_support::ReadWholeFile;
using testing_support::TempDir;

// Each case pairs a PATH value with the expected candidates; an empty want means nothing at all,
// whether from having no absolute entry, a name holding a separator or an empty name.
TEST(SearchPathCandidates, OnlyAbsoluteEntriesCount) {
    struct Case {
        const char *label;
        std::string path, name;
        std::vector<std::string> want;
    } cases[] = {
        {"plain", "/usr/local/bin:/usr/bin", "fendra", {"/usr/local/bin/fendra", "/usr/bin/fendra"}},
        {"empty entries mean the current directory", ":/usr/bin::", "fendra", {"/usr/bin/fendra"}},
        {"dot and relative entries", ".:bin:./x:/opt/f/", "fendra", {"/opt/f/fendra"}},
        {"root entry", "/", "fendra", {"/fendra"}},
        {"empty value", "", "fendra", {}},
        {"a name with a folder is never searched", "/usr/bin", "../fendra", {}},
        {"empty name", "/usr/bin", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SearchPathCandidates(c.path, c.name), c.want);
    }
}

TEST(FolderOfPath, KeepsEverythingBeforeTheLastSeparator) {
    struct Case {
        std::string path, want;
    } cases[] = {
        {"/opt/oskin/bin/oskin", "/opt/oskin/bin"}, {"/oskin", "/"}, {"oskin", "."}, {"a b/c d", "a b"},
        {std::string(1000, 'x') + "/oskin", std::string(1000, 'x')},
    };
    // The 1000-character case shows nothing is cut short, and "a b/c d" shows that spaces stay.
    for (const auto &c : cases) EXPECT_EQ(FolderOfPath(c.path), c.want) << c.path;
}

// Sets PATH for its lifetime and restores the earlier value on destruction, or unsets PATH when it
// had none, so a failed expectation inside a scope does not carry the change into later tests.
class PathVariable {
public:
    explicit PathVariable(const std::string &value) {
        const char *old = getenv("PATH");
        // Kept apart from old_ because restoring an unset PATH as an empty one would differ.
        had_ = old != nullptr;
        if (old) old_ = old;
        setenv("PATH", value.c_str(), 1);
    }
    ~PathVariable() {
        if (had_) setenv("PATH", old_.c_str(), 1);
        else unsetenv("PATH");
    }

private:
    bool had_ = false;
    std::string old_;
};

TEST(FindOnSearchPath, SkipsTheCurrentDirectoryAndFilesWeCannotRun) {
    TempDir dir;
    // Four folders each get a candidate named fendra: a runnable one in the folder that becomes
    // current, a plain file, a directory and the one good executable.
    for (const char *sub : {"/cwd", "/plain", "/folder", "/good"}) mkdir((dir.path() + sub).c_str(), 0700);
    std::string cwdCopy = dir.write("cwd/fendra", "#!/bin/sh\n");
    chmod(cwdCopy.c_str(), 0755);
    dir.write("plain/fendra", "not executable");
    mkdir((dir.path() + "/folder/fendra").c_str(), 0755);  // a folder, though searchable
    std::string good = dir.write("good/fendra", "#!/bin/sh\n");
    chmod(good.c_str(), 0755);

    char oldCwd[4096];
    ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
    // The current directory now holds a runnable fendra, so a search that honoured "." or an empty
    // entry would return it instead of good.
    ASSERT_EQ(chdir((dir.path() + "/cwd").c_str()), 0);
    std::string found;
    {
        // Entries in order: dot, two empty entries, folder, plain, good. Only the last is a
        // regular executable file, so it must win even though it comes last.
        PathVariable path(".::" + dir.path() + "/folder:" + dir.path() + "/plain:" + dir.path() + "/good");
        EXPECT_TRUE(FindOnSearchPath("fendra", &found));
        EXPECT_EQ(found, good);
    }
    {
        // Only entries that mean the current directory, including the relative "cwd", which names
        // a folder that does not exist here; nothing may be found, and found is cleared so the
        // message shows anything returned.
        PathVariable path(".::cwd");
        found.clear();
        EXPECT_FALSE(FindOnSearchPath("fendra", &found)) << found;
    }
    ASSERT_EQ(chdir(oldCwd), 0);
}

TEST(RunningExecutablePath, NamesThisTestBinary) {
    std::string path;
    SysError err;
    ASSERT_TRUE(RunningExecutablePath(&path, &err)) << err.code;
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    // The path must be absolute, and its last component names this test binary.
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "platform_tests");
}

// Waits (bounded) for a child we started to end, so its files are complete.
bool WaitForChild(std::int64_t pid) {
    // Polls up to 1000 times at 10 ms, about ten seconds. Reaping also leaves no zombie behind. A
    // negative waitpid result ends the wait with false.
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        pid_t r = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
        if (r == pid) return true;
        if (r < 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The fields of /proc/<pid>/stat after the command name: state, ppid, pgrp, session, ...
std::vector<std::string> StatFields(const std::string &stat) {
    // The command name in parentheses may hold spaces or ')', so splitting starts after the last
    // ')'. For "12 (a b) S 1 12 12 ..." the fields are S, 1, 12, 12, so index 3 is the session.
    std::istringstream in(stat.substr(stat.rfind(')') + 1));
    std::vector<std::string> out;
    for (std::string f; in >> f;) out.push_back(f);
    return out;
}

// Parses a hexadecimal mask line such as "SigIgn:" from status text; a missing key yields all bits
// set, so an expected zero bit fails instead of passing.
unsigned long long StatusMask(const std::string &status, const std::string &key) {
    size_t at = status.find(key + ":");
    if (at == std::string::npos) return ~0ull;
    return std::stoull(status.substr(at + key.size() + 1), nullptr, 16);
}

std::string LinkTarget(const std::string &path) {
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    // readlink adds no terminating zero, so the length it returns bounds the string; a failure
    // gives an empty target.
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

TEST(StartDetachedProcess, ChildIsCutLooseFromUs) {
    // Something of ours that a careless start would hand down: a descriptor without
    // close-on-exec, ignored interrupt and broken-pipe signals, a blocked signal.
    int leak[2];
    ASSERT_EQ(pipe(leak), 0);
    struct sigaction ignore {}, oldInt{}, oldPipe{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGPIPE, &ignore, &oldPipe);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    // The blocked signal is set on this thread, which the start runs on; the child's SigBlk must
    // still be zero.
    pthread_sigmask(SIG_BLOCK, &block, &oldMask);

    std::int64_t pid = 0;
    SysError err = StartDetachedProcess("/bin/sleep", {"sleep", "10"}, &pid);
    // Everything is restored before the first ASSERT, so a failed start leaves this process as it
    // was.
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    close(leak[0]);
    close(leak[1]);
    ASSERT_FALSE(err) << err.code;

    // The start returns once the program runs: look at it from outside, then end it. The
    // program may still hold files of its own start-up open for a moment (sleep reads its
    // locale's messages), so its descriptors are read until only the standard three are
    // left; an inherited one would never go, and the wait is bounded.
    const std::string proc = "/proc/" + std::to_string(pid);
    // Each descriptor is written as "number:target" and the list is sorted; the three standard
    // slots on the null device is the only acceptable end state.
    const std::vector<std::string> standardOnly{"0:/dev/null", "1:/dev/null", "2:/dev/null"};
    std::vector<std::string> fds;
    // Up to 300 tries at 10 ms, about three seconds.
    for (int attempt = 0; attempt < 300; ++attempt) {
        fds.clear();
        if (DIR *d = opendir((proc + "/fd").c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.')
                    fds.push_back(e->d_name + (":" + LinkTarget(proc + "/fd/" + e->d_name)));
            closedir(d);
        }
        std::sort(fds.begin(), fds.end());
        if (fds == standardOnly) break;
        usleep(10 * 1000);
    }
    // Read while the child still lives; after the kill these files are gone.
    auto stat = StatFields(ReadWholeFile(proc + "/stat"));
    std::string status = ReadWholeFile(proc + "/status");
    kill(static_cast<pid_t>(pid), SIGKILL);
    EXPECT_TRUE(WaitForChild(pid));

    EXPECT_EQ(fds, standardOnly);
    ASSERT_GT(stat.size(), 3u);
    // A session leader's session id equals its own process id.
    EXPECT_EQ(stat[3], std::to_string(pid)) << "the child leads a session of its own";
    unsigned long long ignored = StatusMask(status, "SigIgn");
    // Signal n is bit n-1 of the mask: SIGINT, number 2, is bit 1.
    EXPECT_EQ(ignored & (1ull << (SIGINT - 1)), 0u) << "SIGINT must be back to its default";
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << "SIGPIPE must be back to its default";
    EXPECT_EQ(StatusMask(status, "SigBlk"), 0u);
}

TEST(StartDetachedProcess, PassesLongPathsAndArgumentsWhole) {
    TempDir dir;
    // A program path far longer than the old 260-character limit: nothing may be cut.
    std::string deep = dir.path();
    // Each level adds 41 characters, so twelve add 492, and "/fendra" adds 7 more on top of the
    // temporary folder.
    for (int i = 0; i < 12; ++i) {
        deep += "/" + std::string(40, static_cast<char>('a' + i));
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    std::string program = deep + "/fendra";
    // The long name is a link to the shell, which then runs under that name.
    ASSERT_EQ(symlink("/bin/sh", program.c_str()), 0);
    ASSERT_GT(program.size(), 500u);
    std::string out = deep + "/args";
    std::int64_t pid = 0;
    // With -c, the word after the script becomes $0 (the output file) and the rest become $@.
    // printf writes each followed by '|', so the expected text shows the spaces, the raw high
    // bytes and the final empty argument arriving whole.
    SysError err = StartDetachedProcess(
        program, {program, "-c", "printf '%s|' \"$@\" > \"$0\"", out, "-faceless", "two words", "caf\xc3\xa9", ""},
        &pid);
    ASSERT_FALSE(err) << err.code;
    ASSERT_TRUE(WaitForChild(pid));
    EXPECT_EQ(ReadWholeFile(out), "-faceless|two words|caf\xc3\xa9||");
}

TEST(StartDetachedProcess, ReportsWhatCannotBeStarted) {
    TempDir dir;
    std::string notExecutable = dir.write("fendra", "#!/bin/sh\n");
    struct Case {
        const char *label;
        std::string path;
        int want;
    } cases[] = {
        {"missing file", dir.file("absent"), ENOENT},
        {"not executable", notExecutable, EACCES},
        {"empty path", "", ENOENT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // pid starts at -1 so the check shows that a failed start leaves processId untouched.
        std::int64_t pid = -1;
        SysError err = StartDetachedProcess(c.path, {"fendra", "-faceless"}, &pid);
        EXPECT_EQ(err.code, c.want);
        EXPECT_EQ(pid, -1);
    }
}

}  // namespace
}  // namespace clientlib::platform
