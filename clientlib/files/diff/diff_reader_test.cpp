/*
 * Exercises DiffReader on real files in a temporary folder: line-end translation across a buffer
 * boundary, seeks inside and outside the buffered window, Compare, an injected read failure and an
 * open failure. ReadAll calls Read in small pieces, so refills and CR LF pairs fall across piece
 * boundaries.
 */
#include "clientlib/files/diff/diff_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "clientlib/files/diff/diff_test_util.h"
#include "clientlib/files/fault_injecting_file_system.h"
#include "clientlib/files/file_object.h"
#include "testing/error_set_matchers.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using diff_test::BinaryFile;
using testing_support::HasNoErrors;
using testing_support::TempDir;

// Reads count file bytes from offset in the mode, in pieces of room bytes.
std::string ReadAll(DiffReader &r, int64_t offset, int64_t count, int mode, size_t room = 7) {
    r.Seek(offset);
    std::string out;
    std::string piece(room, '\0');
    const int64_t end = offset + count;
    // The break covers data that ends early: Read consumes nothing there, and without it the loop
    // would never end.
    while (r.Offset() < end) {
        const int64_t before = r.Offset();
        size_t n = r.Read(&piece[0], room, end - before, mode);
        out.append(piece, 0, n);
        if (r.Offset() == before) break;
    }
    return out;
}

TEST(DiffReaderTest, TranslatesLineEndsByMode) {
    TempDir dir;
    // A CR LF straddles the first buffer boundary (filesys.bufsize, 4096 by default).
    std::string text(FileBufferSize() - 1, 'x');
    text += "\r\nab\rc\r\r\nd\r";
    auto file = BinaryFile(dir.write("f", text));
    ErrorSet errors;
    DiffReader r;
    r.Open(*file, errors);
    ASSERT_THAT(errors, HasNoErrors());
    EXPECT_EQ(r.Size(), static_cast<int64_t>(text.size()));
    const std::string head(FileBufferSize() - 1, 'x');
    // In CR LF mode, "\r\r\n" gives "\r\n", because the first CR has no LF after it and the second
    // pairs with the LF. The final lone CR stays as it is.
    const struct {
        const char *name;
        int mode;
        std::string expected;
    } cases[] = {
        {"bytes", CopyBytes, text},
        {"every CR as LF", CrToLf, head + "\n\nab\nc\n\n\nd\n"},
        {"CR LF as LF", CrLfToLf, head + "\nab\rc\r\nd\r"},
        {"mode 3 as mode 2", CrLfToLfToo, head + "\nab\rc\r\nd\r"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadAll(r, 0, static_cast<int64_t>(text.size()), c.mode), c.expected);
        // The cursor ends at the file size in every mode, however much the translation shrank the
        // output.
        EXPECT_EQ(r.Offset(), static_cast<int64_t>(text.size()));
    }
    // A CR that ends the requested count keeps its LF for the next read.
    EXPECT_EQ(ReadAll(r, 0, static_cast<int64_t>(FileBufferSize()), CrLfToLf), head + "\r");
    EXPECT_EQ(ReadAll(r, static_cast<int64_t>(FileBufferSize()), 1, CrLfToLf), "\n");
}

TEST(DiffReaderTest, SeeksInsideAndOutsideTheBufferAndCompares) {
    TempDir dir;
    std::string text;
    // Numbers and LFs are added until the text spans at least three buffers, so far lies outside
    // the first window.
    for (int i = 0; text.size() < 3 * FileBufferSize(); ++i) text += std::to_string(i) + "\n";
    auto a = BinaryFile(dir.write("a", text)), b = BinaryFile(dir.write("b", text + "tail"));
    ErrorSet errors;
    DiffReader ra, rb;
    ra.Open(*a, errors);
    rb.Open(*b, errors);
    ASSERT_THAT(errors, HasNoErrors());
    const int64_t far = static_cast<int64_t>(2 * FileBufferSize() + 5);
    // far is in the third buffer, which forces a file seek. The read at 3 then goes backwards
    // outside that window, and the read at 1 lands inside the block that read loaded.
    EXPECT_EQ(ReadAll(ra, far, 10, CopyBytes), text.substr(static_cast<size_t>(far), 10));
    EXPECT_EQ(ReadAll(ra, 3, 4, CopyBytes), text.substr(3, 4));  // backwards, outside
    EXPECT_EQ(ReadAll(ra, 1, 2, CopyBytes), text.substr(1, 2));  // inside the buffer
    ra.Seek(0);
    rb.Seek(0);
    EXPECT_EQ(ra.Compare(rb, static_cast<int64_t>(text.size())), 0);
    ra.Seek(0);
    rb.Seek(1);
    // Shifted by one, the first bytes already differ ('0' against LF).
    EXPECT_NE(ra.Compare(rb, 5), 0);
    // Data that ends early compares below data that goes on.
    ra.Seek(static_cast<int64_t>(text.size()));
    rb.Seek(static_cast<int64_t>(text.size()));
    // ra is at its end while rb still has "tail", so ra compares below, and its NextByte reports
    // the end.
    EXPECT_LT(ra.Compare(rb, 4), 0);
    EXPECT_EQ(ra.NextByte(), -1);
}

TEST(DiffReaderTest, AReadFailureEndsTheDataAndIsKept) {
    TempDir dir;
    const std::string text(3 * FileBufferSize(), 'y');
    FaultInjectingFileSystem fs;
    auto file = BinaryFile(dir.write("f", text), &fs);
    fs.FailOnly("Read");
    fs.FailCall(2);
    ErrorSet errors;
    DiffReader r;
    r.Open(*file, errors);
    ASSERT_THAT(errors, HasNoErrors());
    int64_t got = 0;
    while (r.NextByte() >= 0) ++got;
    // Exactly one buffer arrives before the Read failure ends the data.
    EXPECT_EQ(got, static_cast<int64_t>(FileBufferSize()));
    EXPECT_TRUE(r.Errors().Failed());
    // Fill set size_ to position_ on the failure, so Size now equals the bytes delivered.
    EXPECT_EQ(r.Size(), got);
}

TEST(DiffReaderTest, OpenFailureLeavesTheReaderClosed) {
    TempDir dir;
    // The file is never written, so Open fails. NextByte must then report the end without a buffer
    // ever having been allocated.
    auto file = BinaryFile(dir.file("missing"));
    ErrorSet errors;
    DiffReader r;
    r.Open(*file, errors);
    EXPECT_TRUE(errors.Failed());
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.NextByte(), -1);
}

}  // namespace
}  // namespace clientlib
