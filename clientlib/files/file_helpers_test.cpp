#include "clientlib/files/file_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "clientlib/files/fault_injecting_file_system.h"
#include "clientlib/files/file_factory.h"
#include "clientlib/files/file_object_test_util.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/text_buffer.h"
#include "testing/error_set_matchers.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using file_test::NewFileObject;
using testing_support::FormatErrors;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

std::vector<std::string> Names(const std::string &dir) {
    std::vector<std::string> names;
    platform::SystemFileSystem().ListDirectory(dir, &names, nullptr);
    std::sort(names.begin(), names.end());
    return names;
}

unsigned ModeOf(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Walks N = 1, 2, ... failing the Nth file-system call of `operation` until it completes
// without a failure. Every run must end either in success with the new content or in an
// error with the old content untouched, and never leave another file in the folder.
template <typename Operation>
void EveryFaultEndsCleanly(const TempDir &dir, const std::string &target, const std::string &before,
                           const std::string &after, Operation operation) {
    for (int n = 1; n < 200; ++n) {
        SCOPED_TRACE("failing call " + std::to_string(n));
        dir.write("target", before);
        std::vector<std::string> names = Names(dir.path());
        FaultInjectingFileSystem fs;
        fs.FailCall(n);
        ErrorSet e;
        operation(fs, e);
        std::string now = ReadWholeFile(target);
        EXPECT_EQ(Names(dir.path()), names);
        if (!fs.Failed()) {
            EXPECT_FALSE(e.Failed()) << FormatErrors(e);
            EXPECT_EQ(now, after);
            return;
        }
        // A failure leaves the old content or, when only a step after the rename failed,
        // the whole new one; one the operation shrugs off (a retry) gives the new one.
        if (e.Failed())
            EXPECT_TRUE(now == before || now == after) << FormatErrors(e);
        else
            EXPECT_EQ(now, after);
    }
    ADD_FAILURE() << "never completed";
}

TEST(CopyFileTest, CopiesThroughATemporaryAndAppliesThePermission) {
    TempDir dir;
    std::string from = dir.write("from", "line\nnext\n");
    std::string to = dir.write("to", "old");
    auto src = NewFileObject(FileKindBinary, from);
    auto dst = NewFileObject(FileKindText | FileKindLineEndCrLf, to);
    ErrorSet e;
    CopyFile(*src, *dst, PermOwnerReadWrite, e);
    ASSERT_FALSE(e.Failed()) << FormatErrors(e);
    EXPECT_EQ(ReadWholeFile(to), "line\r\nnext\r\n");
    EXPECT_EQ(ModeOf(to), 0600u);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"from", "to"}));
}

TEST(CopyFileTest, EveryFaultLeavesTheTargetWholeAndNoTemporary) {
    TempDir dir;
    std::string from = dir.write("from", std::string(20000, 'n'));
    std::string target = dir.file("target");
    ApplySettingText("sys.rename.max=0");
    EveryFaultEndsCleanly(dir, target, "old content", std::string(20000, 'n'),
                          [&](FaultInjectingFileSystem &fs, ErrorSet &e) {
                              auto src = NewFileObject(FileKindBinary, from, &fs);
                              auto dst = NewFileObject(FileKindBinary, target, &fs);
                              CopyFile(*src, *dst, PermReadWrite, e);
                          });
    ApplySettingText("sys.rename.max=10");
}

TEST(WriteWholeTest, EveryFaultLeavesTheTargetWholeAndNoTemporary) {
    TempDir dir;
    std::string target = dir.file("target");
    std::string text(10000, 'w');
    EveryFaultEndsCleanly(dir, target, "old", text, [&](FaultInjectingFileSystem &fs, ErrorSet &e) {
        auto f = NewFileObject(FileKindBinary, target, &fs);
        WriteWhole(*f, TextSpan(text.data(), text.size()), e);
    });
}

