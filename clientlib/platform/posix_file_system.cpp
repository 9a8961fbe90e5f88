// POSIX file system. System calls: open, read, write, lseek, ftruncate, fsync, fstat, stat,
// lstat, chmod, utimensat, rename, unlink, mkdir, rmdir, opendir/readdir, readlink, symlink,
// getcwd, fcntl (F_DUPFD_CLOEXEC, F_GETFL/F_SETFL, F_SETLK/F_SETLKW), dup2. Assumes a 64-bit
// off_t.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "clientlib/platform/file_system.h"

namespace clientlib::platform {
namespace {

// Turns the current errno into *error and returns false, so a method can end with return
// Fail(error). A zero errno becomes EIO, so a failure never reports code 0. It must run directly
// after the failing call, before anything else can overwrite errno.
bool Fail(SysError *error) {
    if (error) *error = SysError{errno ? errno : EIO};
    return false;
}

// Same as above, for failures that carry their own code rather than one taken from errno.
bool Fail(SysError *error, int code) {
    if (error) *error = SysError{code};
    return false;
}

// Maps a stat result to FileStatus. Symlink can only come from an lstat result, because stat and
// fstat follow links to their targets.
FileStatus FromStat(const struct stat &st) {
    FileStatus s;
    if (S_ISREG(st.st_mode))
        s.type = FileType::Regular;
    else if (S_ISDIR(st.st_mode))
        s.type = FileType::Directory;
    else if (S_ISLNK(st.st_mode))
        s.type = FileType::Symlink;
    else
        s.type = FileType::Other;
    // Keeps the permission bits together with setuid, setgid and sticky, and drops the type bits,
    // so a mode of 0100644 becomes 0644.
    s.permissions = static_cast<uint32_t>(st.st_mode & 07777);
    s.size = static_cast<int64_t>(st.st_size);
    s.modified.seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    s.modified.nanoseconds = static_cast<int32_t>(st.st_mtim.tv_nsec);
    s.device = static_cast<uint64_t>(st.st_dev);
    s.inode = static_cast<uint64_t>(st.st_ino);
    s.owner = static_cast<uint32_t>(st.st_uid);
    s.links = static_cast<uint32_t>(st.st_nlink);
    return s;
}

// Each method makes one system call or a short sequence of them and reports failure as false plus
// a SysError. Every output pointer is checked before it is written, so a caller may pass null when
// it only needs to know whether the call succeeded.
class PosixFileSystem final : public FileSystem {
public:
    bool Status(const std::string &path, FileStatus *status, SysError *error) override {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return Fail(error);
        if (status) *status = FromStat(st);
        return true;
    }

    // lstat describes a symlink itself and not its target, so here type can be Symlink.
    bool LinkStatus(const std::string &path, FileStatus *status, SysError *error) override {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return Fail(error);
        if (status) *status = FromStat(st);
        return true;
    }

    bool SetPermissions(const std::string &path, uint32_t permissions, SysError *error) override {
        if (::chmod(path.c_str(), static_cast<mode_t>(permissions & 07777)) != 0) return Fail(error);
        return true;
    }

    bool SetModifiedTime(const std::string &path, const FileTime &time, SysError *error) override {
        // Rejecting nanoseconds outside 0..999999999 also excludes the values UTIME_NOW and
        // UTIME_OMIT, which utimensat would read as commands rather than as times.
        if (time.nanoseconds < 0 || time.nanoseconds > 999999999) return Fail(error, EINVAL);
        struct timespec times[2];
        times[0].tv_sec = 0;
        // UTIME_OMIT leaves the access time unchanged, so only the modification time in times[1]
        // is set; flags 0 means a symlink at path is followed.
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(time.seconds);
        times[1].tv_nsec = time.nanoseconds;
        if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return Fail(error);
        return true;
    }

    bool Rename(const std::string &from, const std::string &to, SysError *error) override {
        if (::rename(from.c_str(), to.c_str()) != 0) return Fail(error);
        return true;
    }

    bool Unlink(const std::string &path, SysError *error) override {
        if (::unlink(path.c_str()) != 0) return Fail(error);
        return true;
    }

    bool MakeDirectory(const std::string &path, uint32_t permissions, SysError *error) override {
        // mkdir also applies the process creation mask, so 0777 with a mask of 022 creates a 0755
        // folder.
        if (::mkdir(path.c_str(), static_cast<mode_t>(permissions & 07777)) != 0) return Fail(error);
        return true;
    }

    bool RemoveDirectory(const std::string &path, SysError *error) override {
        if (::rmdir(path.c_str()) != 0) return Fail(error);
        return true;
    }

    bool ListDirectory(const std::string &path, std::vector<std::string> *names, SysError *error) override {
        // opendir opens with O_CLOEXEC in glibc.
        std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(path.c_str()), ::closedir);
        if (!dir) return Fail(error);
        std::vector<std::string> found;
        for (;;) {
            // readdir returns null both at the end of the folder and on error; clearing errno
            // first is the only way to tell the two apart.
            errno = 0;
            struct dirent *entry = ::readdir(dir.get());
            if (!entry) {
                if (errno != 0) return Fail(error);
                break;
            }
            // Entries come in readdir order, unsorted.
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            found.emplace_back(entry->d_name);
        }
        // Swapped in only after a complete read, so on failure *names keeps its previous contents.
        if (names) names->swap(found);
        return true;
    }

