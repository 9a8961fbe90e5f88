/*
 * End-to-end tests of GzipFile through the file factory, in both directions. Whatever it writes
 * must be readable by the gzip program, and whatever gzip writes must read back. Damaged input
 * must raise the matching message, and seeking must fail whenever translation is on. WriteThrough
 * and ReadThrough open the file, move all bytes in fixed pieces and close it, reporting through
 * the ErrorSet they are given.
 */
#include "clientlib/files/gzip_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "clientlib/files/file_factory.h"
#include "clientlib/files/file_messages.h"
#include "clientlib/files/file_object_test_util.h"
#include "clientlib/support/catalogue/messages.h"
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

int Shell(const std::string &command) { return std::system(command.c_str()); }

// A fixed seed gives the same lines each run; about two in three end in LF, the rest in CRLF, and
// resize trims to exactly n.
std::string Sample(size_t n) {
    std::mt19937 rng(7);
    std::string s;
    while (s.size() < n) s += "line " + std::to_string(rng() % 1000) + (rng() % 3 ? "\n" : "\r\n");
    s.resize(n);
    return s;
}

void WriteThrough(FileObject &f, const std::string &bytes, size_t piece, ErrorSet &e) {
    f.Open(FileOpenWrite, e);
    for (size_t i = 0; i < bytes.size() && !e.Failed(); i += piece)
        f.Write(bytes.data() + i, std::min(piece, bytes.size() - i), e);
    // Close finishes or checks the gzip stream, so it is skipped once a write has failed, leaving
    // that error first.
    if (!e.Failed()) f.Close(e);
}

std::string ReadThrough(FileObject &f, size_t piece, ErrorSet &e) {
    std::string out;
    std::vector<char> buf(piece);
    f.Open(FileOpenRead, e);
    while (!e.Failed()) {
        size_t got = f.Read(buf.data(), buf.size(), e);
        if (got == 0) break;
        out.append(buf.data(), got);
    }
    ErrorSet ignored;
    // A Close error counts only when reading succeeded, so the first failure is the one reported.
    f.Close(e.Failed() ? ignored : e);
    return out;
}

TEST(GzipFileTest, CompressedOnDiskIsReadByGzipAndBack) {
    TempDir dir;
    const std::string plain = Sample(200000);
    std::string path = dir.file("data.gz");
    auto f = NewFileObject(FileKindBinary | FileKindGzipOnDisk, path);
    ErrorSet e;
    WriteThrough(*f, plain, 1000, e);
    ASSERT_FALSE(e.Failed()) << FormatErrors(e);
    std::string disk = ReadWholeFile(path);
    // Method 8 and flags 0 are the start of the fixed header GzipEncoder writes.
    EXPECT_EQ(disk.substr(0, 4), std::string("\x1f\x8b\x08\0", 4));
    ASSERT_EQ(Shell("gzip -dc " + path + " > " + dir.file("by-gzip")), 0);
    EXPECT_TRUE(ReadWholeFile(dir.file("by-gzip")) == plain);

    // The same object is reopened for each read; piece 1 makes every Read return a single byte.
    for (size_t piece : {size_t(1), size_t(4096), size_t(100000)}) {
        ErrorSet r;
        EXPECT_TRUE(ReadThrough(*f, piece, r) == plain) << piece;
        EXPECT_FALSE(r.Failed()) << FormatErrors(r);
    }
}

TEST(GzipFileTest, ReadsWhatGzipWroteIncludingSeveralMembers) {
    TempDir dir;
    dir.write("one", Sample(50000));
    dir.write("two", "tail\n");
    // gzip -c with >> appends a second member to the same file.
    ASSERT_EQ(Shell("cd " + dir.path() + " && gzip -c one > both.gz && gzip -c two >> both.gz"), 0);
    auto f = NewFileObject(FileKindBinary | FileKindGzipOnDisk, dir.file("both.gz"));
    ErrorSet e;
    EXPECT_TRUE(ReadThrough(*f, 4096, e) == Sample(50000) + "tail\n");
    EXPECT_FALSE(e.Failed()) << FormatErrors(e);
}

