/*
 * Checks file objects against real files and outside tools. Digests are compared with md5sum,
 * sha256sum, sha1sum and git hash-object output. Temporary names are checked against the modes of
 * the files they create, and delete-on-close against destruction and interrupts. Plain, symlink,
 * append and factory-made kinds are checked against what lands on disk. Small file system wrappers
 * override Open to serve a grown file or to refuse exclusive creates, so a test can force a change
 * between passes or a taken name without a race. TMPDIR and the settings changed by
 * ApplySettingText are shared by the whole process, so each test sets them back before it ends.
 */
#include "clientlib/files/file_object.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "clientlib/files/fault_injecting_file_system.h"
#include "clientlib/files/file_factory.h"
#include "clientlib/files/file_messages.h"
#include "clientlib/files/file_object_test_util.h"
#include "clientlib/files/hash_context.h"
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

// The first word of a command's output.
std::string Tool(const std::string &command) {
    // Runs the command through the shell and reads all of its output, then keeps the text up to
    // the first space or newline, which for the checksum tools is the digest; if popen fails, the
    // result is an empty string.
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out.substr(0, out.find_first_of(" \n"));
}

// md5sum prints lowercase hex, so its output is uppercased before it is compared with Md5Hex; the
// cast to unsigned char keeps toupper defined for bytes above 0x7F.
std::string Upper(std::string s) {
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> Names(const std::string &dir) {
    std::vector<std::string> names;
    platform::SystemFileSystem().ListDirectory(dir, &names, nullptr);
    return names;
}

// Uses lstat, so a dangling link still counts as present.
bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST(FileDigestTest, MatchesTheCoreutilsAndGit) {
    TempDir dir;
    std::string big(100000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + i / 7);
    // Cases: empty, three bytes, exactly 4096 bytes, and 100000 bytes of the i*31 + i/7 pattern,
    // which starts with a zero byte, so embedded NULs are hashed too.
    struct Case {
        const char *name;
        std::string content;
    } cases[] = {{"empty", ""}, {"short", "abc"}, {"block edge", std::string(4096, 'x')},
                 {"binary", big}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.write("d", c.content);
        auto f = NewFileObject(FileKindBinary, path);
        ErrorSet e;
        TextBuffer md5, sha256, gitText, gitBinary;
        f->Md5Hex(md5, e);
        f->Digest(DigestSha256, sha256, e);
        f->Digest(DigestGitText, gitText, e);
        f->Digest(DigestGitBinary, gitBinary, e);
        ASSERT_FALSE(e.Failed()) << FormatErrors(e);
        EXPECT_EQ(md5.ToString(), Upper(Tool("md5sum " + path)));
        EXPECT_EQ(sha256.ToString(), Tool("sha256sum " + path));
        // The blob form is SHA-1 of "blob <n>\0" + content: what git hash-object computes,
        // and sha1sum of that very prefix and content.
        EXPECT_EQ(gitText.ToString(), Tool("git hash-object --no-filters " + path));
        // For a binary kind, the git text and git binary forms must give the same digest.
        EXPECT_EQ(gitBinary.ToString(), gitText.ToString());
        std::string blob = "blob " + std::to_string(c.content.size()) + std::string(1, '\0') +
                           c.content;
        EXPECT_EQ(gitText.ToString(), Tool("sha1sum " + dir.write("blob", blob)));
    }
}

TEST(FileDigestTest, TextKindsHashTheContentAsRead) {
    TempDir dir;
    std::string crlf = dir.write("crlf", "a\r\nb\r\n");
    std::string lf = dir.write("lf", "a\nb\n");
    // The CRLF file read through a CR-LF text kind must hash like the LF file, so the digests are
    // taken over the text as read rather than the raw bytes.
    auto text = NewFileObject(FileKindText | FileKindLineEndCrLf, crlf);
    ErrorSet e;
    TextBuffer viaText, md5;
    text->Digest(DigestGitText, viaText, e);
    text->Md5Hex(md5, e);
    ASSERT_FALSE(e.Failed()) << FormatErrors(e);
    EXPECT_EQ(viaText.ToString(), Tool("git hash-object --no-filters " + lf));
    EXPECT_EQ(md5.ToString(), Upper(Tool("md5sum " + lf)));

    // A symbolic link hashes its target text without the LF the link kind reads with it.
    ASSERT_EQ(symlink("some/target", dir.file("link").c_str()), 0);
    auto link = NewFileObject(FileKindSymlink, dir.file("link"));
    TextBuffer linkDigest;
    link->Digest(DigestGitText, linkDigest, e);
    ASSERT_FALSE(e.Failed()) << FormatErrors(e);
    // printf adds no newline, so git hashes exactly the link's target text.
    EXPECT_EQ(linkDigest.ToString(), Tool("printf some/target | git hash-object --stdin"));
}

// Serves a longer file from the second open on, as if it grew between the passes.
class GrowingFs : public platform::FileSystemWrapper {
public:
    GrowingFs(const std::string &grown) : FileSystemWrapper(platform::SystemFileSystem()), grown_(grown) {}
    bool Open(const std::string &p, uint32_t f, uint32_t m, int *fd, platform::SysError *e) override {
        // opens_ is incremented before the test, so the first open (1) gets p and every later one
        // (2, 3, ...) gets grown_.
        return FileSystemWrapper::Open(++opens_ > 1 ? grown_ : p, f, m, fd, e);
    }

private:
    std::string grown_;
    int opens_ = 0;
};

TEST(FileDigestTest, ContentThatChangesBetweenPassesFails) {
    TempDir dir;
    std::string path = dir.write("f", "short");
    GrowingFs fs(dir.write("g", "longer content"));
    for (int kind : {DigestGitText, DigestGitBinary}) {
        auto f = NewFileObject(FileKindBinary, path);
        f->SetFileSystem(&fs);
        ErrorSet e;
        // The buffer's earlier text must survive a failed digest, which shows that no partial
        // result is written into it.
        TextBuffer out("untouched");
        f->Digest(kind, out, e);
        EXPECT_TRUE(e.CheckId(MsgFiles::ChangedWhileRead)) << kind << FormatErrors(e);
        EXPECT_EQ(out.ToString(), "untouched");
    }
}

TEST(TempNameTest, CreatesPrivateFilesInTheTemporaryDirectory) {
    TempDir dir;
    const char *old = std::getenv("TMPDIR");
    std::string saved = old ? old : "";
    // TMPDIR points at the test's directory only around MakeLocalTemp, and is set back right after
    // the call.
    setenv("TMPDIR", dir.path().c_str(), 1);
    auto f = CreateFileObject(FileKindBinary);
    ErrorSet e;
    ASSERT_TRUE(f->MakeLocalTemp(e)) << FormatErrors(e);
    setenv("TMPDIR", saved.c_str(), 1);
    std::string path = f->PathString();
    // The name starts with the directory plus "/t" and ends in ".tmp", and the file it names
    // already exists with mode 0600.
    EXPECT_EQ(path.rfind(dir.path() + "/t", 0), 0u) << path;
    EXPECT_EQ(path.substr(path.size() - 4), ".tmp");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Opened for writing, the object takes over the file it made; closing keeps it private.
    f->Open(FileOpenWrite, e);
    f->Write("secret", 6, e);
    f->Close(e);
    ASSERT_FALSE(e.Failed()) << FormatErrors(e);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadWholeFile(path), "secret");

    auto g = CreateFileObject(FileKindBinary);
    // Given the path of an existing file, MakeTempNear makes a different name in that file's
    // directory.
    ASSERT_TRUE(g->MakeTempNear(TextSpan(path.data(), path.size()), e));
    EXPECT_EQ(g->PathString().rfind(dir.path() + "/", 0), 0u);
    EXPECT_NE(g->PathString(), path);
}

