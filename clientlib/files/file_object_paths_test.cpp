// The path-based operations of file objects on real files: status flags from the file itself
// (links from lstat), permissions after the creation mask, times with nanoseconds, rename that
// replaces its target in one step, unlink that never touches what a link points at.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "clientlib/files/file_factory.h"
#include "clientlib/files/file_object.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/error_set.h"
#include "testing/error_set_matchers.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using platform::SysError;
using testing_support::FormatErrors;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

// Makes a file object of the given kind through the factory and points it at path; the tests in
// this file call only path-based operations on it and never Open it.
std::unique_ptr<FileObject> FileAt(const std::string &path, FileKind kind = FileKindBinary) {
    std::unique_ptr<FileObject> f = CreateFileObject(kind);
    f->SetPath(TextSpan(path.data(), path.size()));
    return f;
}

// Keeps the permission and special bits that stat reports, following links, so a link's path shows
// its target's mode; a failed stat gives 0xFFFFFFFF, which can never equal an expected mode of at
// most 07777.
uint32_t ModeOf(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFFFFF;
}

TEST(FileObjectPathsTest, StatFlags) {
    TempDir d;
    chmod(d.write("plain", "x").c_str(), 0644);
    chmod(d.write("empty", "").c_str(), 0644);
    chmod(d.write("exec", "x").c_str(), 0755);
    chmod(d.write("readonly", "x").c_str(), 0444);
    mkdir(d.file("dir").c_str(), 0755);
    // Link targets are relative and resolve inside the temp dir: link reaches plain, dirlink
    // reaches dir, and dangling names a file that is never made.
    symlink("plain", d.file("link").c_str());
    symlink("nowhere", d.file("dangling").c_str());
    symlink("dir", d.file("dirlink").c_str());
    mkfifo(d.file("fifo").c_str(), 0644);
    // A link gets StatExists only when its target resolves, and never the target's own flags:
    // dirlink has no StatDirectory or StatWritable. readonly lacks StatWritable because of its
    // 0444 mode, the fifo reports StatSpecial and StatEmpty, and a missing name gives 0.
    struct Case {
        const char *name;
        int flags;
    } cases[] = {
        {"plain", StatExists | StatWritable},
        {"empty", StatExists | StatWritable | StatEmpty},
        {"exec", StatExists | StatWritable | StatExecutable},
        {"readonly", StatExists},
        {"dir", StatExists | StatWritable | StatDirectory | StatSpecial | StatExecutable},
        {"link", StatSymlink | StatExists},
        {"dangling", StatSymlink},
        {"dirlink", StatSymlink | StatExists},
        {"fifo", StatExists | StatWritable | StatSpecial | StatEmpty},
        {"missing", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int flags = FileAt(d.file(c.name))->Stat();
        // A directory's empty flag depends on the file system's idea of its size.
        if (std::string(c.name) == "dir") flags &= ~StatEmpty;
        EXPECT_EQ(c.flags, flags);
    }
}

TEST(FileObjectPathsTest, PermissionValuesFollowTheCreationMask) {
    TempDir d;
    // Read once to build the expected modes. Read-write and read-only values are cut by the mask;
    // with mask 022, read-write on an executable kind gives 0777 & ~022 = 0755. The owner-only
    // values are expected exactly as they stand.
    const uint32_t mask = platform::CreationMask();
    struct Case {
        int permission;
        FileKind kind;
        uint32_t mode;
    } cases[] = {
        {PermReadWrite, FileKindBinary, 0666 & ~mask},
        {PermReadOnly, FileKindBinary, 0444 & ~mask},
        {PermReadWrite, FileKindBinary | FileKindExecutable, 0777 & ~mask},
        {PermReadOnly, FileKindBinary | FileKindExecutable, 0555 & ~mask},
        {PermOwnerRead, FileKindBinary, 0400},
        {PermOwnerReadExec, FileKindBinary, 0500},
        {PermOwnerReadWrite, FileKindBinary, 0600},  // secrets: never wider than the owner
        {PermOwnerAll, FileKindBinary, 0700},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.permission) + " kind " + std::to_string(c.kind));
        // Each case writes its own file, named from its permission and kind, so one case's mode
        // cannot carry into the next.
        std::string path = d.write("f" + std::to_string(c.permission) + "_" + std::to_string(c.kind), "x");
        ErrorSet errors;
        FileAt(path, c.kind)->Chmod(c.permission, errors);
        EXPECT_THAT(errors, testing_support::HasNoErrors());
        EXPECT_EQ(c.mode, ModeOf(path));
    }
}