TEST(GzipFileTest, DamagedFilesAreErrors) {
    TempDir dir;
    const std::string plain = Sample(30000);
    std::string good = dir.file("good.gz");
    dir.write("plain", plain);
    ASSERT_EQ(Shell("gzip -c " + dir.file("plain") + " > " + good), 0);
    std::string gz = ReadWholeFile(good);
    std::string crc = gz;
    // Byte size - 7 lies in the trailer's CRC-32.
    crc[crc.size() - 7] ^= 0x10;

    // An empty file and each cut input end in UnexpectedEof.
    struct Case {
        const char *name;
        std::string content;
        const MessageId *expected;
    } cases[] = {
        {"corrupt crc", crc, &MsgFiles::GzipCheckFailed},
        {"truncated", gz.substr(0, gz.size() - 100), &MsgSupport::UnexpectedEof},
        {"trailer cut", gz.substr(0, gz.size() - 2), &MsgSupport::UnexpectedEof},
        {"empty file", "", &MsgSupport::UnexpectedEof},
        {"not gzip", plain, &MsgSupport::GzipMagicWrong},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto f = NewFileObject(FileKindBinary | FileKindGzipOnDisk, dir.write("bad.gz", c.content));
        ErrorSet e;
        ReadThrough(*f, 4096, e);
        EXPECT_TRUE(e.Failed());
        EXPECT_TRUE(e.CheckId(*c.expected)) << FormatErrors(e);
    }
}

TEST(GzipFileTest, PlainOnDiskIsDeliveredAsGzipAndWrittenBackPlain) {
    TempDir dir;
    const std::string plain = Sample(70000);
    std::string src = dir.write("plain", plain);
    auto f = NewFileObject(FileKindBinary | FileKindGzipToCaller, src);
    ErrorSet e;
    std::string gz = ReadThrough(*f, 999, e);
    ASSERT_FALSE(e.Failed()) << FormatErrors(e);
    std::string gzPath = dir.write("out.gz", gz);
    ASSERT_EQ(Shell("gzip -dc " + gzPath + " > " + dir.file("check")), 0);
    EXPECT_TRUE(ReadWholeFile(dir.file("check")) == plain);

    // Writing gzip bytes stores the plain content.
    auto back = NewFileObject(FileKindBinary | FileKindGzipToCaller, dir.file("restored"));
    // In direction 2 the gzip pieces are decoded and the plain result is stored.
    WriteThrough(*back, gz, 333, e);
    ASSERT_FALSE(e.Failed()) << FormatErrors(e);
    EXPECT_TRUE(ReadWholeFile(dir.file("restored")) == plain);

    // Gzip bytes that stop early are an error at Close, not a short file taken as whole.
    auto cut = NewFileObject(FileKindBinary | FileKindGzipToCaller, dir.file("cut"));
    ErrorSet c;
    // Dropping 5 bytes cuts into the trailer, so each Write succeeds and only Close reports the
    // unexpected end.
    WriteThrough(*cut, gz.substr(0, gz.size() - 5), 4096, c);
    EXPECT_TRUE(c.CheckId(MsgSupport::UnexpectedEof)) << FormatErrors(c);
}

TEST(GzipFileTest, SeekOnlyWithoutGzip) {
    TempDir dir;
    auto plain = NewFileObject(FileKindBinary, dir.write("p", "0123456789"));
    ErrorSet e;
    plain->Open(FileOpenRead, e);
    plain->Seek(4, e);
    char buf[3];
    EXPECT_EQ(plain->Read(buf, 3, e), 3u);
    EXPECT_EQ(std::string(buf, 3), "456");
    // 4 from the seek plus 3 read gives position 7.
    EXPECT_EQ(plain->Tell(), 7);
    plain->Close(e);
    EXPECT_FALSE(e.Failed()) << FormatErrors(e);

    auto gz = NewFileObject(FileKindBinary | FileKindGzipOnDisk, dir.file("g.gz"));
    ErrorSet w;
    // WriteThrough has closed the object, so Open starts a fresh read stream; Seek then fails
    // because translation is on.
    WriteThrough(*gz, "abc", 3, w);
    gz->Open(FileOpenRead, w);
    gz->Seek(1, w);
    EXPECT_TRUE(w.Failed());
}

}  // namespace
}  // namespace clientlib