TEST(WriteWholeTest, KeepsSecretsPrivate) {
    TempDir dir;
    std::string path = dir.file("ticket");
    auto f = NewFileObject(FileKindText | FileKindLineEndLf, path);
    f->SetPermissions(PermOwnerReadWrite);
    ErrorSet e;
    WriteWhole(*f, "user=token\n", e);
    ASSERT_FALSE(e.Failed()) << FormatErrors(e);
    EXPECT_EQ(ModeOf(path), 0600u);
    TextBuffer back;
    ReadWhole(*f, back, e);
    EXPECT_EQ(back.ToString(), "user=token\n");
}

TEST(ContentsDifferTest, ComparesContentAsRead) {
    TempDir dir;
    dir.write("a", "same\nlines\n");
    dir.write("b", "same\nlines\n");
    dir.write("crlf", "same\r\nlines\r\n");
    dir.write("short", "same\n");
    dir.write("other", "same\nlinex\n");
    struct Case {
        const char *a;
        FileKind kindA;
        const char *b;
        FileKind kindB;
        bool differ;
        bool failed;
    } cases[] = {
        {"a", FileKindBinary, "b", FileKindBinary, false, false},
        {"a", FileKindBinary, "short", FileKindBinary, true, false},
        {"short", FileKindBinary, "a", FileKindBinary, true, false},
        {"a", FileKindBinary, "other", FileKindBinary, true, false},
        {"a", FileKindBinary, "crlf", FileKindBinary, true, false},
        // The CR LF file read as text delivers shorter blocks than the plain one: each side
        // refills on its own and the contents compare equal.
        {"a", FileKindBinary, "crlf", FileKindText | FileKindLineEndCrLf, false, false},
        {"crlf", FileKindText | FileKindLineEndCrLf, "a", FileKindBinary, false, false},
        {"a", FileKindBinary, "missing", FileKindBinary, true, true},
        {"missing", FileKindBinary, "a", FileKindBinary, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        auto a = NewFileObject(c.kindA, dir.file(c.a));
        auto b = NewFileObject(c.kindB, dir.file(c.b));
        a->SetBufferSize(4);
        b->SetBufferSize(4);
        ErrorSet e;
        EXPECT_EQ(ContentsDiffer(*a, *b, e), c.differ);
        EXPECT_EQ(e.Failed(), c.failed) << FormatErrors(e);
        EXPECT_FALSE(a->IsOpen());
        EXPECT_FALSE(b->IsOpen());
    }
}

TEST(ContentsDifferTest, ReadFailureCountsAsDifferent) {
    TempDir dir;
    std::string a = dir.write("a", "x");
    FaultInjectingFileSystem fs;
    fs.FailOnly("Read");
    fs.FailCall(2);
    auto fa = NewFileObject(FileKindBinary, a, &fs);
    auto fb = NewFileObject(FileKindBinary, a, &fs);
    ErrorSet e;
    EXPECT_TRUE(ContentsDiffer(*fa, *fb, e));
    EXPECT_TRUE(e.Failed());
}

// Fails permission changes on one path, as a file system that refuses chmod would.
class NoChmodFs : public platform::FileSystemWrapper {
public:
    explicit NoChmodFs(const std::string &path)
        : FileSystemWrapper(platform::SystemFileSystem()), path_(path) {}
    bool SetPermissions(const std::string &p, uint32_t m, platform::SysError *e) override {
        if (p == path_ && !refusedOnce_) {
            refusedOnce_ = true;
            if (e) e->code = EPERM;
            return false;
        }
        return FileSystemWrapper::SetPermissions(p, m, e);
    }
    bool refusedOnce_ = false;

private:
    std::string path_;
};

TEST(ChmodByCopyTest, CopiesRawBytesAndClearsTheFirstFailure) {
    TempDir dir;
    std::string path = dir.write("f", "a\r\nb\r\n\xff");
    NoChmodFs fs(path);
    auto f = NewFileObject(FileKindText | FileKindLineEndCrLf, path, &fs);
    ErrorSet e;
    ChmodByCopy(*f, PermOwnerReadWrite, e);
    EXPECT_TRUE(fs.refusedOnce_);
    EXPECT_FALSE(e.Failed()) << FormatErrors(e);
    EXPECT_EQ(ReadWholeFile(path), "a\r\nb\r\n\xff");  // bytes, not the text as read
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"f"});
}

