/*
 * Reads and writes a file through one descriptor from fs_. The descriptor is opened with the flags
 * FlagsFor picks for the mode, or is standard input or output when the path is "-". The Raw
 * methods do the descriptor I/O and keep position_ in step. They raise EBADF before Open has
 * succeeded. Write feeds the digest only after its raw write. Closing after a write mode applies
 * the modification time and permissions; a standard stream is only flushed, never closed.
 */
#include "clientlib/files/plain_file.h"

#include <cerrno>
#include <cstdio>

#include "clientlib/support/error_set.h"

namespace clientlib {

using platform::SysError;

namespace {

// Gives the operation text for raised errors; any mode other than read, write or read/write is
// reported as "open for untranslate".
const char *OpenOperation(int mode) {
    switch (mode) {
    case FileOpenRead: return "open for read";
    case FileOpenWrite: return "open for write";
    case FileOpenReadWrite: return "open for read/write";
    default: return "open for untranslate";
    }
}

}  // namespace

PlainFile::PlainFile(FileKind kind) : FileObject(kind) {}

// Closes only a descriptor this object opened; a destructor cannot raise, so errors are dropped.
PlainFile::~PlainFile() {
    if (fd_ >= 0 && !stdStream_) {
        SysError ignored;
        fs_->Close(fd_, &ignored);
    }
}

// Read adds OpenRegularOnly when regularOnly_ is set. Read/write creates but never truncates.
// Every other mode creates and truncates.
uint32_t PlainFile::FlagsFor(int mode) const {
    switch (mode) {
    case FileOpenRead: return platform::OpenRead | (regularOnly_ ? platform::OpenRegularOnly : 0u);
    case FileOpenReadWrite: return platform::OpenReadWrite | platform::OpenCreate;
    default: {
        uint32_t flags = platform::OpenWrite | platform::OpenCreate | platform::OpenTruncate;
        // An exclusive create never goes through a link, even where the system would.
        if (kind_ & FileKindExclusive) flags |= platform::OpenExclusive | platform::OpenNoFollow;
        return flags;
    }
    }
}

bool PlainFile::OpenStandardStream(ErrorSet &errors) {
    // Flushes stdio's buffered output before the slot is used, so that output comes first.
    if (mode_ != FileOpenRead) std::fflush(stdout);
    int slot = mode_ == FileOpenRead ? 0 : 1;
    platform::FileStatus st;
    SysError err;
    // A failing status means the standard slot is closed.
    if (!fs_->DescriptorStatus(slot, &st, nullptr)) {
        // A closed standard descriptor: give it the null device so the slot is not taken
        // by the next file this process opens.
        int null = -1;
        uint32_t flags = slot == 0 ? platform::OpenRead : platform::OpenWrite;
        if (!fs_->Open(platform::NullDevicePath(), flags, 0, &null, &err) ||
            (null != slot && !fs_->ReplaceDescriptor(null, slot, &err))) {
            if (null >= 0 && null != slot) fs_->Close(null, nullptr);
            RaiseSys(errors, OpenOperation(mode_), err);
            return false;
        }
        if (null != slot) fs_->Close(null, nullptr);
    }
    fd_ = slot;
    stdStream_ = true;
    return true;
}

// A descriptor that landed on 0, 1 or 2 (because a standard one was closed) would receive
// what the program writes to that stream. Move it higher and park the slot on the null
// device.
void PlainFile::MoveAboveStandardSlots() {
    if (fd_ > 2) return;
    int copy = -1;
    // If no copy can be made, the descriptor simply stays in its low slot.
    if (!fs_->Duplicate(fd_, 3, &copy, nullptr)) return;
    int low = fd_;
    fd_ = copy;
    int null = -1;
    if (fs_->Open(platform::NullDevicePath(), platform::OpenReadWrite, 0, &null, nullptr)) {
        // If the null device cannot be placed onto the low slot, that slot is closed instead. The
        // null device's own descriptor goes unless it already sits there.
        if (null != low && !fs_->ReplaceDescriptor(null, low, nullptr)) fs_->Close(low, nullptr);
        if (null != low) fs_->Close(null, nullptr);
    } else {
        fs_->Close(low, nullptr);
    }
}

void PlainFile::Open(int mode, ErrorSet &errors) {
    if (open_) {
        ErrorSet ignored;
        // Reopening closes first; errors from the old close are dropped.
        Close(ignored);
    }
    mode_ = mode;
    stdStream_ = false;
    position_ = 0;
    const std::string path = path_.ToString();
    if (path == "-") {
        if (!OpenStandardStream(errors)) return;
        open_ = true;
        return;
    }
    SysError err;
    uint32_t flags = FlagsFor(mode);
    int fd = -1;
    if (mode != FileOpenRead && tempFd_ >= 0) {
        // The empty private file MakeTempNear created for us.
        fd = TakeTempDescriptor();
        // OpenAppend comes only from an overriding FlagsFor, such as AppendLockedFile's.
        if ((flags & platform::OpenAppend) &&
            !fs_->Seek(fd, 0, platform::SeekFrom::End, nullptr, &err)) {
            fs_->Close(fd, nullptr);
            RaiseSys(errors, OpenOperation(mode), err);
            return;
        }
    } else {
        // Reads always open by name; any reserved temporary descriptor is dropped first.
        DropTempDescriptor();
        if (!fs_->Open(path, flags, 0600, &fd, &err)) {
            RaiseSys(errors, OpenOperation(mode), err);
            // The file that made an exclusive create fail is somebody else's: never delete it.
            if (flags & platform::OpenExclusive) ClearDeleteOnClose();
            return;
        }
    }
    fd_ = fd;
    MoveAboveStandardSlots();
    open_ = true;
    // Writes one zero byte at presetSize_ - 1 to extend the file, then seeks back. For 4096, the
    // byte goes at 4095 and the length becomes 4096. position_ stays 0 because fs_ is called
    // directly.
    if (presetSize_ > 0 && mode != FileOpenRead) {
        const char zero = 0;
        if (!fs_->Seek(fd_, presetSize_ - 1, platform::SeekFrom::Start, nullptr, &err) ||
            !fs_->Write(fd_, &zero, 1, &err) ||
            !fs_->Seek(fd_, 0, platform::SeekFrom::Start, nullptr, &err))
            RaiseSys(errors, "Seek", err);
    }
}

void PlainFile::RawWrite(const char *bytes, size_t count, ErrorSet &errors) {
    SysError err;
    if (!open_) err.code = EBADF;
    if (err || !fs_->Write(fd_, bytes, count, &err)) {
        RaiseSys(errors, "write", err);
        return;
    }
    // position_ advances only when the write succeeds.
    position_ += static_cast<int64_t>(count);
}

size_t PlainFile::RawRead(char *buffer, size_t room, ErrorSet &errors) {
    SysError err;
    size_t got = 0;
    if (!open_) err.code = EBADF;
    if (err || !fs_->Read(fd_, buffer, room, &got, &err)) {
        RaiseSys(errors, "read", err);
        return 0;
    }
    // got may be less than room, and is 0 at end of file.
    position_ += static_cast<int64_t>(got);
    return got;
}

void PlainFile::RawSeek(int64_t offset, ErrorSet &errors) {
    SysError err;
    if (!open_) err.code = EBADF;
    if (err || !fs_->Seek(fd_, offset, platform::SeekFrom::Start, nullptr, &err)) {
        RaiseSys(errors, "Seek", err);
        return;
    }
    position_ = offset;
}

void PlainFile::Write(const char *bytes, size_t count, ErrorSet &errors) {
    RawWrite(bytes, count, errors);
    if (!errors.Failed()) FeedDigest(bytes, count);
}

size_t PlainFile::Read(char *buffer, size_t room, ErrorSet &errors) {
    return RawRead(buffer, room, errors);
}

void PlainFile::Seek(int64_t offset, ErrorSet &errors) { RawSeek(offset, errors); }

void PlainFile::Sync(ErrorSet &errors) {
    if (fd_ < 0) return;
    SysError err;
    if (!fs_->Sync(fd_, &err)) RaiseSys(errors, "fsync", err);
}

void PlainFile::RawClose(ErrorSet &errors) {
    if (!open_) return;
    open_ = false;
    // The standard slot stays open; only fd_ is forgotten.
    if (stdStream_) {
        if (mode_ != FileOpenRead) std::fflush(stdout);
        fd_ = -1;
        stdStream_ = false;
        return;
    }
    // A sync failure is raised, but the close still happens.
    if (kind_ & FileKindSync) Sync(errors);
    SysError err;
    if (!fs_->Close(fd_, &err)) RaiseSys(errors, "close", err);
    fd_ = -1;
    // Time and permissions are applied only after a write mode, once the descriptor is closed.
    if (mode_ != FileOpenRead) {
        ApplyModTime(errors);
        Chmod(permission_, errors);
    }
}

void PlainFile::Close(ErrorSet &errors) { RawClose(errors); }

}  // namespace clientlib
