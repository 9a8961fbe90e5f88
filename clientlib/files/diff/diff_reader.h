// DiffReader: a buffered, seekable reader over one open FileObject, through which the diff
// engine reads every file twice: once to cut it into units, and again (in pieces, by
// offset) whenever units are compared byte for byte or written out.
//
// Failures after opening (a read or a seek) are kept in the reader's own ErrorSet and end
// the data there: the reader then behaves as if the file ended at that point. Whoever
// needs to know (the sequence loader does) asks Errors().
//
// Offsets are absolute file offsets; the cursor's offset is Offset(). The file object is
// borrowed from Open to Close and must outlive that span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "clientlib/support/error_set.h"

namespace clientlib {

class FileObject;

// Line-end modes for Read: how bytes are delivered.
enum DiffLineEndMode : int {
    CopyBytes = 0,    // unchanged
    CrToLf = 1,       // every CR becomes LF
    CrLfToLf = 2,     // CR LF becomes LF (when both lie inside the requested count)
    CrLfToLfToo = 3,  // same as 2
};

class DiffReader {
public:
    DiffReader();
    ~DiffReader();
    DiffReader(const DiffReader &) = delete;
    DiffReader &operator=(const DiffReader &) = delete;

    // Opens the file for reading (failures go to errors and leave the reader closed) and
    // takes its size; the buffer is filesys.bufsize bytes.
    void Open(FileObject &file, ErrorSet &errors);
    bool IsOpen() const { return file_ != nullptr; }
    // Closes the file; a failure is kept in Errors().
    void Close();

    int64_t Size() const { return size_; }
    // The absolute offset of the cursor.
    int64_t Offset() const { return position_ - static_cast<int64_t>(end_ - cursor_); }
    const ErrorSet &Errors() const { return errors_; }

    // Refills an empty buffer from the file; returns the bytes now available (0 at the end
    // of the data, or after a failure).
    size_t Fill();
    // Bytes between the cursor and the end of valid data, filling when there are none.
    size_t Available() { return cursor_ < end_ ? static_cast<size_t>(end_ - cursor_) : Fill(); }
    // The bytes at the cursor (Available() of them) and moving past n of them.
    const char *Cursor() const { return cursor_; }
    void Advance(size_t n) { cursor_ += n; }
    // The next byte (0-255), or -1 at the end of the data.
    int NextByte() { return Available() ? static_cast<unsigned char>(*cursor_++) : -1; }

    // Moves the cursor to an absolute offset; inside the buffered data nothing is read.
    void Seek(int64_t offset);
    // Consumes up to count bytes of the file, storing at most room bytes, translated by
    // mode (DiffLineEndMode). Returns the bytes stored; Offset() tells what was consumed.
    size_t Read(char *destination, size_t room, int64_t count, int mode);
    // memcmp of the next count bytes of this reader and other (both cursors move past what
    // was compared). Data that ends early compares below data that goes on.
    int Compare(DiffReader &other, int64_t count);

private:
    FileObject *file_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    size_t bufferSize_ = 0;
    char *cursor_ = nullptr;
    char *end_ = nullptr;
    int64_t size_ = 0;
    int64_t position_ = 0;  // the file offset just past the valid data
    ErrorSet errors_;
};

}  // namespace clientlib