void Age(const std::string &path, int seconds) {
    struct utimbuf t;
    t.actime = t.modtime = time(nullptr) - seconds;
    utime(path.c_str(), &t);
}

TEST(LockFileTest, TakesReleasesAndGivesUp) {
    TempDir dir;
    auto file = NewFileObject(FileKindText, dir.file("tickets"));
    ApplySettingText("filesys.locktry=3,filesys.lockdelay=300");
    ErrorSet e;
    {
        std::unique_ptr<FileObject> lock = LockFile(*file, e);
        ASSERT_TRUE(lock) << FormatErrors(e);
        EXPECT_EQ(lock->PathString(), dir.file("tickets.lck"));
        EXPECT_EQ(ReadWholeFile(dir.file("tickets.lck")), "");

        // Held: the second taker waits a second per attempt and gives up after two.
        auto start = std::chrono::steady_clock::now();
        ErrorSet second;
        EXPECT_FALSE(LockFile(*file, second));
        EXPECT_TRUE(second.CheckId(MsgSupport::LockRetriesExhausted)) << FormatErrors(second);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"tickets.lck"});
    }
    EXPECT_TRUE(Names(dir.path()).empty());

    // A lock older than the delay is taken over.
    dir.write("tickets.lck", "");
    Age(dir.file("tickets.lck"), 1000);
    std::unique_ptr<FileObject> lock = LockFile(*file, e);
    EXPECT_TRUE(lock) << FormatErrors(e);
    ApplySettingText("filesys.locktry=100");
}

// Between the look that finds the lock stale and the removal, another process removes it
// and takes a fresh lock of its own.
class LockRaceFs : public platform::FileSystemWrapper {
public:
    explicit LockRaceFs(const std::string &lock)
        : FileSystemWrapper(platform::SystemFileSystem()), lock_(lock) {}
    bool LinkStatus(const std::string &p, platform::FileStatus *s, platform::SysError *e) override {
        if (p == lock_ && ++looks_ == 2) {
            unlink(lock_.c_str());
            FILE *fresh = fopen(lock_.c_str(), "w");
            fputs("fresh", fresh);
            fclose(fresh);
        }
        return FileSystemWrapper::LinkStatus(p, s, e);
    }
    int looks_ = 0;

private:
    std::string lock_;
};

TEST(LockFileTest, NeverRemovesALockTakenAfterTheStaleOne) {
    TempDir dir;
    std::string lockPath = dir.write("t.lck", "stale");
    Age(lockPath, 1000);
    LockRaceFs fs(lockPath);
    auto file = NewFileObject(FileKindText, dir.file("t"), &fs);
    ApplySettingText("filesys.locktry=3,filesys.lockdelay=300");
    ErrorSet e;
    EXPECT_FALSE(LockFile(*file, e));
    EXPECT_EQ(ReadWholeFile(lockPath), "fresh");
    ApplySettingText("filesys.locktry=100");
}

// Every creation of the lock fails the same way, as in a folder the user may not write.
class LockRefusedFs : public platform::FileSystemWrapper {
public:
    LockRefusedFs() : FileSystemWrapper(platform::SystemFileSystem()) {}
    bool Open(const std::string &p, uint32_t f, uint32_t m, int *fd, platform::SysError *e) override {
        if (p.size() > 4 && p.compare(p.size() - 4, 4, ".lck") == 0) {
            flags.push_back(f);
            modes.push_back(m);
            if (refuse) {
                if (e) e->code = EACCES;
                return false;
            }
        }
        return FileSystemWrapper::Open(p, f, m, fd, e);
    }
    bool refuse = true;
    std::vector<uint32_t> flags, modes;
};