    bool ReadLink(const std::string &path, std::string *target, SysError *error) override {
        // readlink neither adds a NUL nor reports truncation, so a result that fills the buffer
        // may have been cut. It is read again with double the size, 256, 512 and so on up to 1
        // MiB, and after that ENAMETOOLONG is returned.
        std::string buffer(256, '\0');
        for (;;) {
            ssize_t n = ::readlink(path.c_str(), &buffer[0], buffer.size());
            if (n < 0) return Fail(error);
            if (static_cast<size_t>(n) < buffer.size()) {
                buffer.resize(static_cast<size_t>(n));
                break;
            }
            if (buffer.size() >= (1u << 20)) return Fail(error, ENAMETOOLONG);
            buffer.resize(buffer.size() * 2);
        }
        if (target) target->swap(buffer);
        return true;
    }

    bool CreateSymlink(const std::string &target, const std::string &linkPath, SysError *error) override {
        if (::symlink(target.c_str(), linkPath.c_str()) != 0) return Fail(error);
        return true;
    }

    bool CurrentDirectory(std::string *path, SysError *error) override {
        // getcwd with a null buffer and size 0 allocates a buffer of the needed size; the
        // unique_ptr frees it on every path.
        std::unique_ptr<char, void (*)(void *)> cwd(::getcwd(nullptr, 0), ::free);
        if (!cwd) return Fail(error);
        if (path) *path = cwd.get();
        return true;
    }

    bool Open(const std::string &path, uint32_t flags, uint32_t permissions, int *fd, SysError *error) override {
        // Every descriptor opened here is close-on-exec, so none is inherited by programs started
        // with exec.
        int oflags = O_CLOEXEC;
        // Any value of the access bits other than OpenRead or OpenWrite opens read-write.
        switch (flags & OpenAccessMask) {
        case OpenRead: oflags |= O_RDONLY; break;
        case OpenWrite: oflags |= O_WRONLY; break;
        default: oflags |= O_RDWR; break;
        }
        if (flags & OpenCreate) oflags |= O_CREAT;
        if (flags & OpenTruncate) oflags |= O_TRUNC;
        if (flags & OpenExclusive) oflags |= O_EXCL;
        if (flags & OpenAppend) oflags |= O_APPEND;
        if (flags & OpenNoFollow) oflags |= O_NOFOLLOW;
        // Opening a FIFO for reading waits for a writer unless O_NONBLOCK is given; the type
        // can only be trusted once it is the opened file's own.
        if (flags & OpenRegularOnly) oflags |= O_NONBLOCK;
        int opened;
        do {
            opened = ::open(path.c_str(), oflags, static_cast<mode_t>(permissions & 07777));
        } while (opened < 0 && errno == EINTR);
        if (opened < 0) return Fail(error);
        // fstat checks the descriptor actually opened, not the path, so a file swapped in after
        // opening cannot pass. A directory fails with EISDIR, any other non-regular type with
        // EINVAL, and the descriptor is closed before returning.
        if (flags & OpenRegularOnly) {
            int code = 0;
            struct stat st;
            if (::fstat(opened, &st) != 0) {
                code = errno;
            } else if (!S_ISREG(st.st_mode)) {
                code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            } else {
                const int status = ::fcntl(opened, F_GETFL);
                // O_NONBLOCK was needed only for the open, so it is cleared again before the
                // descriptor is handed back.
                if (status < 0 || ::fcntl(opened, F_SETFL, status & ~O_NONBLOCK) != 0) code = errno;
            }
            if (code != 0) {
                ::close(opened);
                return Fail(error, code);
            }
        }
        if (fd) *fd = opened;
        return true;
    }

