// Updates of the ticket file under failure and concurrency: every injected file-system fault
// leaves the old file or the new one whole and no temporary behind; writers in two
// processes lose nothing; a crashed writer's lock is taken over and a live one's is not.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "clientlib/client/ticket_file.h"
#include "clientlib/files/fault_injecting_file_system.h"
#include "clientlib/files/file_factory.h"
#include "clientlib/files/file_helpers.h"
#include "clientlib/platform/child_process.h"
#include "clientlib/platform/detached_process.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/error_set.h"
#include "testing/error_set_matchers.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using testing_support::FirstErrorIs;
using testing_support::FormatErrors;
using testing_support::HasNoErrors;
using testing_support::ReadWholeFile;
using testing_support::TempDir;
using Clock = std::chrono::steady_clock;

std::vector<std::string> Names(const std::string &dir) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(dir.c_str()), closedir);
    while (dirent *e = d ? readdir(d.get()) : nullptr) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool WaitForFile(const std::string &path, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (access(path.c_str(), F_OK) != 0) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Keeps the configurables table as it was before the test.
class ConfigGuard {
public:
    ConfigGuard() {
        for (int i = 0; i <= ConfigurableCount; ++i) saved_[i] = Configurables[i];
    }
    ~ConfigGuard() {
        for (int i = 0; i <= ConfigurableCount; ++i) Configurables[i] = saved_[i];
    }

private:
    ConfigEntry saved_[ConfigurableCount + 1];
};

// ---- Faults ----

// Also tells whether the rename went through and which unlink failed.
class ObservedFaults : public FaultInjectingFileSystem {
public:
    bool Rename(const std::string &f, const std::string &t, SysError *e) override {
        bool ok = FaultInjectingFileSystem::Rename(f, t, e);
        renamed = renamed || ok;
        return ok;
    }
    bool Unlink(const std::string &p, SysError *e) override {
        bool before = Failed();
        bool ok = FaultInjectingFileSystem::Unlink(p, e);
        if (!before && Failed()) failedUnlink = p;
        return ok;
    }
    bool renamed = false;
    std::string failedUnlink;
};

const char kOld[] = "a:1=u:v\nh:1=bob:old\nz:9=w:x\n";
const char kNew[] = "a:1=u:v\nh:1=bob:new\nz:9=w:x\n";

TEST(TicketFileFaultTest, EveryFailedCallLeavesOneWholeFileAndNoTemporary) {
    int completedAt = 0;
    for (int n = 1; n <= 200 && !completedAt; ++n) {
        SCOPED_TRACE("failing call " + std::to_string(n));
        TempDir dir;
        std::string p = dir.write("tickets", kOld);
        chmod(p.c_str(), 0600);
        TextBuffer path{TextSpan(p.c_str())};
        ObservedFaults fs;
        fs.FailCall(n);
        ErrorSet errors;
        TicketFile(path, fs).Update("h:1", "bob", "new", false, errors);
        if (!fs.Failed()) {
            completedAt = n;
            EXPECT_THAT(errors, HasNoErrors());
        }
        // Before the rename the old file stands; after it, the new one.
        EXPECT_EQ(ReadWholeFile(p), fs.renamed ? kNew : kOld);
        if (!fs.renamed) {
            EXPECT_TRUE(errors.Failed()) << "a lost update reported as success";
        }
        std::vector<std::string> expected = {"tickets"};
        if (fs.failedUnlink == p + ".lck") expected.push_back("tickets.lck");
        EXPECT_EQ(Names(dir.path()), expected);
    }
    EXPECT_GT(completedAt, 10);  // the sweep went through the lock, the read, the write and the rename
}

TEST(TicketFileFaultTest, ReadWriteAndRenameFailuresKeepTheOldFile) {
    for (const char *call : {"Read", "Write", "Sync", "Rename", "SetPermissions"}) {
        SCOPED_TRACE(call);
        TempDir dir;
        std::string p = dir.write("tickets", kOld);
        chmod(p.c_str(), 0600);
        TextBuffer path{TextSpan(p.c_str())};
        FaultInjectingFileSystem fs;
        fs.FailOnly(call);
        fs.FailCall(1);
        ErrorSet errors;
        TicketFile(path, fs).Update("h:1", "bob", "new", false, errors);
        EXPECT_TRUE(fs.Failed());
        EXPECT_TRUE(errors.Failed());
        EXPECT_EQ(ReadWholeFile(p), kOld);
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"tickets"});
        std::string text = FormatErrors(errors);
        EXPECT_EQ(text.find("new"), std::string::npos) << text;
    }
}

