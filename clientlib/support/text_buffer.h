// TextBuffer: an owning, growable byte string; a TextSpan over its own storage.
//
// Invariants:
// - An empty buffer (default, or moved from) points at kSharedEmptyText with length 0 and
//   capacity 0: nothing is allocated until text is added, and HoldsSharedEmpty() tells.
// - After Set, Append and Terminate the byte at Data()[Length()] is NUL and lies inside
//   the storage (Length() < Capacity()). Alloc and Extend do not write that NUL: a caller
//   that extends and then hands the text on as a C string calls Terminate first.
// - SetLength may cut the text to any smaller length; the storage stays.
// - Two buffers never share storage: copying copies the bytes.
//
// Growth (run when a new length exceeds the capacity): the first allocation is exactly the
// new length plus one byte (or exactly the new length from 4096 up); later ones take
// (length + 30) * 3 / 2, or 0xFFFFFFFF from 0x70000000 up. A length beyond 0xFFFFFFFF is
// refused with std::bad_alloc, like any allocation that cannot be made.
//
// Sources that lie inside the buffer's own storage are safe for every operation here.
#pragma once

#include <cstdint>

#include "clientlib/support/text_span.h"

namespace clientlib {

class TextBuffer : public TextSpan {
public:
    TextBuffer() : capacity_(0) {}
    explicit TextBuffer(const TextSpan &text) : capacity_(0) { Set(text); }
    TextBuffer(const TextBuffer &other) : TextSpan(), capacity_(0) { Set(other); }
    TextBuffer(TextBuffer &&other) noexcept;
    TextBuffer &operator=(const TextBuffer &other);
    TextBuffer &operator=(TextBuffer &&other) noexcept;
    ~TextBuffer();

    using TextSpan::Data;
    char *Data() { return data_; }
    uint32_t Capacity() const { return capacity_; }
    bool HoldsSharedEmpty() const { return data_ == kSharedEmptyText; }

    // Length += n, growing the storage when needed; returns the address of the n new bytes
    // for the caller to fill.
    char *Alloc(size_t n);
    // Copies at the end without terminating.
    void Extend(const char *bytes, size_t n);
    void Extend(char c);
    // Copies at the end and terminates.
    void Append(const char *text);
    void Append(const char *bytes, size_t n);
    void Append(const TextSpan &text) { Append(text.Data(), text.Length()); }
    // Writes a NUL after the text without counting it.
    void Terminate();
    // Replaces the text. A source that is (part of) this buffer's own text is moved into
    // place; Set of the buffer's own text changes nothing.
    void Set(const TextSpan &text);
    void Set(const char *text) { Set(TextSpan(text)); }
    void Clear() { length_ = 0; }
    // Cuts the text; a length at or beyond the current one is ignored.
    void SetLength(uint32_t length) {
        if (length < length_) length_ = length;
    }
    // Overwrites the first min(n, Length()) bytes with c.
    void Fill(char c, uint32_t n);

private:
    // Makes room for newLength bytes, keeping the first `keep` bytes of the old storage.
    void Grow(uint64_t newLength, uint32_t keep);
    // Alloc(n + extra) with the first n new bytes copied from bytes, which may lie inside
    // this buffer's storage.
    char *CopyIn(const char *bytes, size_t n, size_t extra);
    bool Contains(const char *p) const {
        return !HoldsSharedEmpty() && p >= data_ && p < data_ + capacity_;
    }

    uint32_t capacity_;
};

}  // namespace clientlib