    // One read, retried on EINTR. A short count, or 0 at end of file, is still success, so callers
    // loop for themselves.
    bool Read(int fd, void *buffer, size_t size, size_t *got, SysError *error) override {
        ssize_t n;
        do {
            n = ::read(fd, buffer, size);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return Fail(error);
        if (got) *got = static_cast<size_t>(n);
        return true;
    }

    bool Write(int fd, const void *data, size_t size, SysError *error) override {
        const char *p = static_cast<const char *>(data);
        // write may accept only part of the buffer, so the loop continues until everything is
        // written. A return of 0 would make the loop spin forever, so it becomes EIO.
        while (size > 0) {
            ssize_t n = ::write(fd, p, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return Fail(error);
            }
            if (n == 0) return Fail(error, EIO);
            p += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    bool Seek(int fd, int64_t offset, SeekFrom from, int64_t *position, SysError *error) override {
        // Start, Current and End map to SEEK_SET, SEEK_CUR and SEEK_END; any other value is taken
        // as End.
        int whence = from == SeekFrom::Start ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
        off_t pos = ::lseek(fd, static_cast<off_t>(offset), whence);
        if (pos < 0) return Fail(error);
        if (position) *position = static_cast<int64_t>(pos);
        return true;
    }

    bool Truncate(int fd, int64_t length, SysError *error) override {
        int rc;
        do {
            rc = ::ftruncate(fd, static_cast<off_t>(length));
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) return Fail(error);
        return true;
    }

    bool Sync(int fd, SysError *error) override {
        int rc;
        do {
            rc = ::fsync(fd);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) return Fail(error);
        return true;
    }

    bool DescriptorStatus(int fd, FileStatus *status, SysError *error) override {
        struct stat st;
        if (::fstat(fd, &st) != 0) return Fail(error);
        if (status) *status = FromStat(st);
        return true;
    }

    bool Close(int fd, SysError *error) override {
        // The descriptor is released even when close reports EINTR; never retry.
        if (::close(fd) != 0 && errno != EINTR) return Fail(error);
        return true;
    }

    bool Duplicate(int fd, int minimum, int *copy, SysError *error) override {
        // Atomically gives the lowest free descriptor at or above minimum, already marked
        // close-on-exec.
        int n = ::fcntl(fd, F_DUPFD_CLOEXEC, minimum);
        if (n < 0) return Fail(error);
        if (copy) *copy = n;
        return true;
    }

    bool ReplaceDescriptor(int fd, int slot, SysError *error) override {
        int rc;
        do {
            // dup2 first closes slot if it is open. The copy in slot does not carry close-on-exec,
            // so it stays open across exec.
            rc = ::dup2(fd, slot);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) return Fail(error);
        return true;
    }

    // These are fcntl record locks, owned by the process: closing any descriptor for the file
    // releases all of the process's locks on it. A length of 0 reaches from offset to end of file,
    // however far the file grows.
    bool LockRange(int fd, int64_t offset, int64_t length, bool exclusive, bool wait, SysError *error) override {
        struct flock lock;
        std::memset(&lock, 0, sizeof lock);
        lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = static_cast<off_t>(offset);
        lock.l_len = static_cast<off_t>(length);
        int rc;
        do {
            rc = ::fcntl(fd, wait ? F_SETLKW : F_SETLK, &lock);
        } while (rc != 0 && errno == EINTR);
        // A conflict on F_SETLK may be reported as EACCES or as EAGAIN, so both are turned into
        // EAGAIN. With wait set, F_SETLKW is re-entered after a signal interrupts it.
        if (rc != 0) return Fail(error, errno == EACCES ? EAGAIN : errno);
        return true;
    }

    bool UnlockRange(int fd, int64_t offset, int64_t length, SysError *error) override {
        struct flock lock;
        std::memset(&lock, 0, sizeof lock);
        lock.l_type = F_UNLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = static_cast<off_t>(offset);
        lock.l_len = static_cast<off_t>(length);
        // Unlocking never waits, so there is no EINTR loop here.
        if (::fcntl(fd, F_SETLK, &lock) != 0) return Fail(error);
        return true;
    }
};

uint32_t ReadCreationMask() {
    // "Umask:\t0022" in /proc/self/status (Linux 4.7 and later). Setting the mask to read it
    // would race with other threads creating files, so it is never changed here.
    FILE *f = ::fopen("/proc/self/status", "re");
    // The mask falls back to 022 when the file cannot be opened, the line is absent or no octal
    // digits follow; the "e" mode opens the file close-on-exec in glibc.
    if (!f) return 022;
    char line[256];
    uint32_t mask = 022;
    while (::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "Umask:", 6) == 0) {
            char *end = nullptr;
            // strtoul skips the tab and parses base 8, so "\t0027" gives 027, and only the nine
            // permission bits are kept.
            unsigned long v = std::strtoul(line + 6, &end, 8);
            if (end != line + 6) mask = static_cast<uint32_t>(v & 0777);
            break;
        }
    }
    ::fclose(f);
    return mask;
}

}  // namespace

FileSystem &SystemFileSystem() {
    static PosixFileSystem *fs = new PosixFileSystem();  // never destroyed: used until exit
    return *fs;
}

uint32_t CreationMask() {
    // Read once on first use and cached, so a umask change later in the process is not seen.
    static const uint32_t mask = ReadCreationMask();
    return mask;
}

const char *NullDevicePath() { return "/dev/null"; }

// ENOTDIR also counts as not found: a path such as a/b, where a is a regular file, names nothing.
bool IsNotFound(const SysError &error) { return error.code == ENOENT || error.code == ENOTDIR; }
bool IsAlreadyExists(const SysError &error) { return error.code == EEXIST; }
// EACCES is included because a refused fcntl lock can report it.
bool IsWouldBlock(const SysError &error) {
    return error.code == EAGAIN || error.code == EWOULDBLOCK || error.code == EACCES;
}
// Busy file, busy executable, would-block and interrupted calls are the failures worth retrying.
bool IsTransient(const SysError &error) {
    return error.code == EBUSY || error.code == ETXTBSY || error.code == EAGAIN || error.code == EINTR;
}
// Puts the code back into errno for callers that read errno after a failed call.
void SetLastSysError(const SysError &error) { errno = error.code; }

}  // namespace clientlib::platform
