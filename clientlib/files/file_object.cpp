/*
 * Implements the parts of FileObject that do not depend on the file kind: path-based calls routed
 * through the platform::FileSystem in fs_, retried unlink and rename, temporary names, line
 * reading and digests built on the subclass's own Open, Read and Close. The constructor registers
 * the object with InterruptHandlers and the destructor removes it; the only state shared with the
 * interrupt thread is cleanupPath_, guarded by cleanupLock_. MakeTempIn leaves the created
 * descriptor in tempFd_ for a later write Open to claim through TakeTempDescriptor, and SetPath or
 * destruction closes it if nobody did. Digest opens and closes the file itself, up to twice per
 * call.
 */
#include "clientlib/files/file_object.h"

#include <openssl/rand.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "clientlib/support/system_errors.h"
#include "clientlib/files/file_messages.h"
#include "clientlib/files/hash_context.h"
#include "clientlib/files/path_operations.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/interrupt_handlers.h"

namespace clientlib {

using platform::FileStatus;
using platform::FileTime;
using platform::FileType;
using platform::SysError;

namespace {

// Retries of rename and unlink for failures that may clear by themselves.
void RetryPause() {
    // The pause is the configured SysRenameWait value in milliseconds; Unlink and Rename sleep
    // this long between attempts.
    std::this_thread::sleep_for(std::chrono::milliseconds(ConfigValue(SysRenameWait)));
}

// Shared by every object and thread; it changes only through the compare-exchange in
// NextTempCounter.
std::atomic<uint32_t> tempCounter{0};

// The next temporary-name counter: advanced by a random step of 1..100 from the system's
// cryptographic generator, modulo filesys.maxtmp.
uint32_t NextTempCounter() {
    unsigned char r = 0;
    // Whichever source fills it, r stays within 0..255.
    if (RAND_bytes(&r, 1) != 1) r = static_cast<unsigned char>(std::rand());
    // For example r = 237 gives 237 % 100 = 37, so step 38.
    uint32_t step = 1 + r % 100;
    uint32_t max = static_cast<uint32_t>(ConfigValue(FilesysMaxtmp));
    // Guards the modulo against a configured 0; with max 1 the counter is always 0, so every try
    // in one thread builds the same name.
    if (max == 0) max = 1;
    uint32_t old = tempCounter.load();
    uint32_t next;
    // On a lost race compare_exchange_weak reloads old and next is recomputed from it; for example
    // old 95, step 38, max 100 gives 33.
    do {
        next = (old + step) % max;
    } while (!tempCounter.compare_exchange_weak(old, next));
    return next;
}

unsigned ThreadNumber() {
    // Reduced to 0..99999, so two threads can share a number; the exclusive create in MakeTempIn
    // rejects a resulting duplicate name.
    return static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id()) % 100000);
}

