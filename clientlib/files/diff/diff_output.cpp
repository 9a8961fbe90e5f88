/*
 * Buffers diff text and hands it either to a caller's C stream or to a descriptor opened through
 * the platform file system. Write and Printf append to pending_, which is flushed once it reaches
 * 64 KiB. Close flushes, closes an owned descriptor and reports a failure once. failed_ sticks, so
 * after any failure later bytes are dropped.
 */
#include "clientlib/files/diff/diff_output.h"

#include <cstdarg>

#include "clientlib/support/error_set.h"
#include "clientlib/support/system_errors.h"

namespace clientlib {

namespace {
constexpr size_t kFlushAt = 64 * 1024;
}  // namespace

// There is no ErrorSet here, so a failure while flushing or closing goes unreported; only Close
// reports.
DiffOutput::~DiffOutput() {
    if (fd_ >= 0) {
        Flush();
        fs_->Close(fd_, nullptr);
    }
}

void DiffOutput::UseStream(std::FILE *stream) {
    stream_ = stream;
    failed_ = false;
}

void DiffOutput::OpenFile(const std::string &path, platform::FileSystem &fs, ErrorSet &errors) {
    platform::SysError error;
    int fd = -1;
    if (!fs.Open(path, platform::OpenWrite | platform::OpenCreate | platform::OpenTruncate, 0666, &fd,
                 &error)) {
        RaiseSystemError(errors, "write", path.c_str(), error);
        return;
    }
    fs_ = &fs;
    fd_ = fd;
    stream_ = nullptr;
    failed_ = false;
}

void DiffOutput::Write(const char *bytes, size_t count) {
    if (failed_ || count == 0 || !HasTarget()) return;
    pending_.append(bytes, count);
    if (pending_.size() >= kFlushAt) Flush();
}

void DiffOutput::Printf(const char *format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the length it needed without the terminator, so 256 or more means small
    // was cut short; the arguments are restarted and formatted again into n + 1 bytes.
    if (static_cast<size_t>(n) < sizeof small) {
        Write(small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(&big[0], big.size(), format, args);
    va_end(args);
    Write(big.data(), static_cast<size_t>(n));
}

void DiffOutput::Flush() {
    // Bytes are discarded after a failure as well, so the buffer stays bounded.
    if (pending_.empty() || failed_) {
        pending_.clear();
        return;
    }
    if (fd_ >= 0) {
        if (!fs_->Write(fd_, pending_.data(), pending_.size(), &error_)) failed_ = true;
    } else if (stream_) {
        if (std::fwrite(pending_.data(), 1, pending_.size(), stream_) != pending_.size()) {
            failed_ = true;
            error_ = platform::LastSysError();
        }
    }
    pending_.clear();
}

void DiffOutput::Close(ErrorSet &errors) {
    Flush();
    if (fd_ >= 0) {
        platform::SysError error;
        if (!fs_->Close(fd_, &error) && !failed_) {
            failed_ = true;
            error_ = error;
        }
        fd_ = -1;
    } else if (stream_) {
        if ((std::fflush(stream_) != 0 || std::ferror(stream_)) && !failed_) {
            failed_ = true;
            error_ = platform::LastSysError();
        }
        stream_ = nullptr;
    }
    // The error raised is the first one seen; failed_ is then cleared so the object can take a new
    // target.
    if (failed_ && !errors.Failed()) RaiseSystemError(errors, "write", "diff", error_);
    failed_ = false;
}

}  // namespace clientlib
