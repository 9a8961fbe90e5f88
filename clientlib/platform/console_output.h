// Locked writes to the standard streams, for the error journal. Processes that share one
// log file as their standard output or error must not interleave their lines, so each
// text is written with one call under an exclusive lock on one byte at the highest
// possible file offset of the stream's open file.
//
// POSIX: the lock is an open-file-description lock (F_OFD_SETLKW), taken only when the
// stream is a regular file; a terminal, pipe or socket gets one plain write. The C
// runtime's buffered stream is flushed before and after, so text printed through stdio
// stays in order with the journal's. Windows locks the handle with LockFileEx instead.
#pragma once

#include <cstddef>

#include "clientlib/platform/sys_error.h"

namespace clientlib::platform {

enum class StdStream { Output = 1, Error = 2 };

// Writes all n bytes to the stream under the lock; the error of the write, if any.
SysError WriteStdStreamLocked(StdStream stream, const char* data, size_t n);

// The same for any descriptor (the journal's tests use a file of their own).
SysError WriteDescriptorLocked(int fd, const char* data, size_t n);

}  // namespace clientlib::platform
