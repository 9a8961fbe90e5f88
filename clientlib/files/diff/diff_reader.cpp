/*
 * Keeps a window of one file in buffer_: it runs from position_ minus the buffered length up to
 * position_, and cursor_ walks through it. Available refills the window through Fill when the
 * cursor reaches end_; Seek either moves inside the window or empties it. A read or seek failure
 * lowers size_, so every later call sees the data end there.
 */
#include "clientlib/files/diff/diff_reader.h"

#include <algorithm>
#include <cstring>

#include "clientlib/files/file_object.h"

namespace clientlib {

DiffReader::DiffReader() = default;

DiffReader::~DiffReader() { Close(); }

void DiffReader::Open(FileObject &file, ErrorSet &errors) {
    Close();
    file.Open(FileOpenRead, errors);
    if (errors.Failed()) return;
    file_ = &file;
    errors_.Clear();
    size_ = file.Size();
    // A negative size is taken as an empty file, so Fill returns 0 at once.
    if (size_ < 0) size_ = 0;
    position_ = 0;
    bufferSize_ = std::max<size_t>(FileBufferSize(), 1);
    buffer_.reset(new char[bufferSize_]);
    cursor_ = end_ = buffer_.get();
}

void DiffReader::Close() {
    if (!file_) return;
    file_->Close(errors_);
    file_ = nullptr;
}

size_t DiffReader::Fill() {
    cursor_ = end_ = buffer_.get();
    if (!file_ || position_ >= size_) return 0;
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(bufferSize_), size_ - position_));
    const size_t got = file_->Read(buffer_.get(), want, errors_);
    if (errors_.Failed() || got == 0) {
        // A failure, or a file that became shorter than it was: the data ends here.
        size_ = position_;
        return 0;
    }
    end_ = buffer_.get() + got;
    position_ += static_cast<int64_t>(got);
    return got;
}

void DiffReader::Seek(int64_t offset) {
    if (!file_) return;
    // bufferStart is the file offset of buffer_[0]. For example, with 100 bytes buffered and
    // position_ 4196 it is 4096, and a seek to 4100 only sets cursor_ to buffer_ + 4.
    const int64_t bufferStart = position_ - static_cast<int64_t>(end_ - buffer_.get());
    if (offset >= bufferStart && offset <= position_) {
        cursor_ = buffer_.get() + (offset - bufferStart);
        return;
    }
    cursor_ = end_ = buffer_.get();
    // A target at or past the end only records the offset; Available then returns 0 there.
    if (offset >= size_) {
        // Nothing to read there; the file object need not move.
        position_ = offset;
        return;
    }
    file_->Seek(offset, errors_);
    if (errors_.Failed()) {
        size_ = position_ = std::min(offset, size_);
        return;
    }
    position_ = offset;
}

size_t DiffReader::Read(char *destination, size_t room, int64_t count, int mode) {
    size_t stored = 0;
    while (stored < room && count > 0) {
        size_t n = Available();
        if (n == 0) break;
        if (mode == CopyBytes) {
            n = std::min(n, room - stored);
            if (static_cast<uint64_t>(count) < n) n = static_cast<size_t>(count);
            std::memcpy(destination + stored, cursor_, n);
            cursor_ += n;
            stored += n;
            count -= static_cast<int64_t>(n);
            continue;
        }
        char c = *cursor_++;
        --count;
        // A CR LF pair becomes one LF only when the LF lies within count, and Available may refill
        // to find it. With count 1 on "\r\n", the CR is stored unchanged and the LF stays for the
        // next read.
        if (c == '\r') {
            if (mode == CrToLf) {
                c = '\n';
            } else if (count > 0 && Available() && *cursor_ == '\n') {
                ++cursor_;
                --count;
                c = '\n';
            }
        }
        destination[stored++] = c;
    }
    return stored;
}

int DiffReader::Compare(DiffReader &other, int64_t count) {
    while (count > 0) {
        const size_t mine = Available();
        const size_t theirs = other.Available();
        // A side that runs out first compares below the other. Both ending together counts as
        // equal even with count left.
        if (mine == 0 || theirs == 0) return mine == theirs ? 0 : (mine == 0 ? -1 : 1);
        const size_t n =
            static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(std::min(mine, theirs))));
        const int r = std::memcmp(cursor_, other.cursor_, n);
        if (r != 0) return r;
        cursor_ += n;
        other.cursor_ += n;
        count -= static_cast<int64_t>(n);
    }
    return 0;
}

}  // namespace clientlib
