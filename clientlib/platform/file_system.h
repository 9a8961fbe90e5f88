// The file system: everything the file layer asks of the operating system about paths and
// open files. The file layer (clientlib/files) never calls the system itself, only a
// FileSystem, so that a test can put a FileSystemWrapper in between and make exactly the
// call it chooses fail.
//
// Contract (both back-ends): every operation returns true on success and false with the
// system's error in *error (which may be null). Paths are bytes as the system takes them
// (POSIX: as given; Windows: UTF-8 or the ANSI code page, the long-path form applied by the
// caller). A descriptor is a small non-negative integer owned by whoever opened it, as the
// C run-time's descriptors are on Windows. Every descriptor opened here is close-on-exec, so
// a child process inherits none. Calls are safe from any thread; a descriptor is used by one
// thread at a time.
//
// POSIX back-end (posix_file_system.cpp): open(2) with O_CLOEXEC (OpenRegularOnly: opened
// with O_NONBLOCK, checked with fstat, then made blocking again), read/write retried on
// EINTR, Write loops until every byte is written; stat/lstat; chmod; utimensat with the
// access time left alone; rename(2) (atomic replacement of the target, which is never
// unlinked first); unlink/rmdir; mkdir; opendir/readdir; readlink/symlink; fcntl record
// locks; fsync; ftruncate. Knowing differences from Windows: no hidden attribute, no sharing
// modes, record locks are advisory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "clientlib/platform/sys_error.h"

namespace clientlib::platform {

// A point in time as seconds since 1970-01-01 UTC plus nanoseconds (0..999999999).
struct FileTime {
    int64_t seconds = 0;
    int32_t nanoseconds = 0;
};

enum class FileType { Regular, Directory, Symlink, Other };

struct FileStatus {
    FileType type = FileType::Other;
    uint32_t permissions = 0;  // the 12 low mode bits: 04000 set-uid ... 0001 others-execute
    int64_t size = 0;
    FileTime modified;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t owner = 0;  // the owner's user number (0 on Windows)
    uint32_t links = 0;
};

// How to open a file. Access is one of the three; the rest are added bits.
enum OpenFlags : uint32_t {
    OpenRead = 0x0,
    OpenWrite = 0x1,
    OpenReadWrite = 0x2,
    OpenAccessMask = 0x3,
    OpenCreate = 0x10,
    OpenTruncate = 0x20,
    OpenExclusive = 0x40,  // with OpenCreate: fail with "exists" when the name is taken
    OpenAppend = 0x80,
    OpenNoFollow = 0x100,  // fail when the last component is a symbolic link
    // Fail, without blocking, when the path is not a regular file (a FIFO, a device, a
    // directory): for files named by others that are only ever read, where a FIFO swapped in
    // after a check by name would otherwise hold the open forever. The error is "is a
    // directory" for a directory and "invalid argument" for anything else.
    OpenRegularOnly = 0x200,
};

enum class SeekFrom { Start, Current, End };

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Status of the path, following symbolic links (Status) or not (LinkStatus).
    virtual bool Status(const std::string &path, FileStatus *status, SysError *error) = 0;
    virtual bool LinkStatus(const std::string &path, FileStatus *status, SysError *error) = 0;
    // Sets the 12 low mode bits (follows symbolic links, as chmod does).
    virtual bool SetPermissions(const std::string &path, uint32_t permissions, SysError *error) = 0;
    // Sets the modification time only; the access time stays as it is.
    virtual bool SetModifiedTime(const std::string &path, const FileTime &time, SysError *error) = 0;
    // Moves from onto to, replacing an existing file at to in one step.
    virtual bool Rename(const std::string &from, const std::string &to, SysError *error) = 0;
    // Removes a file or a symbolic link (never what a link points at).
    virtual bool Unlink(const std::string &path, SysError *error) = 0;
    // Creates one directory; permissions before the process's creation mask.
    virtual bool MakeDirectory(const std::string &path, uint32_t permissions, SysError *error) = 0;
    // Removes one empty directory.
    virtual bool RemoveDirectory(const std::string &path, SysError *error) = 0;
    // The names in a directory in the order the system gives them, without "." and "..".
    virtual bool ListDirectory(const std::string &path, std::vector<std::string> *names,
                               SysError *error) = 0;
    // The target text of a symbolic link, as stored.
    virtual bool ReadLink(const std::string &path, std::string *target, SysError *error) = 0;
    // Creates a symbolic link at linkPath holding target.
    virtual bool CreateSymlink(const std::string &target, const std::string &linkPath,
                               SysError *error) = 0;
    virtual bool CurrentDirectory(std::string *path, SysError *error) = 0;