TEST(FileObjectPathsTest, ChmodOfALinkKindLeavesTheTargetAlone) {
    TempDir d;
    std::string target = d.write("target", "x");
    chmod(target.c_str(), 0640);
    symlink(target.c_str(), d.file("link").c_str());
    ErrorSet errors;
    // Chmod through a link-kind object must not follow the link, so the target keeps 0640 instead
    // of becoming 0700.
    FileAt(d.file("link"), FileKindSymlink)->Chmod(PermOwnerAll, errors);
    EXPECT_EQ(0640u, ModeOf(target));
}

TEST(FileObjectPathsTest, TimesKeepNanosecondsAndSixtyFourBitSeconds) {
    TempDir d;
    auto f = FileAt(d.write("f", "x"));
    // The seconds cover a current timestamp, 2^33 (too big for 32 bits) and zero paired with the
    // largest nanosecond value.
    struct Case {
        int64_t seconds;
        int32_t nanoseconds;
    } cases[] = {{1700000000, 123456789}, {int64_t(1) << 33, 1}, {0, 999999999}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        ErrorSet errors;
        f->SetModTimeExact(platform::FileTime{c.seconds, c.nanoseconds}, errors);
        EXPECT_THAT(errors, testing_support::HasNoErrors());
        // ModTime answers whole seconds, while ModTimeExact gives back both parts that were set.
        EXPECT_EQ(c.seconds, f->ModTime());
        platform::FileTime t = f->ModTimeExact();
        EXPECT_EQ(c.seconds, t.seconds);
        EXPECT_EQ(c.nanoseconds, t.nanoseconds);
    }
    ErrorSet errors;
    // Whole-second SetModTime must clear the 999999999 nanoseconds left by the last case.
    f->SetModTime(1234567890, errors);
    EXPECT_EQ(0, f->ModTimeExact().nanoseconds);

    // A missing file reports -1 from ModTime, and setting its time adds an error whose text names
    // utime.
    auto missing = FileAt(d.file("missing"));
    EXPECT_EQ(-1, missing->ModTime());
    missing->SetModTime(5, errors);
    EXPECT_NE(std::string::npos, FormatErrors(errors).find("utime"));
}

TEST(FileObjectPathsTest, OwnerSizeAndHidden) {
    TempDir d;
    auto f = FileAt(d.write("f", "12345"));
    // The file was just created by this process, so its owner is the process's real user id.
    EXPECT_EQ(getuid(), f->OwnerId());
    EXPECT_EQ(5, f->Size());
    EXPECT_EQ(-1, FileAt(d.file("missing"))->Size());
    uint32_t before = ModeOf(d.file("f"));
    ErrorSet errors;
    // SetHidden reports no error and leaves both the mode and the content as they were.
    f->SetHidden(1, errors);
    EXPECT_THAT(errors, testing_support::HasNoErrors());
    EXPECT_EQ(before, ModeOf(d.file("f")));
    EXPECT_EQ("12345", ReadWholeFile(d.file("f")));
}

// Counts unlinks and fails renames as told.
class RenameFaults : public platform::FileSystemWrapper {
public:
    // Every call goes through to the system file system; only Rename and Unlink are overridden.
    RenameFaults() : FileSystemWrapper(platform::SystemFileSystem()) {}
    int renameError = 0;
    int failRenames = 0;  // how many renames fail before they work again
    int renameCalls = 0, unlinkCalls = 0;
    // Each rename is counted. While failRenames is positive, one is used up and renameError is
    // reported without touching the disk; after that, calls pass through.
    bool Rename(const std::string &from, const std::string &to, SysError *e) override {
        ++renameCalls;
        if (failRenames > 0) {
            --failRenames;
            *e = SysError{renameError};
            return false;
        }
        return FileSystemWrapper::Rename(from, to, e);
    }
    // Unlinks are only counted, so a test can show that Rename never removes the target first.
    bool Unlink(const std::string &p, SysError *e) override {
        ++unlinkCalls;
        return FileSystemWrapper::Unlink(p, e);
    }
};

