/*
 * Exercises SystemFileSystem, the POSIX back-end, directly on temporary files. Open flags are
 * tried against taken names, links, FIFOs and devices, alongside reading, writing, seeking,
 * truncation, link status, modification times, the creation mask, listing and record locks. Tests
 * that hinge on process state, such as the first read of the creation mask or a lock held
 * elsewhere, fork a child. The child reports only through its exit status, which the parent
 * collects with waitpid.
 */
#include "clientlib/platform/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "testing/fifo_watchdog.h"
#include "testing/temp_dir.h"

namespace clientlib::platform {
namespace {

using testing_support::ReadWholeFile;
using testing_support::TempDir;

TEST(FileSystemTest, OpenFlagsOnExistingNamesAndLinks) {
    TempDir dir;
    std::string file = dir.write("file", "old");
    std::string link = dir.file("link");
    ASSERT_EQ(0, symlink(file.c_str(), link.c_str()));
    FileSystem &fs = SystemFileSystem();

    struct Case {
        const char *name;
        std::string path;
        uint32_t flags;
        bool opens;
        // Null when the failure's error is left unchecked; a no-follow open of a link is only
        // required to fail.
        bool (*errorIs)(const SysError &);
    } cases[] = {
        {"exclusive create on a taken name", file, OpenWrite | OpenCreate | OpenExclusive, false, IsAlreadyExists},
        {"exclusive create on a link", link, OpenWrite | OpenCreate | OpenExclusive, false, IsAlreadyExists},
        {"no-follow on a link", link, OpenRead | OpenNoFollow, false, nullptr},
        {"read of a missing file", dir.file("missing"), OpenRead, false, IsNotFound},
        {"read through a link", link, OpenRead, true, nullptr},
        {"create of a new name", dir.file("new"), OpenWrite | OpenCreate | OpenExclusive, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int fd = -1;
        SysError err;
        bool ok = fs.Open(c.path, c.flags, 0600, &fd, &err);
        ASSERT_EQ(c.opens, ok) << "errno " << err.code;
        if (ok) {
            // Every descriptor that opens must be close-on-exec.
            EXPECT_EQ(FD_CLOEXEC, fcntl(fd, F_GETFD) & FD_CLOEXEC);
            EXPECT_TRUE(fs.Close(fd, nullptr));
        } else if (c.errorIs) {
            EXPECT_TRUE(c.errorIs(err)) << "errno " << err.code;
        }
    }
    // No case writes, and the exclusive create through the link fails rather than following it, so
    // the target keeps its content.
    EXPECT_EQ("old", ReadWholeFile(file));
}

// OpenRegularOnly refuses anything but a regular file, and a FIFO without waiting for a
// writer; what it does open reads as a plain blocking descriptor.
TEST(FileSystemTest, OpenRegularOnlyRefusesOtherTypesWithoutBlocking) {
    TempDir dir;
    const std::string file = dir.write("file", "data");
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string fifoLink = dir.file("fifo-link");
    ASSERT_EQ(0, symlink(fifo.c_str(), fifoLink.c_str()));
    ASSERT_EQ(0, mkdir(dir.file("dir").c_str(), 0700));
    FileSystem &fs = SystemFileSystem();

    struct Case {
        const char *name;
        std::string path;
        uint32_t flags;
        // The link to a FIFO fails with EINVAL, which shows the link is followed and the type
        // judged on its target.
        int error;  // 0: opens
    } cases[] = {
        {"regular file", file, OpenRead | OpenRegularOnly, 0},
        {"regular file, read-write", file, OpenReadWrite | OpenRegularOnly, 0},
        {"FIFO", fifo, OpenRead | OpenRegularOnly, EINVAL},
        {"link to a FIFO", fifoLink, OpenRead | OpenRegularOnly, EINVAL},
        {"directory", dir.file("dir"), OpenRead | OpenRegularOnly, EISDIR},
        {"character device", NullDevicePath(), OpenRead | OpenRegularOnly, EINVAL},
        {"missing", dir.file("missing"), OpenRead | OpenRegularOnly, ENOENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The watchdog watches the FIFO around each open and is disarmed right after; its having
        // been released is what reports an open that waited for a writer.
        testing_support::FifoWatchdog watchdog(fifo);
        int fd = -1;
        SysError err;
        const bool ok = fs.Open(c.path, c.flags, 0600, &fd, &err);
        watchdog.Disarm();
        EXPECT_FALSE(watchdog.Released()) << "the open waited for a writer";
        ASSERT_EQ(c.error == 0, ok) << "errno " << err.code;
        if (!ok) {
            EXPECT_EQ(c.error, err.code);
            continue;
        }
        EXPECT_EQ(FD_CLOEXEC, fcntl(fd, F_GETFD) & FD_CLOEXEC);
        // Once the type check passes, the descriptor must be blocking again.
        EXPECT_EQ(0, fcntl(fd, F_GETFL) & O_NONBLOCK);
        char buf[8];
        size_t got = 0;
        EXPECT_TRUE(fs.Read(fd, buf, sizeof buf, &got, nullptr));
        EXPECT_EQ("data", std::string(buf, got));
        EXPECT_TRUE(fs.Close(fd, nullptr));
    }
}

TEST(FileSystemTest, WriteReadSeekTruncateRoundTrip) {
    TempDir dir;
    FileSystem &fs = SystemFileSystem();
    int fd = -1;
    ASSERT_TRUE(fs.Open(dir.file("f"), OpenReadWrite | OpenCreate, 0600, &fd, nullptr));
    // A megabyte is written in one call, which Write must carry through to the last byte.
    std::string big(1 << 20, 'x');
    ASSERT_TRUE(fs.Write(fd, big.data(), big.size(), nullptr));
    int64_t pos = -1;
    ASSERT_TRUE(fs.Seek(fd, 10, SeekFrom::Start, &pos, nullptr));
    EXPECT_EQ(10, pos);
    // Truncating to 12 with the position at 10 leaves 2 bytes, then 0 at the end; truncation does
    // not move the position.
    ASSERT_TRUE(fs.Truncate(fd, 12, nullptr));
    char buf[8];
    // Starts at 99 so the test shows that Read sets it.
    size_t got = 99;
    ASSERT_TRUE(fs.Read(fd, buf, sizeof buf, &got, nullptr));
    EXPECT_EQ(2u, got);
    ASSERT_TRUE(fs.Read(fd, buf, sizeof buf, &got, nullptr));
    EXPECT_EQ(0u, got);
    FileStatus st;
    ASSERT_TRUE(fs.DescriptorStatus(fd, &st, nullptr));
    EXPECT_EQ(12, st.size);
    EXPECT_TRUE(fs.Sync(fd, nullptr));
    EXPECT_TRUE(fs.Close(fd, nullptr));
}

TEST(FileSystemTest, StatusAndLinkStatusOfALink) {
    TempDir dir;
    std::string file = dir.write("file", "abc");
    std::string link = dir.file("link");
    FileSystem &fs = SystemFileSystem();
    // The relative target "file" resolves against the link's own folder.
    ASSERT_TRUE(fs.CreateSymlink("file", link, nullptr));
    FileStatus st;
    ASSERT_TRUE(fs.LinkStatus(link, &st, nullptr));
    EXPECT_EQ(FileType::Symlink, st.type);
    ASSERT_TRUE(fs.Status(link, &st, nullptr));
    EXPECT_EQ(FileType::Regular, st.type);
    EXPECT_EQ(3, st.size);
    EXPECT_EQ(getuid(), st.owner);
    std::string target;
    ASSERT_TRUE(fs.ReadLink(link, &target, nullptr));
    EXPECT_EQ("file", target);

    // A target longer than the first guess of the buffer.
    std::string longTarget(1000, 'a');
    ASSERT_TRUE(fs.CreateSymlink(longTarget, dir.file("long"), nullptr));
    ASSERT_TRUE(fs.ReadLink(dir.file("long"), &target, nullptr));
    EXPECT_EQ(longTarget, target);
}

TEST(FileSystemTest, ModifiedTimeKeepsNanosecondsAndSixtyFourBitSeconds) {
    TempDir dir;
    std::string file = dir.write("file", "");
    FileSystem &fs = SystemFileSystem();
    // Among them are seconds past the 32-bit range (2^33), zero, and a negative value one day
    // before 1970.
    const FileTime times[] = {{1234567890, 123456789}, {int64_t(1) << 33, 999999999}, {0, 0}, {-86400, 5}};
    for (const FileTime &t : times) {
        SCOPED_TRACE(t.seconds);
        ASSERT_TRUE(fs.SetModifiedTime(file, t, nullptr));
        FileStatus st;
        ASSERT_TRUE(fs.Status(file, &st, nullptr));
        EXPECT_EQ(t.seconds, st.modified.seconds);
        EXPECT_EQ(t.nanoseconds, st.modified.nanoseconds);
    }
    SysError err;
    // A nanosecond value of 1000000000 lies outside 0..999999999 and must be refused.
    EXPECT_FALSE(fs.SetModifiedTime(file, FileTime{1, 1000000000}, &err));
}

TEST(FileSystemTest, CreationMaskIsReadWithoutChangingIt) {
    // In a fresh process, so that this read is the first one.
    pid_t pid = fork();
    if (pid == 0) {
        // Set before the first read, since CreationMask keeps what it first reads.
        umask(027);
        uint32_t seen = CreationMask();
        // umask returns the previous mask, proving the read left 027 in place; the child exits 0
        // only when both hold.
        mode_t now = umask(0);
        _exit(seen == 027u && now == 027 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(FileSystemTest, ListDirectorySkipsDotEntries) {
    TempDir dir;
    dir.write("a", "");
    dir.write("b", "");
    std::vector<std::string> names;
    ASSERT_TRUE(SystemFileSystem().ListDirectory(dir.path(), &names, nullptr));
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), names);
    SysError err;
    EXPECT_FALSE(SystemFileSystem().ListDirectory(dir.file("none"), &names, &err));
    // Listing a missing folder fails as "not found".
    EXPECT_TRUE(IsNotFound(err));
}

TEST(FileSystemTest, RecordLockConflictsWithAnotherProcess) {
    TempDir dir;
    FileSystem &fs = SystemFileSystem();
    int fd = -1;
    ASSERT_TRUE(fs.Open(dir.file("lock"), OpenReadWrite | OpenCreate, 0600, &fd, nullptr));
    // One byte at INT64_MAX - 1, so the range ends at INT64_MAX without overflowing the offset.
    const int64_t top = INT64_MAX - 1;
    ASSERT_TRUE(fs.LockRange(fd, top, 1, true, false, nullptr));
    // Record locks belong to a process and are not inherited by fork, so the child opens the file
    // itself and asks for a shared lock without waiting.
    pid_t pid = fork();
    if (pid == 0) {
        int cfd = -1;
        SysError err;
        if (!fs.Open(dir.file("lock"), OpenReadWrite, 0, &cfd, nullptr)) _exit(3);
        if (fs.LockRange(cfd, top, 1, false, false, &err)) _exit(1);
        // Exit codes: 3 when the open failed, 1 when the lock was wrongly granted, 2 for any other
        // error, 0 for "would block".
        _exit(IsWouldBlock(err) ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_TRUE(fs.UnlockRange(fd, top, 1, nullptr));
    EXPECT_TRUE(fs.Close(fd, nullptr));
}

}  // namespace
}  // namespace clientlib::platform