std::string DirectoryOf(const std::string &path) {
    // "a/b" gives "a", "/x" gives "/", and "x" gives "", which MakeTempIn treats as the current
    // directory.
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

size_t FileBufferSize() {
    int32_t n = ConfigValue(FilesysBufsize);
    // Any configured value below 4096, including zero or a negative value, yields 4096.
    return n < 4096 ? 4096 : static_cast<size_t>(n);
}

FileObject::FileObject(FileKind kind) : fs_(&platform::SystemFileSystem()), kind_(kind) {
    // The handler keeps this pointer, so the destructor must remove it before any member goes
    // away.
    InterruptHandlers::Instance().Add(&FileObject::InterruptCleanup, this);
}

FileObject::~FileObject() {
    // Unregister first: a clean-up already running finishes before this returns.
    InterruptHandlers::Instance().Remove(this);
    // Closes a temporary descriptor that no write Open claimed.
    DropTempDescriptor();
    if (deleteOnClose_ && !path_.IsEmpty()) {
        SysError ignored;
        // Failure is ignored: a destructor has nowhere to report it.
        fs_->Unlink(path_.ToString(), &ignored);
    }
}

void FileObject::InterruptCleanup(void *self) {
    auto *file = static_cast<FileObject *>(self);
    std::string path;
    {
        std::lock_guard<std::mutex> hold(file->cleanupLock_);
        path = file->cleanupPath_;
    }
    // Empty means delete-on-close is off or no path was set.
    if (path.empty()) return;
    SysError ignored;
    file->fs_->Unlink(path, &ignored);
}

void FileObject::SetDeleteFlag(bool on) {
    deleteOnClose_ = on;
    // The interrupt thread reads only cleanupPath_, so this snapshot of path_ is what it would
    // unlink.
    std::lock_guard<std::mutex> hold(cleanupLock_);
    cleanupPath_ = on ? path_.ToString() : std::string();
}

void FileObject::SetPath(const TextSpan &path) {
    // A descriptor from MakeTempIn belongs to the old name, so it is closed when the path changes;
    // setting the same path again keeps it.
    if (!path.Equals(path_)) DropTempDescriptor();
    path_.Set(path);
    pathFlags_ = 0;
    // Refreshes the clean-up snapshot so an interrupt unlinks the new path, not the old one.
    SetDeleteFlag(deleteOnClose_);
}

void FileObject::SetPathChecked(const TextSpan &path, ErrorSet &) {
    // The 260-byte limit of narrow calls belongs to the Windows back-end; POSIX paths are
    // handed over as they are and the system reports a path that is too long itself.
    SetPath(path);
}

void FileObject::RaiseSys(ErrorSet &errors, const char *operation, const SysError &error) const {
    RaiseSystemError(errors, operation, path_.ToString().c_str(), error);
}

void FileObject::FeedDigest(const char *bytes, size_t count) const {
    if (digestOnWrite_) digestOnWrite_->Update(bytes, count);
}

int FileObject::TakeTempDescriptor() {
    // Ownership moves to the caller; afterwards neither SetPath nor the destructor closes it.
    int fd = tempFd_;
    tempFd_ = -1;
    return fd;
}

void FileObject::DropTempDescriptor() {
    if (tempFd_ < 0) return;
    SysError ignored;
    fs_->Close(tempFd_, &ignored);
    tempFd_ = -1;
}

// ---- Path-based operations ----

int FileObject::Stat() {
    FileStatus st;
    const std::string path = path_.ToString();
    // LinkStatus describes a link itself; a missing path yields 0.
    if (!fs_->LinkStatus(path, &st, nullptr)) return 0;
    if (st.type == FileType::Symlink) {
        FileStatus target;
        // A dangling link gives StatSymlink alone (8); one whose target resolves gives 9.
        return StatSymlink | (fs_->Status(path, &target, nullptr) ? StatExists : 0);
    }
    int flags = StatExists;
    // Tests only the owner write bit, not the caller's actual access; a 0644 regular file of size
    // 0 gives Exists, Writable and Empty, 67.
    if (st.permissions & 0200) flags |= StatWritable;
    if (st.type == FileType::Directory) flags |= StatDirectory;
    // Directories also get StatSpecial, since any type other than Regular sets it.
    if (st.type != FileType::Regular) flags |= StatSpecial;
    if (st.permissions & 0100) flags |= StatExecutable;
    if (st.size == 0) flags |= StatEmpty;
    return flags;
}

int64_t FileObject::ModTime() {
    FileStatus st;
    // Seconds only, and -1 when the status call fails.
    if (!fs_->Status(path_.ToString(), &st, nullptr)) return -1;
    return st.modified.seconds;
}

FileTime FileObject::ModTimeExact() {
    FileStatus st;
    if (!fs_->Status(path_.ToString(), &st, nullptr)) return FileTime{-1, 0};
    return st.modified;
}

void FileObject::SetModTime(int64_t seconds, ErrorSet &errors) {
    SetModTimeExact(FileTime{seconds, 0}, errors);
}

void FileObject::SetModTimeExact(const FileTime &time, ErrorSet &errors) {
    SysError err;
    if (!fs_->SetModifiedTime(path_.ToString(), time, &err)) RaiseSys(errors, "utime", err);
}

void FileObject::ApplyModTime(ErrorSet &errors) {
    // Zero means nothing pending, so a time of exactly 0 is never applied.
    if (pendingModTime_) SetModTime(pendingModTime_, errors);
}

void FileObject::TruncateTo(int64_t length, ErrorSet &errors) {
    // A missing file is left alone without an error.
    if (!(Stat() & StatExists)) return;
    SysError err;
    int fd = -1;
    // The flags hold no create bit, so this only opens a file that is already there.
    if (!fs_->Open(path_.ToString(), platform::OpenWrite, 0600, &fd, &err)) {
        RaiseSys(errors, "truncate", err);
        return;
    }
    bool ok = fs_->Truncate(fd, length, &err);
    SysError closeErr;
    // A close failure is reported only when truncation succeeded, so the first failure wins.
    if (!fs_->Close(fd, &closeErr) && ok) {
        ok = false;
        err = closeErr;
    }
    if (!ok) RaiseSys(errors, "truncate", err);
}

void FileObject::Truncate(ErrorSet &errors) { TruncateTo(0, errors); }

void FileObject::Unlink(ErrorSet &errors) {
    if (path_.IsEmpty()) return;
    const std::string path = path_.ToString();
    SysError err;
    // Attempts run from 0 up to tries inclusive: SysRenameMax 3 allows four unlink calls and three
    // pauses.
    int tries = ConfigValue(SysRenameMax);
    for (int attempt = 0;; ++attempt) {
        // Not found counts as success, since the file is already gone.
        if (fs_->Unlink(path, &err) || platform::IsNotFound(err)) return;
        if (!platform::IsTransient(err) || attempt >= tries) break;
        RetryPause();
    }
    // Adds nothing when errors already failed, so the earlier message stays the reported one.
    if (!errors.Failed()) RaiseSys(errors, "unlink", err);
}

void FileObject::Rename(FileObject &target, ErrorSet &errors) {
    const std::string from = path_.ToString();
    const std::string to = target.path_.ToString();
    SysError err;
    int tries = ConfigValue(SysRenameMax);
    int attempts = 0;
    bool ok = false;
    // rename(2) replaces the target in one step, so the target is never unlinked first: an
    // interrupt between the two would lose both the old and the new content.
    for (;;) {
        ++attempts;
        if (fs_->Rename(from, to, &err)) {
            ok = true;
            break;
        }
        // Attempts count from 1 and stop once past tries, so here too up to tries + 1 calls are
        // made; the message reports that count.
        if (!platform::IsTransient(err) || attempts > tries) break;
        RetryPause();
    }
    if (!ok) {
        std::string text = "failed to rename " + to + " after " + std::to_string(attempts) +
                           " attempts";
        RaiseSystemError(errors, "rename", text.c_str(), err);
        return;
    }
    // The content now lives at target's path, so this object's destructor and interrupt clean-up
    // no longer unlink anything.
    ClearDeleteOnClose();
    target.permission_ = permission_;
    // Chmod uses target's own kind, so the executable bits follow the target's kind.
    target.Chmod(permission_, errors);
}

namespace {

uint32_t ModeFor(int permission, FileKind kind) {
    // With umask 022: 0644 for ordinary kinds, 0755 for executable ones.
    uint32_t base = ((kind & FileKindExecutable) ? 0777u : 0666u) & ~platform::CreationMask();
    switch (permission) {
    // For example 0644 becomes 0444; the owner-only values below ignore the creation mask.
    case PermReadOnly: return base & ~0222u;
    case PermReadWrite: return base;
    case PermOwnerRead: return 0400;
    case PermOwnerReadExec: return 0500;
    case PermOwnerReadWrite: return 0600;
    case PermOwnerAll: return 0700;
    // An unknown permission value falls back to the ordinary mode.
    default: return base;
    }
}

}  // namespace

void FileObject::Chmod(int permission, ErrorSet &errors) {
    // Symbolic links get no permission change.
    if ((kind_ & FileKindBaseMask) == FileKindSymlink) return;
    SysError err;
    if (!fs_->SetPermissions(path_.ToString(), ModeFor(permission, kind_), &err))
        RaiseSys(errors, "chmod", err);
}

void FileObject::Sync(ErrorSet &) {}

uint32_t FileObject::OwnerId() {
    FileStatus st;
    // A failed status also gives 0, the same value as owner id 0.
    return fs_->Status(path_.ToString(), &st, nullptr) ? st.owner : 0;
}

int64_t FileObject::Size() {
    FileStatus st;
    // -1 on failure; Digest relies on this to fall back to counting the content.
    return fs_->Status(path_.ToString(), &st, nullptr) ? st.size : -1;
}

void FileObject::Seek(int64_t, ErrorSet &) {}

// ---- Directories ----

bool FileObject::ScanDir(TextList &names, ErrorSet &errors) {
    // Passing fs_ sends directory calls through the same file system, so a test wrapper also sees
    // them.
    return clientlib::ScanDir(*fs_, path_, names, errors);
}

void FileObject::MakeDirs(const TextSpan &path, ErrorSet &errors) {
    clientlib::MakeDirs(*fs_, path, errors);
}

void FileObject::PurgeDir(const TextSpan &path, ErrorSet &errors) {
    clientlib::PurgeDir(*fs_, path, errors);
}

void FileObject::RemoveEmptyDirs(const TextSpan &path, ErrorSet &errors) {
    clientlib::RemoveEmptyDirs(*fs_, path, keepWorkingDirectory_, errors);
}

// ---- Temporary names ----

bool FileObject::MakeTempIn(const std::string &dir, int tries, ErrorSet &errors) {
    // Zero or negative tries still make one attempt.
    if (tries < 1) tries = 1;
    SysError err;
    for (int i = 0; i < tries; ++i) {
        // For example thread 4321 and counter 33 give "t4321t33.tmp".
        std::string name = "t" + std::to_string(ThreadNumber()) + "t" +
                           std::to_string(NextTempCounter()) + ".tmp";
        // An empty dir means the current directory; a trailing slash is not doubled.
        std::string path = dir.empty() ? name : (dir.back() == '/' ? dir + name : dir + "/" + name);
        int fd = -1;
        // Exclusive and not through a link, private from the start: another user who guessed
        // the name can neither redirect the write nor read it.
        uint32_t flags = platform::OpenWrite | platform::OpenCreate | platform::OpenExclusive |
                         platform::OpenNoFollow;
        if (fs_->Open(path, flags, 0600, &fd, &err)) {
            // SetPath comes first because it closes any descriptor when the path changes; the new
            // one is stored after it.
            SetPath(TextSpan(path.data(), path.size()));
            tempFd_ = fd;
            // Close then applies owner-only permissions to the temporary.
            permission_ = PermOwnerReadWrite;
            return true;
        }
        // Only a name that already exists is retried; any other error stops at once, with the path
        // set so the message names the attempted file.
        if (!platform::IsAlreadyExists(err)) {
            SetPath(TextSpan(path.data(), path.size()));
            RaiseSys(errors, "open for write", err);
            return false;
        }
    }
    // Every try collided with an existing name.
    errors.Raise(MsgFiles::TempNamesExhausted)
        .AddArg(dir.empty() ? "." : dir.c_str())
        .AddArg(int32_t(tries));
    return false;
}

bool FileObject::MakeTempNear(const TextSpan &near, ErrorSet &errors) {
    // The try count comes from FilesysMaketmp; "dir/file" puts the temporary in "dir".
    return MakeTempIn(DirectoryOf(near.ToString()), ConfigValue(FilesysMaketmp), errors);
}

bool FileObject::MakeLocalTemp(ErrorSet &errors) {
    // Never the working directory: a shared or untrusted folder there would receive it.
    std::string dir = "/tmp";
    // The first of these that is set and non-empty wins.
    for (const char *name : {"TMPDIR", "TEMP", "TMP"}) {
        const char *value = std::getenv(name);
        if (value && *value) {
            dir = value;
            break;
        }
    }
    return MakeTempIn(dir, 10, errors);
}

// ---- Lines and digests ----

int FileObject::ReadLine(TextBuffer &out, ErrorSet &errors) {
    // Reading one byte at a time through the virtual Read means the next Read starts right after
    // the '\n', and any class translation applies.
    out.Clear();
    size_t limit = FileBufferSize();
    char c;
    int result = ReadLineEnd;
    for (;;) {
        // Checked before reading: exactly limit bytes then '\n' returns ReadLineCut, and the next
        // call returns ReadLineComplete with an empty line.
        if (out.Length() >= limit) {
            result = ReadLineCut;
            break;
        }
        size_t got = Read(&c, 1, errors);
        if (errors.Failed() || got == 0) {
            // A failure after some bytes also reports ReadLineUnterminated; callers must check
            // errors.
            result = out.IsEmpty() ? ReadLineEnd : ReadLineUnterminated;
            break;
        }
        // Only '\n' ends a line; other line-end bytes reach out as Read delivered them.
        if (c == '\n') {
            result = ReadLineComplete;
            break;
        }
        out.Extend(c);
    }
    out.Terminate();
    return result;
}

void FileObject::Md5Hex(TextBuffer &out, ErrorSet &errors) { Digest(DigestMd5, out, errors); }

namespace {

// Reads the whole content through file (already open) into hash when given; returns the
// count read, or -1 after a failure.
int64_t ReadThrough(FileObject &file, HashContext *hash, int64_t limit, ErrorSet &errors) {
    std::vector<char> block(FileBufferSize());
    int64_t total = 0;
    for (;;) {
        size_t got = file.Read(block.data(), block.size(), errors);
        if (errors.Failed()) return -1;
        if (got == 0) return total;
        if (hash) {
            size_t use = got;
            // limit caps only the hashed bytes; total counts all: limit 10 with blocks of 8 and 8
            // hashes 8 and 2 and returns 16.
            if (limit >= 0 && total + static_cast<int64_t>(got) > limit)
                use = limit > total ? static_cast<size_t>(limit - total) : 0;
            hash->Update(block.data(), use);
        }
        total += static_cast<int64_t>(got);
    }
}

}  // namespace

void FileObject::Digest(int kind, TextBuffer &out, ErrorSet &errors) {
    if (kind < DigestMd5 || kind > DigestSha256) return;
    // Both Git kinds hash with SHA-1.
    HashKind hashKind = kind == DigestMd5 ? HashKind::Md5
                        : kind == DigestSha256 ? HashKind::Sha256
                                               : HashKind::Sha1;
    HashContext hash(hashKind);
    // After a failed read, Close still runs but reports into this throwaway set, so the read
    // failure stays the one reported.
    ErrorSet closeErrors;
    if (kind == DigestMd5 || kind == DigestSha256) {
        Open(FileOpenRead, errors);
        if (errors.Failed()) return;
        int64_t n = ReadThrough(*this, &hash, -1, errors);
        Close(n < 0 ? closeErrors : errors);
        if (n < 0 || errors.Failed()) return;
    } else {
        // The blob form: "blob <n>\0" and the n bytes. Text content is counted as read in a
        // first pass; binary content takes the file's size. Either way the pass that hashes
        // must read exactly n bytes, or the file changed under us.
        int64_t n;
        if (kind == DigestGitText) {
            Open(FileOpenRead, errors);
            if (errors.Failed()) return;
            n = ReadThrough(*this, nullptr, -1, errors);
            Close(n < 0 ? closeErrors : errors);
            if (n < 0 || errors.Failed()) return;
        } else {
            // Binary content takes its length from the file size without reading.
            n = Size();
            if (n < 0) {
                // No size: the open raises the reason, or the content is counted instead.
                Open(FileOpenRead, errors);
                if (errors.Failed()) return;
                n = ReadThrough(*this, nullptr, -1, errors);
                Close(n < 0 ? closeErrors : errors);
                if (n < 0 || errors.Failed()) return;
            }
        }
        int64_t hashed = n;
        // For link text "dir/a\n", n is 6 and hashed is 5, so the hash covers "blob 5", a NUL and
        // "dir/a".
        if (IsSymlinkKind() && kind == DigestGitText && n > 0) --hashed;  // the link text's LF
        std::string prefix = "blob " + std::to_string(hashed);
        // The extra byte is the NUL that c_str adds, which the blob form requires.
        hash.Update(prefix.c_str(), prefix.size() + 1);
        Open(FileOpenRead, errors);
        if (errors.Failed()) return;
        int64_t again = ReadThrough(*this, &hash, hashed, errors);
        Close(again < 0 ? closeErrors : errors);
        if (again < 0 || errors.Failed()) return;
        // Compared with n, not hashed, because again also counts the link's LF.
        if (again != n) {
            errors.Raise(MsgFiles::ChangedWhileRead)
                .AddArg(path_)
                .AddArg(std::to_string(n).c_str())
                .AddArg(std::to_string(again).c_str());
            return;
        }
    }
    if (!hash.Ok()) {
        errors.Raise(MsgFiles::DigestFailed).AddArg(path_);
        return;
    }
    // Only MD5 asks for the upper-case form.
    std::string hex = hash.HexValue(kind == DigestMd5);
    out.Set(TextSpan(hex.data(), hex.size()));
}

}  // namespace clientlib