TEST(LockFileTest, ALastingFailureIsReportedAtOnceWithItsReason) {
    TempDir dir;
    LockRefusedFs fs;
    auto file = NewFileObject(FileKindText, dir.file("tickets"), &fs);
    ApplySettingText("filesys.locktry=100,filesys.lockdelay=300");
    auto start = std::chrono::steady_clock::now();
    ErrorSet e;
    EXPECT_FALSE(LockFile(*file, e));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_FALSE(e.CheckId(MsgSupport::LockRetriesExhausted));
    std::string text = FormatErrors(e);
    EXPECT_NE(text.find(dir.file("tickets.lck")), std::string::npos) << text;
    EXPECT_NE(text.find("Permission denied"), std::string::npos) << text;
    EXPECT_LE(fs.flags.size(), 2u);
    EXPECT_TRUE(Names(dir.path()).empty());
}

TEST(LockFileTest, TheLockIsCreatedExclusivelyPrivatelyAndNeverThroughALink) {
    TempDir dir;
    LockRefusedFs fs;
    fs.refuse = false;
    auto file = NewFileObject(FileKindText, dir.file("tickets"), &fs);
    ErrorSet e;
    std::unique_ptr<FileObject> lock = LockFile(*file, e);
    ASSERT_TRUE(lock) << FormatErrors(e);
    ASSERT_EQ(fs.flags.size(), 1u);
    uint32_t wanted = platform::OpenCreate | platform::OpenExclusive | platform::OpenNoFollow;
    EXPECT_EQ(fs.flags[0] & wanted, wanted);
    EXPECT_EQ(fs.modes[0], 0600u);
    EXPECT_EQ(ModeOf(dir.file("tickets.lck")), 0600u);

    // A link planted where the lock goes is somebody's lock, not a way to create its target.
    lock.reset();
    ApplySettingText("filesys.locktry=2,filesys.lockdelay=300");
    ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("tickets.lck").c_str()), 0);
    EXPECT_FALSE(LockFile(*file, e));
    EXPECT_EQ(access(dir.file("target").c_str(), F_OK), -1);
    ApplySettingText("filesys.locktry=100");
}

// Another writer that takes the lock, lets it go and takes it again, each time just between
// our looks: the first two creations fail because the lock exists, yet each following look
// finds it gone. That is a busy lock, not a lasting failure: we wait our turn and get it.
class BusyLockFs : public platform::FileSystemWrapper {
public:
    BusyLockFs() : FileSystemWrapper(platform::SystemFileSystem()) {}
    bool Open(const std::string &p, uint32_t f, uint32_t m, int *fd, platform::SysError *e) override {
        if (IsLock(p) && opens++ < 2) {
            if (e) e->code = EEXIST;
            return false;
        }
        return FileSystemWrapper::Open(p, f, m, fd, e);
    }
    bool LinkStatus(const std::string &p, platform::FileStatus *st, platform::SysError *e) override {
        // After the second refused creation the other writer holds the lock for one look.
        if (IsLock(p) && opens == 2 && !shownHeld) {
            shownHeld = true;
            return FileSystemWrapper::LinkStatus(lockBy, st, e);
        }
        return FileSystemWrapper::LinkStatus(p, st, e);
    }
    static bool IsLock(const std::string &p) {
        return p.size() > 4 && p.compare(p.size() - 4, 4, ".lck") == 0;
    }
    int opens = 0;
    bool shownHeld = false;
    std::string lockBy;  // a file that stands for the other writer's lock while it is held
};

TEST(LockFileTest, ALockTakenBetweenOurLooksIsWaitedFor) {
    TempDir dir;
    BusyLockFs fs;
    fs.lockBy = dir.file("other.lck");
    FILE *other = fopen(fs.lockBy.c_str(), "w");
    ASSERT_TRUE(other);
    fclose(other);
    auto file = NewFileObject(FileKindText, dir.file("tickets"), &fs);
    ApplySettingText("filesys.locktry=100,filesys.lockdelay=300");
    ErrorSet e;
    std::unique_ptr<FileObject> lock = LockFile(*file, e);
    EXPECT_TRUE(lock) << FormatErrors(e);
    EXPECT_FALSE(e.Failed()) << FormatErrors(e);
    EXPECT_EQ(fs.opens, 3);
}

}  // namespace
}  // namespace clientlib
