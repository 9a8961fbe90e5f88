// Test support: a FileSystem wrapper that counts the calls made through it and fails the
// Nth one (1-based; 0 never) with an I/O error, so a test can walk N = 1, 2, ... through
// an operation and check that every failure ends cleanly. Calls can also be restricted to
// one kind ("Rename", "Write", ...) with FailOnly.
#pragma once

#include <cerrno>
#include <string>

#include "clientlib/platform/file_system.h"

namespace clientlib {

// Every override except Close consults Hit before delegating, so an injected failure stops the
// call before it reaches the real file system.
class FaultInjectingFileSystem : public platform::FileSystemWrapper {
public:
    using SysError = platform::SysError;

    // Calls that are not failed act on real files through the system file system.
    FaultInjectingFileSystem() : FileSystemWrapper(platform::SystemFileSystem()) {}

    // Resets the count and the failed flag so one object can run a fresh attempt for each N; n of
    // zero or below never matches, because the count is at least one when compared.
    void FailCall(int n, int code = EIO) {
        failAt_ = n;
        code_ = code;
        calls_ = 0;
        failed_ = false;
    }
    // Not reset by FailCall; an empty name counts every kind, and calls of other kinds neither
    // count nor fail.
    void FailOnly(const std::string &name) { only_ = name; }
    int Calls() const { return calls_; }
    bool Failed() const { return failed_; }

// Relies on each override naming its error parameter e; on a hit the code is set and false
// returned without delegating.
#define FAULT_POINT(name)                                        \
    if (Hit(name)) {                                             \
        if (e) e->code = code_;                                  \
        return false;                                            \
    }

    bool Status(const std::string &p, platform::FileStatus *s, SysError *e) override {
        FAULT_POINT("Status") return FileSystemWrapper::Status(p, s, e);
    }
    bool LinkStatus(const std::string &p, platform::FileStatus *s, SysError *e) override {
        FAULT_POINT("LinkStatus") return FileSystemWrapper::LinkStatus(p, s, e);
    }
    bool SetPermissions(const std::string &p, uint32_t m, SysError *e) override {
        FAULT_POINT("SetPermissions") return FileSystemWrapper::SetPermissions(p, m, e);
    }
    bool SetModifiedTime(const std::string &p, const platform::FileTime &t, SysError *e) override {
        FAULT_POINT("SetModifiedTime") return FileSystemWrapper::SetModifiedTime(p, t, e);
    }
    bool Rename(const std::string &f, const std::string &t, SysError *e) override {
        FAULT_POINT("Rename") return FileSystemWrapper::Rename(f, t, e);
    }
    bool Unlink(const std::string &p, SysError *e) override {
        FAULT_POINT("Unlink") return FileSystemWrapper::Unlink(p, e);
    }
    bool Open(const std::string &p, uint32_t f, uint32_t m, int *fd, SysError *e) override {
        FAULT_POINT("Open") return FileSystemWrapper::Open(p, f, m, fd, e);
    }
    bool Read(int fd, void *b, size_t n, size_t *got, SysError *e) override {
        FAULT_POINT("Read") return FileSystemWrapper::Read(fd, b, n, got, e);
    }
    bool Write(int fd, const void *d, size_t n, SysError *e) override {
        FAULT_POINT("Write") return FileSystemWrapper::Write(fd, d, n, e);
    }
    bool Seek(int fd, int64_t o, platform::SeekFrom f, int64_t *pos, SysError *e) override {
        FAULT_POINT("Seek") return FileSystemWrapper::Seek(fd, o, f, pos, e);
    }
    bool Sync(int fd, SysError *e) override {
        FAULT_POINT("Sync") return FileSystemWrapper::Sync(fd, e);
    }
    bool Close(int fd, SysError *e) override {
        // The descriptor is gone even when close reports a failure.
        bool fail = Hit("Close");
        // Delegates even on an injected failure so the descriptor is released.
        bool ok = FileSystemWrapper::Close(fd, e);
        // Overwrites any code the real close set with the injected one.
        if (fail && e) e->code = code_;
        return ok && !fail;
    }
#undef FAULT_POINT

private:
    // At most one call fails per FailCall: the count only rises, so after passing failAt_ it never
    // matches again, while failed_ stays true.
    bool Hit(const char *name) {
        if (!only_.empty() && only_ != name) return false;
        ++calls_;
        if (calls_ != failAt_) return false;
        failed_ = true;
        return true;
    }

    int failAt_ = 0;
    int code_ = EIO;
    int calls_ = 0;
    bool failed_ = false;
    std::string only_;
};

}  // namespace clientlib
