/*
 * Exercises the text file classes through the FileObject that CreateFileObject returns for each
 * kind. Make, WriteThrough and ReadThrough drive Open, Write, Read and Close in fixed-size pieces,
 * so that buffer and piece sizes cut CR LF pairs and multi-byte characters at many offsets. The
 * charset tests build their reference bytes by running the iconv command through std::system, so
 * they need iconv on the path. Errors collect in one ErrorSet per round and are printed through
 * Describe when a check fails.
 */
#include "clientlib/files/text_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "clientlib/files/file_factory.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/charset/converter_factory.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/text_buffer.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using testing_support::ReadWholeFile;
using testing_support::TempDir;

// Formats every error in the set as text, so a failed assertion shows the messages rather than
// just a flag.
std::string Describe(const ErrorSet &e) {
    TextBuffer t;
    e.Format(t);
    return t.ToString();
}

// A buffer of 0 skips SetBufferSize and keeps the file's default buffer size.
std::unique_ptr<FileObject> Make(FileKind kind, const std::string &path, size_t buffer = 0) {
    std::unique_ptr<FileObject> f = CreateFileObject(kind);
    f->SetPath(TextSpan(path.data(), path.size()));
    if (buffer) f->SetBufferSize(buffer);
    return f;
}

// Writes in pieces of at most piece bytes: 13 bytes in pieces of 5 become writes of 5, 5 and 3.
// Writing stops at the first error, and Close only runs when nothing failed.
void WriteThrough(FileObject &f, const std::string &bytes, size_t piece, ErrorSet &e,
                  int mode = FileOpenWrite) {
    f.Open(mode, e);
    for (size_t i = 0; i < bytes.size() && !e.Failed(); i += piece)
        f.Write(bytes.data() + i, std::min(piece, bytes.size() - i), e);
    if (!e.Failed()) f.Close(e);
}

// Reads until Read returns 0. Close reports into e only when nothing failed before, otherwise into
// a set that is thrown away, so the first error stays the one reported.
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
    f.Close(e.Failed() ? ignored : e);
    return out;
}

// Style 0 shows that the default style writes CR LF. The Lf and Any styles write the text
// unchanged.
TEST(TextFileTest, WritesEachStyleAndReadsItBack) {
    TempDir dir;
    const std::string text = "one\ntwo\n\nfour has a lone \r inside\nlast line without LF";
    struct Case {
        FileKind style;
        std::string disk;
    } cases[] = {
        {FileKindLineEndLf, text},
        {FileKindLineEndCr, "one\rtwo\r\rfour has a lone \r inside\rlast line without LF"},
        {FileKindLineEndCrLf,
         "one\r\ntwo\r\n\r\nfour has a lone \r inside\r\nlast line without LF"},
        {FileKindLineEndAny, text},
        {0, "one\r\ntwo\r\n\r\nfour has a lone \r inside\r\nlast line without LF"},
    };
    for (const Case &c : cases) {
        // A 2-byte buffer splits most CR LF pairs written by the CrLf style across flushes.
        for (size_t buffer : {size_t(2), size_t(3), size_t(7), size_t(4096)}) {
            SCOPED_TRACE("style " + std::to_string(c.style) + " buffer " + std::to_string(buffer));
            auto f = Make(FileKindText | c.style, dir.file("t"), buffer);
            ErrorSet e;
            WriteThrough(*f, text, 5, e);
            ASSERT_FALSE(e.Failed()) << Describe(e);
            EXPECT_EQ(ReadWholeFile(dir.file("t")), c.disk);
            // Cr and Any read a lone CR as a line end, the others keep it.
            std::string expected = text;
            // The lone CR in " \r " comes back as " \n " under Cr and Any, and stays a CR under Lf
            // and CrLf.
            if (c.style == FileKindLineEndCr || c.style == FileKindLineEndAny)
                expected.replace(expected.find(" \r "), 3, " \n ");
            // The same file object is reopened for reading after WriteThrough closed it.
            EXPECT_EQ(ReadThrough(*f, 3, e), expected);
            EXPECT_FALSE(e.Failed()) << Describe(e);
        }
    }
}

