/*
 * Tests ClassifyContent against real files in temporary directories, and against a file-system
 * wrapper that makes open or read fail. Table cases write bytes, set the mode bits and a starting
 * charset, then check both the kind returned and the charset left in the out parameter. Other
 * tests cover entries that cannot be read as a regular file, the scan limit and the settings.
 * ApplySettingText changes settings for the whole process, so the settings test ends on the
 * defaults.
 */
#include "clientlib/files/content_classifier.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "clientlib/support/configurables.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using platform::SysError;
using testing_support::TempDir;

// The span is built from pointer and length, so it does not rely on a terminating NUL.
TextSpan Span(const std::string &s) { return TextSpan(s.data(), s.size()); }

// Puts the little-endian byte-order mark FF FE first, then follows each ASCII byte with a zero
// byte. For example, "hi" gives FF FE 68 00 69 00, which is six bytes.
std::string Utf16Le(const std::string &ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Each case lists the content, the starting charset, the exec bit, the expected kind and the
// charset afterwards. 0x101 is text 1 plus the exec bit 0x100. An executable JPEG gives 0x102, not
// 0x402. Four gzip bytes are plain binary 2, while six are 0x402. A UTF-16 byte-order mark
// switches the charset even when the kind is binary, as in 100 'x' with no white space.
TEST(ClassifyContentTest, KindsFromTheFirstBytes) {
    struct Case {
        const char *name;
        std::string bytes;
        CharsetId charset;
        bool exec;
        int kind;
        CharsetId charsetAfter;
    } cases[] = {
        {"plain text", "hello world\n", CharsetNone, false, 1, CharsetNone},
        {"executable text", "#!/bin/sh\necho hi\n", CharsetNone, true, 0x101, CharsetNone},
        {"PDF that is otherwise text", "%PDF-1.4 plain words\n", CharsetNone, false, 2, CharsetNone},
        {"JPEG", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10), CharsetNone, false, 0x402, CharsetNone},
        {"executable JPEG", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10), CharsetNone, true, 0x102, CharsetNone},
        {"gzip", std::string("\x1F\x8B\x08\x00\x00\x00", 6), CharsetNone, false, 0x402, CharsetNone},
        {"zip", std::string("PK\x03\x04\x14\x00", 6), CharsetNone, false, 0x402, CharsetNone},
        {"short magic is plain binary", std::string("\x1F\x8B\x08\x00", 4), CharsetNone, false, 2, CharsetNone},
        {"NUL inside text", std::string("abc\0def\n", 8), CharsetNone, false, 2, CharsetNone},
        {"control byte", "abc\x01 def\n", CharsetNone, false, 2, CharsetNone},
        {"UTF-8 high bytes, content utf8", "caf\xC3\xA9 au lait\n", CharsetUtf8, false, 12, CharsetUtf8},
        {"UTF-8 with BOM, content utf8", "\xEF\xBB\xBF" "caf\xC3\xA9\n", CharsetUtf8, false, 15, CharsetUtf8},
        {"UTF-8 high bytes, content none", "caf\xC3\xA9\n", CharsetNone, false, 1, CharsetNone},
        {"Latin-1 bytes, content utf8", "caf\xE9 au lait\n", CharsetUtf8, false, 1, CharsetUtf8},
        {"Latin-1 bytes, content iso8859-1", "caf\xE9 au lait\n", CharsetIso8859_1, false, 12, CharsetIso8859_1},
        {"broken Shift-JIS, content shiftjis", "a \x81\x20 b\n", CharsetShiftJis, false, 1, CharsetShiftJis},
        {"UTF-16 with BOM and spaces", Utf16Le("hi there\n"), CharsetNone, false, 14, CharsetUtf16NoBom},
        {"UTF-16 with BOM, no white space", Utf16Le(std::string(100, 'x')), CharsetNone, false, 2,
         CharsetUtf16NoBom},
        {"UTF-32 BOM is not UTF-16", std::string("\xFF\xFE\x00\x00h\0\0\0", 8), CharsetNone, false, 2, CharsetNone},
        {"UTF-32 with BOM, content utf32", std::string("\xFF\xFE\x00\x00h\0\0\0\n\0\0\0", 12), CharsetUtf32Le,
         false, 12, CharsetUtf32Le},
        {"UTF-16 without BOM, content utf16le", std::string("h\0i\0 \0\n\0", 8), CharsetUtf16Le, false, 12,
         CharsetUtf16Le},
        {"plain ASCII, content utf16le", "plain\n", CharsetUtf16Le, false, 1, CharsetUtf16Le},
    };
    // A fresh TempDir for each case lets every case reuse the name "f".
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        std::string path = d.write("f", c.bytes);
        // The exec bit comes from the file's status, so the mode is set after the file is written.
        chmod(path.c_str(), c.exec ? 0755 : 0644);
        // The charset is copied per case because ClassifyContent may overwrite it.
        CharsetId charset = c.charset;
        // A scan size of -1 lets the filesys.binaryscan setting choose how many bytes are read.
        EXPECT_EQ(c.kind, ClassifyContent(platform::SystemFileSystem(), Span(path), -1, &charset));
        EXPECT_EQ(c.charsetAfter, charset);
    }
}

