// How a path is handed to the Windows file API: whether it needs the long-path form
// ("\\?\" or "\\?\UNC"), whether it goes to the wide (UTF-16) calls, and the length limits
// of the plain forms. Pure text functions, so the rules are tested on every platform; the
// POSIX back-end hands paths over unchanged and never consults them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace clientlib {

enum PathFlags : int {
    PathLongForm = 1,   // handed over with the "\\?\" prefix
    PathShareForm = 2,  // with PathLongForm: a network share, "\\?\UNC" prefix
    PathWideCalls = 4,  // the file-name charset is a Unicode one: UTF-8 paths, wide calls
};

// Flags for a path. lfn is filesys.windows.lfn (0 never the long form, 10 always, else
// only past 255 bytes); cwdLength is the length of the current directory, counted for a
// relative path; unicodeNames says the file-name charset is a Unicode charset.
int ComputePathFlags(const std::string &path, int lfn, size_t cwdLength, bool unicodeNames);

// The text a wide call receives (before its UTF-16 conversion): with PathLongForm the
// prefix, the path (a relative one joined to cwd first, a share without its first
// separator) and every '/' as '\'; otherwise the path unchanged.
std::string LongPathText(const std::string &path, int flags, const std::string &cwd);

// Whether a path of this size fits the call chosen by flags: narrow calls take at most 260
// bytes, wide calls outside the long form at most 520 bytes of UTF-16; the long form has no
// limit of its own. A path that does not fit fails with system error 111 (buffer overflow)
// without a call.
bool PathFitsCall(int flags, size_t narrowBytes, size_t utf16Bytes);

constexpr int kBufferOverflowError = 111;

}  // namespace clientlib