TEST(TextFileTest, ReadsMixedEndingsWithPairsSplitAcrossFills) {
    TempDir dir;
    // With a two-byte buffer every CR LF pair at an odd offset is split between fills.
    const std::string disk = "a\r\nbb\r\nc\rd\n\r\n\re\r";
    dir.write("m", disk);
    struct Case {
        FileKind style;
        std::string expected;
    } cases[] = {
        {FileKindLineEndLf, disk},
        {FileKindLineEndCr, "a\n\nbb\n\nc\nd\n\n\n\ne\n"},
        {FileKindLineEndCrLf, "a\nbb\nc\rd\n\n\re\r"},
        {FileKindLineEndAny, "a\nbb\nc\nd\n\n\ne\n"},
    };
    // Cr turns every CR into LF, so a CR LF pair gives two LFs. CrLf joins only real pairs and
    // keeps lone CRs. Any takes CR LF, a lone CR and LF each as one line end, so "\n\r\n\r" yields
    // three.
    for (const Case &c : cases) {
        // With a 1-byte buffer every pair straddles two fills, so the reader must hold a CR until
        // it sees the next byte.
        for (size_t buffer : {size_t(1), size_t(2), size_t(3), size_t(4096)}) {
            for (size_t piece : {size_t(1), size_t(4), size_t(100)}) {
                SCOPED_TRACE("style " + std::to_string(c.style) + " buffer " +
                             std::to_string(buffer) + " piece " + std::to_string(piece));
                auto f = Make(FileKindText | c.style, dir.file("m"), buffer);
                ErrorSet e;
                EXPECT_EQ(ReadThrough(*f, piece, e), c.expected);
                EXPECT_FALSE(e.Failed()) << Describe(e);
            }
        }
    }
}

TEST(TextFileTest, ReadsLongTextWithPairsOnBufferEdges) {
    // Large reads translate whole buffers at a time; buffers of 63 to 65 and 4096 bytes put
    // the pairs, lone CRs and a final CR on their edges.
    TempDir dir;
    std::string disk;
    for (int line = 0; line < 400; ++line) {
        disk.append(static_cast<size_t>(line % 131), 'w');
        disk += line % 9 == 4 ? "\r" : line % 13 == 6 ? "\r\r\n" : "\r\n";
    }
    // A final CR with nothing after it stays a CR under CrLf and becomes LF under Any.
    disk += "end\r";
    dir.write("long", disk);
    std::string crlf;
    // The CrLf result drops each CR that is directly followed by LF. The final CR is kept because
    // i + 1 reaches the size.
    for (size_t i = 0; i < disk.size(); ++i)
        if (!(disk[i] == '\r' && i + 1 < disk.size() && disk[i + 1] == '\n')) crlf += disk[i];
    std::string any = crlf;
    // Once the pair CRs are gone, every remaining CR is a lone one, which Any reads as LF.
    for (char &ch : any)
        if (ch == '\r') ch = '\n';
    struct Case {
        FileKind style;
        const std::string &expected;
    } cases[] = {{FileKindLineEndCrLf, crlf}, {FileKindLineEndAny, any}};
    for (const Case &c : cases) {
        for (size_t buffer : {size_t(63), size_t(64), size_t(65), size_t(4096)}) {
            for (size_t piece : {size_t(64), size_t(4096), size_t(100000)}) {
                SCOPED_TRACE("style " + std::to_string(c.style) + " buffer " +
                             std::to_string(buffer) + " piece " + std::to_string(piece));
                auto f = Make(FileKindText | c.style, dir.file("long"), buffer);
                ErrorSet e;
                EXPECT_EQ(ReadThrough(*f, piece, e), c.expected);
                EXPECT_FALSE(e.Failed()) << Describe(e);
            }
        }
    }
}