// Every exclusive create reports the name as taken.
class TakenNamesFs : public platform::FileSystemWrapper {
public:
    TakenNamesFs(int taken) : FileSystemWrapper(platform::SystemFileSystem()), taken_(taken) {}
    bool Open(const std::string &p, uint32_t f, uint32_t m, int *fd, platform::SysError *e) override {
        // Only exclusive opens are counted, thanks to the short-circuit. The first taken_ of them
        // fail with EEXIST, and each one also checks that the create asks for no-follow and mode
        // 0600.
        if ((f & platform::OpenExclusive) && attempts_++ < taken_) {
            EXPECT_TRUE(f & platform::OpenNoFollow);
            EXPECT_EQ(m, 0600u);
            if (e) e->code = EEXIST;
            return false;
        }
        return FileSystemWrapper::Open(p, f, m, fd, e);
    }
    int attempts_ = 0;

private:
    int taken_;
};

TEST(TempNameTest, TakenNamesAreRetriedThenRefused) {
    TempDir dir;
    std::string near = dir.file("x");
    // Four tries at most. With three taken names the fourth try passes through and succeeds, so
    // attempts_ is 4. With a hundred taken, all four fail and TempNamesExhausted is reported.
    ApplySettingText("filesys.maketmp=4");
    {
        TakenNamesFs fs(3);
        auto f = CreateFileObject(FileKindBinary);
        f->SetFileSystem(&fs);
        ErrorSet e;
        EXPECT_TRUE(f->MakeTempNear(TextSpan(near.data(), near.size()), e)) << FormatErrors(e);
        EXPECT_EQ(fs.attempts_, 4);
    }
    {
        TakenNamesFs fs(100);
        auto f = CreateFileObject(FileKindBinary);
        f->SetFileSystem(&fs);
        ErrorSet e;
        EXPECT_FALSE(f->MakeTempNear(TextSpan(near.data(), near.size()), e));
        EXPECT_TRUE(e.CheckId(MsgFiles::TempNamesExhausted)) << FormatErrors(e);
        EXPECT_EQ(fs.attempts_, 4);
    }
    ApplySettingText("filesys.maketmp=10");
}