TEST(FileObjectPathsTest, RenameReplacesTheTargetInOneStep) {
    // At most three tries with a short wait keep the busy cases fast; these are process-wide
    // settings, so they are set back at the end of the test.
    ApplySettingText("sys.rename.max=3,sys.rename.wait=50");
    struct Case {
        const char *name;
        int error, failures;
        bool succeeds;
    } cases[] = {
        {"at once", 0, 0, true},
        {"busy for a moment: retried", EBUSY, 2, true},
        {"busy for good: reported, target intact", EBUSY, 1000, false},
        {"across devices: reported at once", EXDEV, 1000, false},
    };
    // With three tries, two EBUSY failures let the third succeed, so renameCalls is 3 (failures +
    // 1). 1000 failures use up every try and are reported. EXDEV is not retried, so it makes one
    // call.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        std::string target = d.write("target", "old content");
        chmod(target.c_str(), 0444);  // a read-only target is replaced too
        RenameFaults fs;
        fs.renameError = c.error;
        fs.failRenames = c.failures;
        auto from = FileAt(d.write("new", "new content"));
        from->SetFileSystem(&fs);
        // The target ends up with this value, 0600, rather than keeping its own 0444.
        from->SetPermissions(PermOwnerReadWrite);
        // Set so the test can see that a successful Rename clears it, since the file then lives at
        // the target's path.
        from->SetDeleteOnClose();
        auto to = FileAt(target);
        ErrorSet errors;
        from->Rename(*to, errors);
        EXPECT_EQ(0, fs.unlinkCalls);  // the target is never unlinked first
        if (c.succeeds) {
            EXPECT_THAT(errors, testing_support::HasNoErrors());
            EXPECT_EQ("new content", ReadWholeFile(target));
            EXPECT_EQ(0600u, ModeOf(target));  // the source's permission value
            EXPECT_FALSE(from->DeleteOnClose());
            EXPECT_EQ(c.failures + 1, fs.renameCalls);
        } else {
            std::string text = FormatErrors(errors);
            EXPECT_NE(std::string::npos, text.find("failed to rename " + target + " after")) << text;
            // A failed rename loses nothing: the target keeps its old content and the source is
            // still in place.
            EXPECT_EQ("old content", ReadWholeFile(target));
            EXPECT_EQ("new content", ReadWholeFile(d.file("new")));
            if (c.error == EXDEV) {
                EXPECT_EQ(1, fs.renameCalls);
            }
        }
    }
    // Later tests in the process see these values, ten tries with a wait of 1000.
    ApplySettingText("sys.rename.max=10,sys.rename.wait=1000");
}

TEST(FileObjectPathsTest, UnlinkRemovesALinkAndNeverChangesItsTarget) {
    TempDir d;
    std::string target = d.write("target", "keep");
    chmod(target.c_str(), 0444);
    symlink(target.c_str(), d.file("link").c_str());
    ErrorSet errors;
    // Only the link goes; lstat on its path fails afterwards, while the target keeps mode 0444 and
    // its content.
    FileAt(d.file("link"), FileKindSymlink)->Unlink(errors);
    EXPECT_THAT(errors, testing_support::HasNoErrors());
    struct stat st;
    EXPECT_NE(0, lstat(d.file("link").c_str(), &st));
    EXPECT_EQ(0444u, ModeOf(target));
    EXPECT_EQ("keep", ReadWholeFile(target));

    // A read-only file goes without being made writable first; a missing one is no error.
    FileAt(target)->Unlink(errors);
    EXPECT_NE(0, lstat(target.c_str(), &st));
    FileAt(d.file("missing"))->Unlink(errors);
    EXPECT_THAT(errors, testing_support::HasNoErrors());
}

}  // namespace
}  // namespace clientlib