// With "a\r\nb\rc\nlast", Cr gives "a", then an empty line for the LF, then "b" and "c". The text
// after the last line end comes back as ReadLineUnterminated, and the next call returns
// ReadLineEnd.
TEST(TextFileTest, ReadLineSplitsPerStyle) {
    TempDir dir;
    dir.write("l", "a\r\nb\rc\nlast");
    struct Case {
        FileKind style;
        std::vector<std::string> lines;
    } cases[] = {
        {FileKindLineEndLf, {"a\r", "b\rc", "last"}},
        {FileKindLineEndCr, {"a", "", "b", "c", "last"}},
        {FileKindLineEndCrLf, {"a", "b\rc", "last"}},
        {FileKindLineEndAny, {"a", "b", "c", "last"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        // A 2-byte buffer makes ReadLine cross fills in the middle of lines and pairs.
        auto f = Make(FileKindText | c.style, dir.file("l"), 2);
        ErrorSet e;
        f->Open(FileOpenRead, e);
        TextBuffer line;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            int r = f->ReadLine(line, e);
            EXPECT_EQ(r, i + 1 < c.lines.size() ? ReadLineComplete : ReadLineUnterminated);
            EXPECT_EQ(line.ToString(), c.lines[i]);
        }
        EXPECT_EQ(f->ReadLine(line, e), ReadLineEnd);
        f->Close(e);
        EXPECT_FALSE(e.Failed()) << Describe(e);
    }
}

// FileOpenUntranslated writes LF as it is, even under the CrLf style.
TEST(TextFileTest, UntranslatedWriteKeepsBytes) {
    TempDir dir;
    auto f = Make(FileKindText | FileKindLineEndCrLf, dir.file("u"));
    ErrorSet e;
    WriteThrough(*f, "a\nb\n", 10, e, FileOpenUntranslated);
    EXPECT_EQ(ReadWholeFile(dir.file("u")), "a\nb\n");
}

// Tell counts bytes on disk: "ab\ncd\n" is 6 bytes, and each of its two LFs becomes CR LF, so the
// file holds 8.
TEST(TextFileTest, TellCountsRawBytes) {
    TempDir dir;
    auto f = Make(FileKindText | FileKindLineEndCrLf, dir.file("t"));
    ErrorSet e;
    f->Open(FileOpenWrite, e);
    f->Write("ab\ncd\n", 6, e);
    EXPECT_EQ(f->Tell(), 8);
    f->Close(e);
    f->Open(FileOpenRead, e);
    char buf[3];
    // The 3 bytes delivered came from 4 raw bytes, so Tell is 4, not 3.
    EXPECT_EQ(f->Read(buf, 3, e), 3u);  // "ab\n" from "ab\r\n"
    EXPECT_EQ(f->Tell(), 4);
    f->Close(e);
    EXPECT_FALSE(e.Failed()) << Describe(e);
}

// Returns the status from std::system. The tests take 0 as success.
int Shell(const std::string &command) { return std::system(command.c_str()); }

// UTF-8 text with characters of one to four bytes; the buffer sizes below cut them anywhere.
const std::string kUnicodeText =
    "plain ascii line\n"
    "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln, \xe2\x82\xac 5\n"
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88\n"
    "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0\xb8\xd1\x80\n"
    "no final newline \xe3\x80\x82";

// Writes with a UTF-8-to-charset converter and must produce iconv's bytes exactly, then reads
// iconv's file back with the reverse converter. Buffers of 16, 17 and 19 bytes, written in 3-byte
// pieces and read in 11-byte pieces, split characters at changing offsets.
TEST(TranslatedTextFileTest, AgreesWithIconvInEveryBufferSize) {
    TempDir dir;
    std::string utf8 = dir.write("utf8", kUnicodeText);
    struct Case {
        const char *iconvName;
        int charset;
        std::string text;  // the part of kUnicodeText the charset can hold
    } cases[] = {
        {"CP932", CharsetShiftJis,
         "plain ascii line\n" + kUnicodeText.substr(kUnicodeText.find("\xe6\x97\xa5"), 31)},
        {"CP1251", CharsetCp1251, "plain ascii line\n" + kUnicodeText.substr(
                                      kUnicodeText.find("\xd0\x9f"), 25)},
        {"ISO-8859-1", CharsetIso8859_1, kUnicodeText.substr(0, kUnicodeText.find("\xe2"))},
        {"UTF-16BE", CharsetUtf16Be, kUnicodeText},
    };
    // Each case's text holds only lines its charset can encode, cut from kUnicodeText by byte
    // position and length.
    for (const Case &c : cases) {
        std::string src = dir.write("src", c.text);
        std::string ref = dir.file("ref");
        // The test stops for this charset if iconv is missing or rejects the input.
        ASSERT_EQ(Shell(std::string("iconv -f UTF-8 -t ") + c.iconvName + " " + src + " > " + ref), 0)
            << c.iconvName;
        std::string reference = ReadWholeFile(ref);
        for (size_t buffer : {size_t(16), size_t(17), size_t(19), size_t(64), size_t(4096)}) {
            SCOPED_TRACE(std::string(c.iconvName) + " buffer " + std::to_string(buffer));
            // SetContentConverter stores a plain pointer, so these converters must outlive w and
            // r. Declared first in the same scope, they are destroyed last.
            auto toDisk = NewConverter(CharsetUtf8, c.charset);
            auto fromDisk = NewConverter(c.charset, CharsetUtf8);
            ASSERT_TRUE(toDisk && fromDisk);

            // The Lf style leaves line ends alone, so the bytes on disk differ from iconv's only
            // by the charset conversion.
            auto w = Make(FileKindUnicode | FileKindLineEndLf, dir.file("out"), buffer);
            w->SetContentConverter(toDisk.get());
            ErrorSet e;
            WriteThrough(*w, c.text, 3, e);
            ASSERT_FALSE(e.Failed()) << Describe(e);
            EXPECT_TRUE(ReadWholeFile(dir.file("out")) == reference);

            auto r = Make(FileKindUnicode | FileKindLineEndLf, ref, buffer);
            r->SetContentConverter(fromDisk.get());
            EXPECT_TRUE(ReadThrough(*r, 11, e) == c.text);
            EXPECT_FALSE(e.Failed()) << Describe(e);
        }
    }
}

TEST(TranslatedTextFileTest, Utf16FileMatchesIconvWithBom) {
    TempDir dir;
    std::string src = dir.write("src", kUnicodeText + "\n\xf0\x9d\x84\x9e clef\n");
    const std::string text = ReadWholeFile(src);
    ASSERT_EQ(Shell("iconv -f UTF-8 -t UTF-16LE " + src + " > " + dir.file("le")), 0);
    ASSERT_EQ(Shell("iconv -f UTF-8 -t UTF-16BE " + src + " > " + dir.file("be")), 0);
    // The BOM is prefixed here, so iconv's explicit-order output is taken to carry none. Utf16File
    // writes the little-endian form with its BOM.
    const std::string le = "\xff\xfe" + ReadWholeFile(dir.file("le"));
    const std::string be = "\xfe\xff" + ReadWholeFile(dir.file("be"));
    // Buffers of odd size split UTF-16 code units across fills.
    for (size_t buffer : {size_t(16), size_t(17), size_t(23), size_t(4096)}) {
        SCOPED_TRACE(buffer);
        auto w = Make(FileKindUtf16 | FileKindLineEndLf, dir.file("w"), buffer);
        ErrorSet e;
        WriteThrough(*w, text, 7, e);
        ASSERT_FALSE(e.Failed()) << Describe(e);
        EXPECT_TRUE(ReadWholeFile(dir.file("w")) == le);
        // Either byte order reads back, the BOM dropped.
        for (const std::string &disk : {le, be}) {
            auto r = Make(FileKindUtf16 | FileKindLineEndLf, dir.write("r", disk), buffer);
            EXPECT_TRUE(ReadThrough(*r, 5, e) == text);
            EXPECT_FALSE(e.Failed()) << Describe(e);
        }
    }
    // CR LF on disk under the default style.
    auto crlf = Make(FileKindUtf16, dir.file("crlf"));
    // Under the default style "a\nb" becomes a, CR, LF, b, each as two little-endian bytes after
    // the 2-byte BOM, which makes 10 bytes.
    ErrorSet e;
    WriteThrough(*crlf, "a\nb", 10, e);
    EXPECT_EQ(ReadWholeFile(dir.file("crlf")), std::string("\xff\xfe" "a\0\r\0\n\0b\0", 10));
}

TEST(TranslatedTextFileTest, Utf8FileWritesBomAndDropsItOnRead) {
    TempDir dir;
    // filesys.utf8bom is a global setting. The test ends with it set back to 1.
    ApplySettingText("filesys.utf8bom=1");
    auto f = Make(FileKindUtf8 | FileKindLineEndLf, dir.file("u8"));
    ErrorSet e;
    WriteThrough(*f, "caf\xc3\xa9\n", 100, e);
    EXPECT_EQ(ReadWholeFile(dir.file("u8")), "\xef\xbb\xbf" "caf\xc3\xa9\n");
    // Reading the same file drops the 3-byte BOM that was just written.
    EXPECT_EQ(ReadThrough(*f, 100, e), "caf\xc3\xa9\n");
    EXPECT_FALSE(e.Failed()) << Describe(e);

    ApplySettingText("filesys.utf8bom=0");
    auto plain = Make(FileKindUtf8 | FileKindLineEndLf, dir.file("nobom"));
    WriteThrough(*plain, "x\n", 100, e);
    EXPECT_EQ(ReadWholeFile(dir.file("nobom")), "x\n");
    ApplySettingText("filesys.utf8bom=1");
}

// Reading stops at the invalid byte, and the error names its line. The two good lines before it
// are still delivered.
TEST(TranslatedTextFileTest, BadContentIsReportedWithItsLine) {
    TempDir dir;
    // Invalid UTF-8 on line 3, and a file that ends inside a character.
    auto bad = Make(FileKindUtf8 | FileKindLineEndLf, dir.write("bad", "ok\nok\nbad \xff here\n"));
    ErrorSet e;
    std::string got = ReadThrough(*bad, 100, e);
    EXPECT_TRUE(e.CheckId(MsgSupport::ContentTranslationFailed)) << Describe(e);
    EXPECT_NE(Describe(e).find("line 3"), std::string::npos) << Describe(e);
    EXPECT_EQ(got.substr(0, 6), "ok\nok\n");

    // Writing a character the charset lacks keeps what came before it and says where.
    auto latin1 = NewConverter(CharsetUtf8, CharsetIso8859_1);
    auto w = Make(FileKindUnicode | FileKindLineEndLf, dir.file("latin1"));
    w->SetContentConverter(latin1.get());
    ErrorSet we;
    w->Open(FileOpenWrite, we);
    // The count of 16 bytes covers the first line (6 bytes), "second " (7) and the 3-byte
    // character, but not the final LF.
    w->Write("caf\xc3\xa9\nsecond \xe2\x82\xac\n", 16, we);
    w->Close(we);
    EXPECT_TRUE(we.CheckId(MsgSupport::ContentTranslationFailed)) << Describe(we);
    EXPECT_NE(Describe(we).find("line 2"), std::string::npos) << Describe(we);
    // The first line's two-byte character takes one byte on disk, so the content before the
    // failing character is 5 + 7 = 12 bytes.
    EXPECT_EQ(ReadWholeFile(dir.file("latin1")).substr(0, 12), "caf\xe9\nsecond ");

    // The file ends two bytes into a multi-byte sequence. Reading returns "abc" and reports
    // PartialCharacter.
    auto cut = Make(FileKindUtf8 | FileKindLineEndLf, dir.write("cut", "abc\xe2\x82"));
    ErrorSet p;
    EXPECT_EQ(ReadThrough(*cut, 100, p), "abc");
    EXPECT_TRUE(p.CheckId(MsgSupport::PartialCharacter)) << Describe(p);
}

}  // namespace
}  // namespace clientlib