TEST(DeleteOnCloseTest, DestroyDeletesAndInterruptUnlinksByPath) {
    TempDir dir;
    std::string path = dir.write("doomed", "x");
    {
        auto f = NewFileObject(FileKindBinary, path);
        // Destroying the object at the end of this block must remove the file, with no Close
        // called.
        f->SetDeleteOnClose();
    }
    EXPECT_FALSE(Exists(path));

    // The interrupt clean-up unlinks the file and leaves the descriptor open and usable.
    auto f = NewFileObject(FileKindBinary, dir.file("open"));
    ErrorSet e;
    f->Open(FileOpenWrite, e);
    f->SetDeleteOnClose();
    int fd = f->Descriptor();
    FileObject::InterruptCleanup(f.get());
    EXPECT_FALSE(Exists(dir.file("open")));
    // F_GETFD still answers, which shows the descriptor is open after the unlink, and it has
    // close-on-exec set.
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC);
    f->Write("still fine", 10, e);
    EXPECT_FALSE(e.Failed()) << FormatErrors(e);

    // Without the flag, or after Rename cleared it, nothing is removed.
    auto keep = NewFileObject(FileKindBinary, dir.write("keep", "k"));
    FileObject::InterruptCleanup(keep.get());
    EXPECT_TRUE(Exists(dir.file("keep")));
}

TEST(DeleteOnCloseTest, InterruptLeavesNoTemporaryBehind) {
    // The statement runs in a fresh copy of this program, so that the interrupt watcher
    // started at load time is there; the parent's folder reaches it by the environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    // Overwrite 0 keeps a value that is already set, so the re-run child, whose own TempDir has
    // another path, works in the parent's folder.
    setenv("FILE_OBJECT_TEST_DOOMED", dir.file("doomed").c_str(), 0);
    std::string doomed = std::getenv("FILE_OBJECT_TEST_DOOMED");
    // The child makes a temporary file near doomed and also opens doomed itself, marks both
    // delete-on-close, and raises SIGINT. Exit code 255 is expected; 3 means setup failed, and 4
    // means the process was still alive after 100 sleeps of 0.1 s, 10 s in all.
    EXPECT_EXIT(
        {
            auto f = CreateFileObject(FileKindBinary);
            ErrorSet e;
            f->MakeTempNear(TextSpan(doomed.data(), doomed.size()), e);
            f->Open(FileOpenWrite, e);
            f->Write("partial", 7, e);
            f->SetDeleteOnClose();
            auto named = NewFileObject(FileKindBinary, doomed);
            named->Open(FileOpenWrite, e);
            named->SetDeleteOnClose();
            if (e.Failed()) std::exit(3);
            std::raise(SIGINT);
            for (int i = 0; i < 100; ++i) usleep(100000);
            std::exit(4);
        },
        testing::ExitedWithCode(255), "");
    // Both the temporary file and the named file must be gone from the parent's folder.
    EXPECT_TRUE(Names(dir.path()).empty()) << Names(dir.path()).front();
}

TEST(PlainFileTest, ExclusiveCreateNeverDeletesTheExistingFile) {
    TempDir dir;
    std::string path = dir.write("taken", "someone else's");
    {
        // The exclusive create fails on the existing file and drops the delete-on-close flag, so
        // destroying the object cannot remove a file it never made.
        auto f = NewFileObject(FileKindBinary | FileKindExclusive, path);
        f->SetDeleteOnClose();
        ErrorSet e;
        f->Open(FileOpenWrite, e);
        EXPECT_TRUE(e.Failed());
        EXPECT_FALSE(f->DeleteOnClose());
    }
    EXPECT_EQ(ReadWholeFile(path), "someone else's");
}

