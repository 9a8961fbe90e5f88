// ClassifyContent: the kind a file should be added as, judged from its status and its first
// bytes, when the server gave no type: text, binary (0x402 for a known compressed format),
// unicode (12), utf16 (14), utf8 (15), with the executable bit 0x100; or what kept it from
// being read: 5 directory, 6 symbolic link, 8 special, 9 missing, 10 unreadable, 11 empty.
//
// The file's raw bytes are read (no kind translation), at most scanSize of them
// (filesys.binaryscan when scanSize < 0). A failure to open or read gives 10 and only
// zero bytes read gives 11; nothing is raised. Settings read: filesys.binaryscan,
// filesys.detectutf8, filesys.detectunicode.
#pragma once

#include "clientlib/platform/file_system.h"
#include "clientlib/support/charset/charset_id.h"
#include "clientlib/support/text_span.h"

namespace clientlib {

// contentCharset is the charset the file's content is taken to be in; a sample that starts
// with a UTF-16 byte-order mark switches it to CharsetUtf16NoBom, which the caller keeps
// for the file.
int ClassifyContent(platform::FileSystem &fs, const TextSpan &path, int scanSize, CharsetId *contentCharset);

// The decision on a sample alone (the steps after the file was read): exec adds 0x100.
// contentCharset as above.
int ClassifySample(const unsigned char *sample, size_t size, bool exec, CharsetId *contentCharset);

}  // namespace clientlib
