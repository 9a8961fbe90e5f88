// FileKind: the 32-bit number that says how a file's bytes on disk map to the bytes the
// library sees. Bit groups:
//   0x00F  base kind: 1 text, 2 binary, 5 directory, 6 symbolic link, 7 resource,
//          8 special, 9 missing, 10 unreadable, 11 empty, 12 unicode, 14 utf16, 15 utf8
//          (5, 8, 9 and 10 are only classification results)
//   0x010  with 1: a text file several processes append to
//   0x020  opening for writing fails when the file exists (exclusive create)
//   0x040  closing synchronises the data to the disk first
//   0x100  executable variant
//   0x200  Apple file (data file plus header file)
//   0x400  binary content in a known compressed format (classification result)
//   0xC00  with binary kinds: 0x800 the disk holds gzip and the library sees plain bytes;
//          0xC00 the disk holds plain bytes and the library sees gzip
//   0xF000 line-end style of text kinds (see line_ends.h)
#pragma once

#include <cstdint>

namespace clientlib {

using FileKind = uint32_t;

enum : FileKind {
    FileKindText = 0x001,
    FileKindBinary = 0x002,
    FileKindDirectory = 0x005,
    FileKindSymlink = 0x006,
    FileKindResource = 0x007,
    FileKindSpecial = 0x008,
    FileKindMissing = 0x009,
    FileKindUnreadable = 0x00A,
    FileKindEmpty = 0x00B,
    FileKindUnicode = 0x00C,
    FileKindUtf16 = 0x00E,
    FileKindUtf8 = 0x00F,
    FileKindBaseMask = 0x00F,
    FileKindAppend = 0x010,
    FileKindExclusive = 0x020,
    FileKindSync = 0x040,
    FileKindExecutable = 0x100,
    FileKindApple = 0x200,
    FileKindCompressed = 0x400,
    FileKindGzipMask = 0xC00,
    FileKindGzipOnDisk = 0x800,
    FileKindGzipToCaller = 0xC00,
    FileKindClassMask = 0x21F,
    FileKindLineEndMask = 0xF000,
    FileKindLineEndLf = 0x1000,
    FileKindLineEndCr = 0x2000,
    FileKindLineEndCrLf = 0x3000,
    FileKindLineEndAny = 0x4000,
};

}  // namespace clientlib