TEST(PlainFileTest, StandardInputIsNotClosed) {
    TempDir dir;
    std::string path = dir.write("in", "from stdin");
    int saved = dup(0);
    // stdin is reopened on the file so that the "-" path reads it; descriptor 0 is saved with dup
    // first and put back afterwards.
    ASSERT_TRUE(freopen(path.c_str(), "r", stdin));
    auto f = NewFileObject(FileKindBinary, "-");
    ErrorSet e;
    f->Open(FileOpenRead, e);
    char buf[32];
    size_t n = f->Read(buf, sizeof buf, e);
    f->Close(e);
    EXPECT_EQ(std::string(buf, n), "from stdin");
    // Descriptor 0 must still be valid after Close.
    EXPECT_NE(fcntl(0, F_GETFD), -1);
    dup2(saved, 0);
    close(saved);
    EXPECT_FALSE(e.Failed()) << FormatErrors(e);
}

TEST(PlainFileTest, ReadLineTellsACutLineFromTheEnd) {
    TempDir dir;
    std::string longLine(5000, 'x');
    auto f = NewFileObject(FileKindBinary, dir.write("l", longLine + "\r\nlast"));
    ErrorSet e;
    f->Open(FileOpenRead, e);
    TextBuffer line;
    // The 5000-byte line is longer than the buffer, so the first read returns FileBufferSize bytes
    // marked Cut. The rest, through the LF, comes back Complete with the CR kept. "last" has no
    // newline, so it is Unterminated, and the next read gives End.
    EXPECT_EQ(f->ReadLine(line, e), ReadLineCut);
    EXPECT_EQ(line.Length(), FileBufferSize());
    EXPECT_EQ(f->ReadLine(line, e), ReadLineComplete);
    EXPECT_EQ(line.ToString(), std::string(5000 - FileBufferSize(), 'x') + "\r");  // CR kept
    EXPECT_EQ(f->ReadLine(line, e), ReadLineUnterminated);
    EXPECT_EQ(line.ToString(), "last");
    EXPECT_EQ(f->ReadLine(line, e), ReadLineEnd);
    EXPECT_FALSE(e.Failed()) << FormatErrors(e);
}

TEST(PlainFileTest, PermissionsAndPresetSizeAfterClose) {
    TempDir dir;
    // umask is fixed at 022 so the table's modes are exact: read-write gives 0666 & ~022 = 0644
    // and executable 0777 & ~022 = 0755, while the owner-only values ignore the mask.
    mode_t mask = umask(022);
    struct Case {
        FileKind kind;
        int permission;
        unsigned mode;
    } cases[] = {
        {FileKindBinary, PermReadWrite, 0644},
        {FileKindBinary, PermReadOnly, 0444},
        {FileKindBinary | FileKindExecutable, PermReadWrite, 0755},
        {FileKindBinary | FileKindExecutable, PermReadOnly, 0555},
        {FileKindBinary, PermOwnerReadWrite, 0600},
        {FileKindText, PermOwnerAll, 0700},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.permission);
        std::string path = dir.file("p" + std::to_string(c.kind) + std::to_string(c.permission));
        auto f = NewFileObject(c.kind, path);
        f->SetPermissions(c.permission);
        ErrorSet e;
        f->Open(FileOpenWrite, e);
        f->Close(e);
        ASSERT_FALSE(e.Failed()) << FormatErrors(e);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode);
    }
    umask(mask);

    auto sized = NewFileObject(FileKindBinary, dir.file("sized"));
    // With a preset size of 1000 the closed file is 1000 bytes long, although only four were
    // written.
    sized->SetPresetSize(1000);
    ErrorSet e;
    sized->Open(FileOpenWrite, e);
    sized->Write("head", 4, e);
    sized->Close(e);
    std::string content = ReadWholeFile(dir.file("sized"));
    EXPECT_EQ(content.size(), 1000u);
    EXPECT_EQ(content.substr(0, 4), "head");
}

TEST(PlainFileTest, SyncKindCallsFsyncOnClose) {
    TempDir dir;
    FaultInjectingFileSystem fs;
    // The injected fault is limited to Sync, so fs.Failed() can become true only if Close asked
    // for a sync.
    fs.FailOnly("Sync");
    fs.FailCall(1);
    auto f = NewFileObject(FileKindBinary | FileKindSync, dir.file("s"));
    f->SetFileSystem(&fs);
    ErrorSet e;
    f->Open(FileOpenWrite, e);
    f->Write("x", 1, e);
    f->Close(e);
    EXPECT_TRUE(fs.Failed());  // the sync was asked for
    EXPECT_TRUE(e.Failed());   // and its failure is not hidden
}