// ---- Processes ----

// The role of a child process: this test binary run again with this filter and the role in
// the environment. Without the environment the case does nothing.
//   add:   adds OSKIN_TICKET_COUNT entries OSKIN_TICKET_PREFIX<i> once OSKIN_TICKET_GO exists
//   hold:  takes the lock (once OSKIN_TICKET_START exists, when that is set), makes
//          OSKIN_TICKET_HELD, then either holds it OSKIN_TICKET_HOLD_MS and makes
//          OSKIN_TICKET_RELEASED just before releasing it, or waits for OSKIN_TICKET_GO
//   crash: takes the lock, makes OSKIN_TICKET_HELD and dies without releasing it
// OSKIN_TICKET_CONFIG, when set, is applied to the configurables first.
TEST(TicketFileWriterProcess, Run) {
    const char *role = getenv("OSKIN_TICKET_ROLE");
    if (!role) GTEST_SKIP() << "runs only as a child of the concurrency tests";
    if (const char *config = getenv("OSKIN_TICKET_CONFIG")) ApplySettingText(config);
    std::string p = getenv("OSKIN_TICKET_PATH");
    std::string go = getenv("OSKIN_TICKET_GO");
    TextBuffer path{TextSpan(p.c_str())};
    if (std::string(role) == "add") {
        ASSERT_TRUE(WaitForFile(go, 20000));
        int count = atoi(getenv("OSKIN_TICKET_COUNT"));
        std::string prefix = getenv("OSKIN_TICKET_PREFIX");
        for (int i = 0; i < count; ++i) {
            ErrorSet errors;
            std::string server = prefix + std::to_string(i) + ":1666";
            TicketFile(path).Update(server.c_str(), "bob", ("T" + prefix + std::to_string(i)).c_str(), false,
                                    errors);
            ASSERT_THAT(errors, HasNoErrors());
        }
        return;
    }
    if (const char *start = getenv("OSKIN_TICKET_START")) {
        ASSERT_TRUE(WaitForFile(start, 20000));
    }
    std::unique_ptr<FileObject> target = CreateFileObject(FileKindBinary);
    target->SetPath(TextSpan(p.c_str()));
    ErrorSet errors;
    std::unique_ptr<FileObject> lock = LockFile(*target, errors);
    ASSERT_TRUE(lock) << FormatErrors(errors);
    testing_support::WriteWholeFile(getenv("OSKIN_TICKET_HELD"), "");
    if (std::string(role) == "crash") kill(getpid(), SIGKILL);
    if (const char *holdMs = getenv("OSKIN_TICKET_HOLD_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(atoi(holdMs)));
        testing_support::WriteWholeFile(getenv("OSKIN_TICKET_RELEASED"), "");
        return;
    }
    ASSERT_TRUE(WaitForFile(go, 20000));
}

class Writer {
public:
    // Starts this binary as a child in role, with the environment given.
    Writer(const std::vector<std::pair<std::string, std::string>> &env) {
        std::string self;
        platform::SysError err;
        if (!platform::RunningExecutablePath(&self, &err)) return;
        for (const auto &[name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        started_ =
            platform::StartChild({self, "--gtest_filter=TicketFileWriterProcess.Run"}, {}, &child_, &err);
        for (const auto &[name, value] : env) unsetenv(name.c_str());
    }
    ~Writer() { Finish(1000); }
    bool started() const { return started_; }
    // The child's exit status; -1 when it had to be killed after timeoutMs.
    int Finish(int timeoutMs) {
        if (!started_ || child_.id == 0) return status_;
        bool ended = false;
        platform::WaitChildFor(&child_, timeoutMs, &ended, &status_, nullptr);
        if (!ended) {
            platform::StopChild(child_, platform::StopRequest::Kill, nullptr);
            platform::WaitChild(&child_, &status_, nullptr);
            status_ = -1;
        }
        return status_;
    }

private:
    platform::ChildProcess child_;
    bool started_ = false;
    int status_ = -1;
};

TEST(TicketFileProcessTest, TwoWritersAtOnceLoseNothing) {
    TempDir dir;
    std::string p = dir.file("tickets");
    std::string go = dir.file("go");
    const int kEach = 100;
    Writer first({{"OSKIN_TICKET_ROLE", "add"},
                  {"OSKIN_TICKET_PATH", p},
                  {"OSKIN_TICKET_GO", go},
                  {"OSKIN_TICKET_COUNT", std::to_string(kEach)},
                  {"OSKIN_TICKET_PREFIX", "first"}});
    Writer second({{"OSKIN_TICKET_ROLE", "add"},
                   {"OSKIN_TICKET_PATH", p},
                   {"OSKIN_TICKET_GO", go},
                   {"OSKIN_TICKET_COUNT", std::to_string(kEach)},
                   {"OSKIN_TICKET_PREFIX", "second"}});
    ASSERT_TRUE(first.started() && second.started());
    testing_support::WriteWholeFile(go, "");
    EXPECT_EQ(first.Finish(120000), 0);
    EXPECT_EQ(second.Finish(120000), 0);

    // Every line well formed, every entry there once.
    std::string content = ReadWholeFile(p);
    std::vector<TicketEntry> entries;
    ParseTicketLines(TextSpan(content.data(), content.size()), entries);
    std::set<std::string> seen;
    size_t lines = 0;
    for (char c : content) lines += c == '\n';
    EXPECT_EQ(lines, entries.size());
    for (const auto &e : entries) {
        EXPECT_EQ(e.user.ToString(), "bob");
        EXPECT_EQ("T" + e.server.ToString().substr(0, e.server.ToString().find(':')), e.value.ToString());
        seen.insert(e.server.ToString());
    }
    EXPECT_EQ(entries.size(), 2u * kEach);
    EXPECT_EQ(seen.size(), 2u * kEach);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"go", "tickets"}));
}