TEST(ClassifyContentTest, WhatKeepsAFileFromBeingRead) {
    TempDir d;
    mkdir(d.file("dir").c_str(), 0700);
    // The link points at "f", which is never created, so it dangles. It is still expected to give
    // 6, not 9.
    symlink("f", d.file("link").c_str());
    // The FIFO stands for the special kind 8.
    mkfifo(d.file("fifo").c_str(), 0600);
    d.write("empty", "");
    struct Case {
        const char *name;
        std::string path;
        int kind;
    } cases[] = {
        {"directory", d.file("dir"), 5},
        {"symbolic link", d.file("link"), 6},
        {"special", d.file("fifo"), 8},
        {"missing", d.file("nothing"), 9},
        {"empty", d.file("empty"), 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CharsetId charset = CharsetNone;
        EXPECT_EQ(c.kind, ClassifyContent(platform::SystemFileSystem(), Span(c.path), -1, &charset));
    }
}

// A read failure is "unreadable", never "empty"; only zero bytes read are "empty".
class ReadFaults : public platform::FileSystemWrapper {
public:
    // Each call is forwarded to the system file system unless one of the fault fields below is
    // set.
    ReadFaults() : FileSystemWrapper(platform::SystemFileSystem()) {}
    // A nonzero openError or readError is returned as the errno of every Open or Read.
    int openError = 0, readError = 0;
    bool readNothing = false;
    bool Open(const std::string &p, uint32_t f, uint32_t m, int *fd, SysError *e) override {
        if (openError) {
            *e = SysError{openError};
            return false;
        }
        return FileSystemWrapper::Open(p, f, m, fd, e);
    }
    // readNothing reports success with zero bytes, like a file truncated after its status was
    // taken.
    bool Read(int fd, void *b, size_t n, size_t *got, SysError *e) override {
        if (readError) {
            *e = SysError{readError};
            return false;
        }
        if (readNothing) {
            *got = 0;
            return true;
        }
        return FileSystemWrapper::Read(fd, b, n, got, e);
    }
};

// The file holds text, so getting 11 in the last case shows that emptiness is judged by the bytes
// read, not by the size in the status.
TEST(ClassifyContentTest, OpenAndReadFailures) {
    TempDir d;
    std::string path = d.write("f", "some text\n");
    struct Case {
        const char *name;
        int openError, readError;
        bool readNothing;
        int kind;
    } cases[] = {
        {"open fails", EACCES, 0, false, 10},
        {"read fails", 0, EIO, false, 10},
        {"truncated meanwhile: nothing read", 0, 0, true, 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReadFaults fs;
        fs.openError = c.openError;
        fs.readError = c.readError;
        fs.readNothing = c.readNothing;
        CharsetId charset = CharsetNone;
        EXPECT_EQ(c.kind, ClassifyContent(fs, Span(path), -1, &charset));
    }
}

TEST(ClassifyContentTest, OnlyTheScannedPartCounts) {
    TempDir d;
    // The NUL sits at offset 2000. A scan of 1024 bytes never reaches it and gives text 1. A scan
    // of 4096 covers all 2001 bytes and gives binary 2.
    std::string bytes = std::string(2000, 'a') + '\0';
    std::string path = d.write("f", bytes);
    CharsetId charset = CharsetNone;
    EXPECT_EQ(1, ClassifyContent(platform::SystemFileSystem(), Span(path), 1024, &charset));
    EXPECT_EQ(2, ClassifyContent(platform::SystemFileSystem(), Span(path), 4096, &charset));
}

TEST(ClassifyContentTest, SettingsChangeTheUnicodeDecision) {
    TempDir d;
    std::string path = d.write("f", "caf\xC3\xA9 au lait\n");
    struct Case {
        const char *settings;
        int kind;
    } cases[] = {
        {"filesys.detectutf8=1,filesys.detectunicode=1", 15},
        {"filesys.detectutf8=2,filesys.detectunicode=0", 1},
        {"filesys.detectutf8=2,filesys.detectunicode=1", 12},  // the defaults, last
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        // Settings stay in force after each case, so the cases depend on their order.
        ApplySettingText(c.settings);
        // The same UTF-8 content in a UTF-8 charset gives 15 when detectutf8 is 1. It gives text 1
        // when unicode detection is off, and unicode 12 under the defaults.
        CharsetId charset = CharsetUtf8;
        EXPECT_EQ(c.kind, ClassifyContent(platform::SystemFileSystem(), Span(path), -1, &charset));
    }
}

}  // namespace
}  // namespace clientlib