TEST(PlainFileTest, DigestOnWriteSeesWhatTheCallerWrote) {
    TempDir dir;
    HashContext md5(HashKind::Md5);
    auto f = NewFileObject(FileKindText | FileKindLineEndCrLf, dir.file("t"));
    // The hash context sees the bytes handed to Write; their MD5 must equal the MD5 of the file
    // read back through the same text kind.
    f->SetDigestOnWrite(&md5);
    ErrorSet e;
    f->Open(FileOpenWrite, e);
    f->Write("a\nb\n", 4, e);
    f->Close(e);
    TextBuffer read;
    f->Md5Hex(read, e);
    EXPECT_EQ(md5.HexValue(true), read.ToString());
}

TEST(SymlinkFileTest, WritesAndReadsTheTarget) {
    TempDir dir;
    auto link = NewFileObject(FileKindSymlink, dir.file("l"));
    ErrorSet e;
    link->Open(FileOpenWrite, e);
    // Only the text before the first newline becomes the link's target, so "ignored" is dropped.
    link->Write("target/path\nignored", 19, e);
    link->Close(e);
    ASSERT_FALSE(e.Failed()) << FormatErrors(e);
    char buf[64];
    ssize_t n = readlink(dir.file("l").c_str(), buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "target/path");
    EXPECT_EQ(link->Stat(), StatSymlink);  // dangling
    TextBuffer out;
    link->Open(FileOpenRead, e);
    EXPECT_EQ(link->ReadLine(out, e), ReadLineComplete);
    EXPECT_EQ(out.ToString(), "target/path");
}

TEST(FactoryTest, KindsMapToTheirClasses) {
    struct Case {
        FileKind kind;
        bool made;
    } cases[] = {{0x001, true}, {0x002, true}, {0x802, true}, {0xC02, true}, {0x006, true},
                 {0x007, true}, {0x00B, true}, {0x00C, true}, {0x00E, true}, {0x00F, true},
                 {0x011, true}, {0x201, true}, {0x202, true}, {0x003, false}, {0x005, false},
                 {0x009, false}, {0x010, false}, {0x203, false}};
    // Each kind either yields an object that reports the same kind back or, for combinations the
    // factory refuses, a null pointer.
    for (const Case &c : cases) {
        auto f = CreateFileObject(c.kind);
        EXPECT_EQ(f != nullptr, c.made) << std::hex << c.kind;
        if (f) {
            EXPECT_EQ(f->Kind(), c.kind);
        }
    }
    TempDir dir;
    auto empty = NewFileObject(FileKindEmpty, dir.file("none"));
    // An empty-kind object on a path that does not exist reports only StatEmpty.
    EXPECT_EQ(empty->Stat(), StatEmpty);
    auto apple = NewFileObject(0x201, dir.file("mac"));
    ErrorSet e;
    // Kind 0x201 is created by the factory, but opening it for reading reports AppleNotSupported.
    apple->Open(FileOpenRead, e);
    EXPECT_TRUE(e.CheckId(MsgFiles::AppleNotSupported)) << FormatErrors(e);
}

TEST(AppendLockedFileTest, AppendsUnderTheLockWithItsLineEnds) {
    TempDir dir;
    std::string path = dir.write("log", "old\r\n");
    for (int round = 0; round < 2; ++round) {
        auto f = NewFileObject(FileKindText | FileKindAppend, path);
        f->SetPermissions(PermReadOnly);  // never applied to a shared log
        ErrorSet e;
        f->Open(FileOpenWrite, e);
        f->Write("entry\n", 6, e);
        // The size counts the converted line end: "old\r\n" is 5 bytes, plus 7 for "entry\r\n",
        // which gives 12 after the first round and 19 after the second.
        EXPECT_EQ(f->Size(), 12 + 7 * round);
        f->Close(e);
        ASSERT_FALSE(e.Failed()) << FormatErrors(e);
    }
    EXPECT_EQ(ReadWholeFile(path), "old\r\nentry\r\nentry\r\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The owner write bit is still set, so PermReadOnly was not applied to the appended file.
    EXPECT_TRUE(st.st_mode & 0200);
}

}  // namespace
}  // namespace clientlib