TEST(TicketFileProcessTest, ACrashedWritersLockIsTakenOverAfterTheDelay) {
    ConfigGuard config;
    ApplySettingText("filesys.lockdelay=1,filesys.locktry=10");
    TempDir dir;
    std::string p = dir.write("tickets", "h:1=bob:old\n");
    chmod(p.c_str(), 0600);
    Writer crashed({{"OSKIN_TICKET_ROLE", "crash"},
                    {"OSKIN_TICKET_PATH", p},
                    {"OSKIN_TICKET_GO", dir.file("go")},
                    {"OSKIN_TICKET_HELD", dir.file("held")}});
    ASSERT_TRUE(crashed.started());
    EXPECT_EQ(crashed.Finish(20000), 128 + SIGKILL);
    ASSERT_EQ(access((p + ".lck").c_str(), F_OK), 0) << "the crashed writer left no lock";

    auto start = Clock::now();
    TextBuffer path{TextSpan(p.c_str())};
    ErrorSet errors;
    TicketFile(path).Update("h:1", "bob", "new", false, errors);
    EXPECT_THAT(errors, HasNoErrors());
    EXPECT_EQ(ReadWholeFile(p), "h:1=bob:new\n");
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));  // not before the delay
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"held", "tickets"}));
}

TEST(TicketFileProcessTest, ALiveWritersLockIsNotTakenOver) {
    ConfigGuard config;
    ApplySettingText("filesys.lockdelay=30,filesys.locktry=3");
    TempDir dir;
    std::string p = dir.write("tickets", "h:1=bob:old\n");
    chmod(p.c_str(), 0600);
    Writer holder({{"OSKIN_TICKET_ROLE", "hold"},
                   {"OSKIN_TICKET_PATH", p},
                   {"OSKIN_TICKET_GO", dir.file("go")},
                   {"OSKIN_TICKET_HELD", dir.file("held")}});
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(WaitForFile(dir.file("held"), 20000));

    auto start = Clock::now();
    TextBuffer path{TextSpan(p.c_str())};
    ErrorSet errors;
    TicketFile(path).Update("h:1", "bob", "new", false, errors);
    EXPECT_THAT(errors, FirstErrorIs(MsgSupport::LockRetriesExhausted));
    EXPECT_EQ(FormatErrors(errors), "Too many trys to get lock " + p + ".lck.");
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));  // two attempts, a second apart
    EXPECT_EQ(ReadWholeFile(p), "h:1=bob:old\n");
    EXPECT_EQ(access((p + ".lck").c_str(), F_OK), 0) << "the live writer's lock was removed";

    testing_support::WriteWholeFile(dir.file("go"), "");
    EXPECT_EQ(holder.Finish(20000), 0);
    EXPECT_EQ(access((p + ".lck").c_str(), F_OK), -1);  // released by its owner
}

