#include "clientlib/files/file_helpers.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "clientlib/support/system_errors.h"
#include "clientlib/files/file_factory.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/error_set.h"

namespace clientlib {

namespace {

// A new object of the given kind on the same file system as `like`.
std::unique_ptr<FileObject> Sibling(const FileObject &like, FileKind kind) {
    std::unique_ptr<FileObject> f = CreateFileObject(kind);
    if (f) f->SetFileSystem(&like.Fs());
    return f;
}

// A private temporary file beside `near`, deleted unless it is renamed.
std::unique_ptr<FileObject> TempBeside(const FileObject &near, FileKind kind, ErrorSet &errors) {
    std::unique_ptr<FileObject> temp = Sibling(near, kind);
    if (!temp) return nullptr;
    if (!temp->MakeTempNear(near.Path(), errors)) return nullptr;
    temp->SetDeleteOnClose();
    return temp;
}

bool SameFile(const platform::FileStatus &a, const platform::FileStatus &b) {
    return a.device == b.device && a.inode == b.inode &&
           a.modified.seconds == b.modified.seconds &&
           a.modified.nanoseconds == b.modified.nanoseconds;
}

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Removes the stale lock judged, but only while the path still names that very file: another
// process may have removed it and taken a fresh lock since we looked. Two takers that judge
// the same lock stale at once must not both remove "it" (the second would remove the first
// one's fresh lock, and both would go on), so the look and the removal are made under a
// record lock on the stale file itself: whoever comes second finds the path naming another
// file, or none, and leaves it. False with the error when the removal fails.
bool RemoveStaleLock(platform::FileSystem &fs, const std::string &lockPath,
                     const platform::FileStatus &judged, ErrorSet &errors) {
    platform::SysError err;
    platform::FileStatus opened, now;
    int fd = -1;
    bool guarded = fs.Open(lockPath, platform::OpenReadWrite | platform::OpenNoFollow, 0, &fd, nullptr);
    if (guarded &&
        !(fs.LockRange(fd, 0, 0, true, true, nullptr) && fs.DescriptorStatus(fd, &opened, nullptr))) {
        fs.Close(fd, nullptr);
        guarded = false;
    }
    // Without the record lock (a lock that is a link, a file system without record locks)
    // the look and the removal are as close together as they can be.
    bool remove = fs.LinkStatus(lockPath, &now, nullptr) && SameFile(judged, now) &&
                  (!guarded || SameFile(opened, now));
    bool ok = !remove || fs.Unlink(lockPath, &err) || platform::IsNotFound(err);
    if (guarded) fs.Close(fd, nullptr);
    if (!ok) RaiseSystemError(errors, "unlink", lockPath.c_str(), err);
    return ok;
}

// Reads from (open) and writes to (open) until from ends.
void CopyOpen(FileObject &from, FileObject &to, ErrorSet &errors) {
    std::vector<char> buffer(FileBufferSize());
    for (;;) {
        size_t got = from.Read(buffer.data(), buffer.size(), errors);
        if (errors.Failed() || got == 0) return;
        to.Write(buffer.data(), got, errors);
        if (errors.Failed()) return;
    }
}

}  // namespace

std::unique_ptr<FileObject> LockFile(FileObject &file, ErrorSet &errors) {
    std::unique_ptr<FileObject> lock = Sibling(file, FileKindBinary | FileKindExclusive);
    std::string lockPath = file.PathString() + ".lck";
    lock->SetPath(TextSpan(lockPath.data(), lockPath.size()));
    lock->SetPermissions(PermOwnerReadWrite);
    platform::FileSystem &fs = file.Fs();
    int attempts = ConfigValue(FilesysLocktry) - 1;
    if (attempts < 1) attempts = 1;
    for (int i = 0; i < attempts; ++i) {
        platform::FileStatus judged;
        if (!fs.LinkStatus(lockPath, &judged, nullptr)) {
            // No lock: take it. Losing the race to another process is not an error, only
            // the next attempt.
            ErrorSet attempt;
            lock->SetDeleteOnClose();
            lock->Open(FileOpenWrite, attempt);
            if (!attempt.Failed()) {
                // A lock that cannot be closed is removed again (delete-on-close) and the
                // failure reported.
                lock->Close(errors);
                if (errors.Failed()) return nullptr;
                return lock;
            }
            lock->ClearDeleteOnClose();
            platform::FileStatus taken;
            if (fs.LinkStatus(lockPath, &taken, nullptr)) continue;
            // Nobody holds it, yet it could not be made: either a holder came and went
            // between our two looks, or it cannot be made at all (no permission, no such
            // folder, no space), when every attempt would fail alike. One more try tells
            // them apart: a lock in place after it failed means another writer took it, and
            // we wait our turn; otherwise its reason is the caller's.
            ErrorSet retry;
            lock->SetDeleteOnClose();
            lock->Open(FileOpenWrite, retry);
            if (retry.Failed()) {
                lock->ClearDeleteOnClose();
                if (fs.LinkStatus(lockPath, &taken, nullptr)) continue;
                if (!errors.Failed()) errors = std::move(retry);
                return nullptr;
            }
            lock->Close(errors);
            if (errors.Failed()) return nullptr;
            return lock;
        }
        if (NowSeconds() - judged.modified.seconds > ConfigValue(FilesysLockdelay)) {
            if (!RemoveStaleLock(fs, lockPath, judged, errors)) return nullptr;
            continue;
        }
        if (i + 1 < attempts) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    lock->ClearDeleteOnClose();
    errors.Raise(MsgSupport::LockRetriesExhausted).AddArg(lockPath.c_str());
    return nullptr;
}

void CopyFile(FileObject &from, FileObject &to, int permission, ErrorSet &errors) {
    from.Open(FileOpenRead, errors);
    if (errors.Failed()) return;
    std::unique_ptr<FileObject> temp = TempBeside(to, to.Kind(), errors);
    if (!temp) {
        ErrorSet ignored;
        from.Close(ignored);
        return;
    }
    temp->SetPermissions(permission);
    temp->Open(FileOpenWrite, errors);
    if (!errors.Failed()) CopyOpen(from, *temp, errors);
    ErrorSet closing;
    from.Close(errors.Failed() ? closing : errors);
    temp->Close(errors.Failed() ? closing : errors);
    if (errors.Failed()) return;  // the temporary goes with its object
    temp->Rename(to, errors);
}

void ChmodByCopy(FileObject &file, int permission, ErrorSet &errors) {
    ErrorSet first;
    file.Chmod(permission, first);
    if (!first.Failed()) return;
    // Raw bytes: a translating kind would change the content on its way through.
    FileKind raw = FileKindBinary | (file.Kind() & FileKindExecutable);
    std::unique_ptr<FileObject> source = Sibling(file, raw);
    source->SetPath(file.Path());
    ErrorSet copying;
    std::unique_ptr<FileObject> temp = TempBeside(file, raw, copying);
    if (temp) {
        source->Open(FileOpenRead, copying);
        if (!copying.Failed()) temp->Open(FileOpenWrite, copying);
        if (!copying.Failed()) CopyOpen(*source, *temp, copying);
        ErrorSet closing;
        source->Close(copying.Failed() ? closing : copying);
        temp->SetPermissions(permission);
        temp->Close(copying.Failed() ? closing : copying);
        if (!copying.Failed()) {
            file.SetPermissions(permission);
            temp->Rename(file, copying);
        }
    }
    if (copying.Failed()) errors = first;
}

bool ContentsDiffer(FileObject &a, FileObject &b, ErrorSet &errors) {
    a.Open(FileOpenRead, errors);
    if (errors.Failed()) return true;
    b.Open(FileOpenRead, errors);
    if (errors.Failed()) {
        ErrorSet ignored;
        a.Close(ignored);
        return true;
    }
    size_t size = FileBufferSize();
    std::vector<char> bufA(size), bufB(size);
    size_t posA = 0, lenA = 0, posB = 0, lenB = 0;
    bool differ = false;
    // Each side is refilled on its own: one may deliver shorter blocks than the other.
    for (;;) {
        if (posA == lenA) {
            posA = 0;
            lenA = a.Read(bufA.data(), size, errors);
        }
        if (!errors.Failed() && posB == lenB) {
            posB = 0;
            lenB = b.Read(bufB.data(), size, errors);
        }
        if (errors.Failed()) {
            differ = true;
            break;
        }
        if (lenA == 0 || lenB == 0) {
            differ = lenA != lenB;
            break;
        }
        size_t n = std::min(lenA - posA, lenB - posB);
        if (std::memcmp(bufA.data() + posA, bufB.data() + posB, n) != 0) {
            differ = true;
            break;
        }
        posA += n;
        posB += n;
    }
    ErrorSet closing;
    a.Close(errors.Failed() ? closing : errors);
    b.Close(errors.Failed() ? closing : errors);
    return differ || errors.Failed();
}

void ReadWhole(FileObject &file, TextBuffer &out, ErrorSet &errors) {
    out.Clear();
    file.Open(FileOpenRead, errors);
    if (errors.Failed()) return;
    std::vector<char> buffer(FileBufferSize());
    for (;;) {
        size_t got = file.Read(buffer.data(), buffer.size(), errors);
        if (errors.Failed() || got == 0) break;
        out.Append(buffer.data(), got);
    }
    ErrorSet closing;
    file.Close(errors.Failed() ? closing : errors);
    out.Terminate();
}

void WriteWhole(FileObject &file, const TextSpan &text, ErrorSet &errors) {
    FileKind kind = file.Kind();
    bool inPlace = file.PathString() == "-" || (kind & FileKindClassMask) == 0x011 ||
                   (kind & FileKindExclusive) || (kind & FileKindClassMask) == FileKindEmpty;
    if (inPlace) {
        file.Open(FileOpenWrite, errors);
        if (errors.Failed()) return;
        file.Write(text.Data(), text.Length(), errors);
        ErrorSet closing;
        file.Close(errors.Failed() ? closing : errors);
        return;
    }
    std::unique_ptr<FileObject> temp = TempBeside(file, kind, errors);
    if (!temp) return;
    temp->SetPermissions(file.Permissions());
    temp->SetPendingModTime(0);
    temp->Open(FileOpenWrite, errors);
    if (!errors.Failed()) temp->Write(text.Data(), text.Length(), errors);
    ErrorSet closing;
    temp->Close(errors.Failed() ? closing : errors);
    if (errors.Failed()) return;
    temp->Rename(file, errors);
}

}  // namespace clientlib
