// Locked standard-stream writes on POSIX: fstat decides whether to lock (regular files
// only), F_OFD_SETLKW on the byte at the largest offset, a write loop that continues short
// writes and EINTR, then F_OFD unlock.
#include "clientlib/platform/console_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace clientlib::platform {

namespace {

bool LockLastByte(int fd, short type) {
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = std::numeric_limits<off_t>::max();
    lock.l_len = 1;
    int rc;
    do {
        rc = ::fcntl(fd, type == F_UNLCK ? F_OFD_SETLK : F_OFD_SETLKW, &lock);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

SysError WriteAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t put = ::write(fd, data, n);
        if (put < 0) {
            if (errno == EINTR) continue;
            return SysError{errno};
        }
        data += put;
        n -= static_cast<size_t>(put);
    }
    return SysError{};
}

}  // namespace

SysError WriteDescriptorLocked(int fd, const char* data, size_t n) {
    struct stat st;
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // A lock that cannot be had does not stop the text: it is written unlocked.
    bool locked = regular && LockLastByte(fd, F_WRLCK);
    SysError result = WriteAll(fd, data, n);
    if (locked) LockLastByte(fd, F_UNLCK);
    return result;
}

SysError WriteStdStreamLocked(StdStream stream, const char* data, size_t n) {
    FILE* file = stream == StdStream::Output ? stdout : stderr;
    std::fflush(file);
    return WriteDescriptorLocked(::fileno(file), data, n);
}

}  // namespace clientlib::platform