    // Opens (and with OpenCreate creates, with the given permissions before the creation
    // mask) a file; the descriptor is close-on-exec.
    virtual bool Open(const std::string &path, uint32_t flags, uint32_t permissions, int *fd,
                      SysError *error) = 0;
    // Reads up to size bytes; *got is 0 at the end of the file.
    virtual bool Read(int fd, void *buffer, size_t size, size_t *got, SysError *error) = 0;
    // Writes all size bytes (a short write is continued; success means every byte went).
    virtual bool Write(int fd, const void *data, size_t size, SysError *error) = 0;
    virtual bool Seek(int fd, int64_t offset, SeekFrom from, int64_t *position, SysError *error) = 0;
    virtual bool Truncate(int fd, int64_t length, SysError *error) = 0;
    virtual bool Sync(int fd, SysError *error) = 0;
    virtual bool DescriptorStatus(int fd, FileStatus *status, SysError *error) = 0;
    // Closes the descriptor; it is gone even when this reports a failure.
    virtual bool Close(int fd, SysError *error) = 0;
    // A new close-on-exec descriptor for the same open file, numbered at least minimum.
    virtual bool Duplicate(int fd, int minimum, int *copy, SysError *error) = 0;
    // Makes slot refer to the open file of fd (closing what slot held); the slot stays
    // inheritable, as the standard descriptors are.
    virtual bool ReplaceDescriptor(int fd, int slot, SysError *error) = 0;
    // Record locks on [offset, offset + length): exclusive or shared, waiting or not. A lock
    // that is not granted at once without waiting fails with the "would block" error.
    virtual bool LockRange(int fd, int64_t offset, int64_t length, bool exclusive, bool wait,
                           SysError *error) = 0;
    virtual bool UnlockRange(int fd, int64_t offset, int64_t length, SysError *error) = 0;
};

// The file system of this process.
FileSystem &SystemFileSystem();

// Forwards every call to another FileSystem; a test derives from it and overrides the one
// call it wants to fail.
class FileSystemWrapper : public FileSystem {
public:
    explicit FileSystemWrapper(FileSystem &target) : target_(target) {}
    FileSystem &target() { return target_; }

    bool Status(const std::string &p, FileStatus *s, SysError *e) override { return target_.Status(p, s, e); }
    bool LinkStatus(const std::string &p, FileStatus *s, SysError *e) override {
        return target_.LinkStatus(p, s, e);
    }
    bool SetPermissions(const std::string &p, uint32_t m, SysError *e) override {
        return target_.SetPermissions(p, m, e);
    }
    bool SetModifiedTime(const std::string &p, const FileTime &t, SysError *e) override {
        return target_.SetModifiedTime(p, t, e);
    }
    bool Rename(const std::string &f, const std::string &t, SysError *e) override { return target_.Rename(f, t, e); }
    bool Unlink(const std::string &p, SysError *e) override { return target_.Unlink(p, e); }
    bool MakeDirectory(const std::string &p, uint32_t m, SysError *e) override {
        return target_.MakeDirectory(p, m, e);
    }
    bool RemoveDirectory(const std::string &p, SysError *e) override { return target_.RemoveDirectory(p, e); }
    bool ListDirectory(const std::string &p, std::vector<std::string> *n, SysError *e) override {
        return target_.ListDirectory(p, n, e);
    }
    bool ReadLink(const std::string &p, std::string *t, SysError *e) override { return target_.ReadLink(p, t, e); }
    bool CreateSymlink(const std::string &t, const std::string &l, SysError *e) override {
        return target_.CreateSymlink(t, l, e);
    }
    bool CurrentDirectory(std::string *p, SysError *e) override { return target_.CurrentDirectory(p, e); }
    bool Open(const std::string &p, uint32_t f, uint32_t m, int *fd, SysError *e) override {
        return target_.Open(p, f, m, fd, e);
    }
    bool Read(int fd, void *b, size_t n, size_t *got, SysError *e) override { return target_.Read(fd, b, n, got, e); }
    bool Write(int fd, const void *d, size_t n, SysError *e) override { return target_.Write(fd, d, n, e); }
    bool Seek(int fd, int64_t o, SeekFrom f, int64_t *pos, SysError *e) override {
        return target_.Seek(fd, o, f, pos, e);
    }
    bool Truncate(int fd, int64_t l, SysError *e) override { return target_.Truncate(fd, l, e); }
    bool Sync(int fd, SysError *e) override { return target_.Sync(fd, e); }
    bool DescriptorStatus(int fd, FileStatus *s, SysError *e) override { return target_.DescriptorStatus(fd, s, e); }
    bool Close(int fd, SysError *e) override { return target_.Close(fd, e); }
    bool Duplicate(int fd, int min, int *c, SysError *e) override { return target_.Duplicate(fd, min, c, e); }
    bool ReplaceDescriptor(int fd, int slot, SysError *e) override { return target_.ReplaceDescriptor(fd, slot, e); }
    bool LockRange(int fd, int64_t o, int64_t l, bool x, bool w, SysError *e) override {
        return target_.LockRange(fd, o, l, x, w, e);
    }
    bool UnlockRange(int fd, int64_t o, int64_t l, SysError *e) override { return target_.UnlockRange(fd, o, l, e); }

private:
    FileSystem &target_;
};

// The process's file-creation mask, read without changing it (POSIX: from
// /proc/self/status; 022 when that cannot be read). Read once and kept.
uint32_t CreationMask();

// The null device ("/dev/null"; "NUL" on Windows).
const char *NullDevicePath();

// The system's error numbers the file layer decides on, so that it needs no errno values.
bool IsNotFound(const SysError &error);       // ENOENT, ENOTDIR
bool IsAlreadyExists(const SysError &error);  // EEXIST
bool IsWouldBlock(const SysError &error);     // EAGAIN, EACCES from a record lock
// A failure that can clear by itself when the call is tried again a little later (on
// Windows a sharing violation; here EBUSY, ETXTBSY, EAGAIN). Permanent failures such as a
// missing file or a move across devices are not retried.
bool IsTransient(const SysError &error);
// Makes error the calling thread's last system error (for messages built from it).
void SetLastSysError(const SysError &error);

}  // namespace clientlib::platform