void Age(const std::string &path, int seconds) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    struct timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtime - seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Stops this process between its last look at the stale lock and its removal, lets the
// other taker start, and gives it up to holdMs to take the lock meanwhile.
class PausingFs : public platform::FileSystemWrapper {
public:
    PausingFs(std::string lock, std::string start, std::string held)
        : FileSystemWrapper(platform::SystemFileSystem()), lock_(lock), start_(start), held_(held) {}
    bool Unlink(const std::string &p, platform::SysError *e) override {
        if (p == lock_ && !paused_) {
            paused_ = true;
            testing_support::WriteWholeFile(start_, "");
            WaitForFile(held_, 1500);
        }
        return FileSystemWrapper::Unlink(p, e);
    }

private:
    std::string lock_, start_, held_;
    bool paused_ = false;
};

TEST(TicketFileProcessTest, TwoTakersOfOneStaleLockNeverBothHoldIt) {
    ConfigGuard config;
    const char *settings = "filesys.lockdelay=1,filesys.locktry=30";
    ApplySettingText(settings);
    TempDir dir;
    std::string p = dir.file("tickets");
    std::string lockPath = dir.write("tickets.lck", "stale");
    Age(lockPath, 1000);
    std::string held = dir.file("held"), released = dir.file("released");
    Writer other({{"OSKIN_TICKET_ROLE", "hold"},
                  {"OSKIN_TICKET_PATH", p},
                  {"OSKIN_TICKET_GO", dir.file("go")},
                  {"OSKIN_TICKET_START", dir.file("start")},
                  {"OSKIN_TICKET_HELD", held},
                  {"OSKIN_TICKET_HOLD_MS", "1500"},
                  {"OSKIN_TICKET_RELEASED", released},
                  {"OSKIN_TICKET_CONFIG", settings}});
    ASSERT_TRUE(other.started());

    PausingFs fs(lockPath, dir.file("start"), held);
    std::unique_ptr<FileObject> target = CreateFileObject(FileKindBinary);
    target->SetFileSystem(&fs);
    target->SetPath(TextSpan(p.c_str()));
    ErrorSet errors;
    std::unique_ptr<FileObject> lock = LockFile(*target, errors);
    ASSERT_TRUE(lock) << FormatErrors(errors);
    // Whoever got it first, the other taker is not holding it now, nor while we do.
    auto overlap = [&] { return access(held.c_str(), F_OK) == 0 && access(released.c_str(), F_OK) != 0; };
    EXPECT_FALSE(overlap()) << "both takers hold the lock";
    for (int i = 0; i < 10 && !overlap(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(overlap()) << "both takers hold the lock";
    lock.reset();
    EXPECT_TRUE(WaitForFile(released, 20000));  // and it does get it, after us or before
    EXPECT_EQ(other.Finish(20000), 0);
}

}  // namespace
}  // namespace clientlib
