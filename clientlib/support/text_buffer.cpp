/*
 * Implements TextBuffer's storage: either a malloc'd block sized by Grow, or the single shared
 * kSharedEmptyText byte. Alloc and CopyIn check the 64-bit new length before changing anything, so
 * a refused size leaves the text as it was. CopyIn and Set track sources inside the buffer by
 * offset, because Grow frees the old block.
 */
#include "clientlib/support/text_buffer.h"

#include <cstdlib>
#include <new>
#include <stdexcept>

namespace clientlib {

// The destructor and move assignment test HoldsSharedEmpty before freeing, so this byte is never
// freed.
const char kSharedEmptyText[1] = {0};

uint32_t TextSpan::CheckedLength(size_t n) {
    if (n > kMaxLength) throw std::length_error("text longer than 4 GiB");
    return static_cast<uint32_t>(n);
}

TextBuffer::TextBuffer(TextBuffer &&other) noexcept : TextSpan(), capacity_(0) {
    data_ = other.data_;
    length_ = other.length_;
    capacity_ = other.capacity_;
    // Leaving the source on the shared byte keeps its destructor from freeing storage now owned
    // here.
    other.data_ = const_cast<char *>(kSharedEmptyText);
    other.length_ = 0;
    other.capacity_ = 0;
}

TextBuffer &TextBuffer::operator=(const TextBuffer &other) {
    Set(other);
    return *this;
}

TextBuffer &TextBuffer::operator=(TextBuffer &&other) noexcept {
    if (this != &other) {
        if (!HoldsSharedEmpty()) std::free(data_);
        data_ = other.data_;
        length_ = other.length_;
        capacity_ = other.capacity_;
        other.data_ = const_cast<char *>(kSharedEmptyText);
        other.length_ = 0;
        other.capacity_ = 0;
    }
    return *this;
}

TextBuffer::~TextBuffer() {
    if (!HoldsSharedEmpty()) std::free(data_);
}

void TextBuffer::Grow(uint64_t newLength, uint32_t keep) {
    uint64_t capacity;
    if (HoldsSharedEmpty()) {
        // Below 4096, the +1 leaves room for a terminating NUL. The old storage is the shared
        // byte, so no bytes are kept.
        capacity = newLength < 4096 ? newLength + 1 : newLength;
        keep = 0;
    } else if (newLength >= 0x70000000u) {
        capacity = 0xFFFFFFFFu;
    } else {
        // Example: growing to 8 bytes gives (8 + 30) * 3 / 2 = 57.
        capacity = (newLength + 30) * 3 / 2;
    }
    if (capacity > kMaxLength) capacity = kMaxLength;
    char *storage = static_cast<char *>(std::malloc(static_cast<size_t>(capacity)));
    if (!storage) throw std::bad_alloc();
    if (!HoldsSharedEmpty()) {
        std::memcpy(storage, data_, keep);
        std::free(data_);
    }
    data_ = storage;
    capacity_ = static_cast<uint32_t>(capacity);
}

char *TextBuffer::Alloc(size_t n) {
    uint64_t newLength = uint64_t{length_} + n;
    // The sum is taken in 64 bits and cannot wrap. With length 3, Alloc(0xFFFFFFFF) is refused
    // here and the text is unchanged.
    if (n > kMaxLength || newLength > kMaxLength) throw std::bad_alloc();
    if (newLength > capacity_) Grow(newLength, length_);
    char *start = data_ + length_;
    length_ = static_cast<uint32_t>(newLength);
    return start;
}

char *TextBuffer::CopyIn(const char *bytes, size_t n, size_t extra) {
    if (Contains(bytes)) {
        // The source moves with the storage: keep its offset, not its address.
        size_t offset = static_cast<size_t>(bytes - data_);
        uint32_t oldLength = length_;
        // keep reaches the end of the source even past the current length, so Grow copies those
        // bytes as well.
        uint64_t keep = offset + n > oldLength ? offset + n : oldLength;
        if (keep > capacity_) keep = capacity_;
        uint64_t newLength = uint64_t{oldLength} + n + extra;
        if (n > kMaxLength || newLength > kMaxLength) throw std::bad_alloc();
        if (newLength > capacity_) Grow(newLength, static_cast<uint32_t>(keep));
        length_ = static_cast<uint32_t>(newLength);
        // memmove is used because source and destination share one block. Example: "abcd" appended
        // to itself grows capacity from 5 to 58, then bytes 0..3 are copied to 4..7 in the new
        // block.
        std::memmove(data_ + oldLength, data_ + offset, n);
        return data_ + oldLength;
    }
    if (n > kMaxLength) throw std::bad_alloc();
    char *start = Alloc(n + extra);
    if (n) std::memcpy(start, bytes, n);
    return start;
}

void TextBuffer::Extend(const char *bytes, size_t n) {
    if (n) CopyIn(bytes, n, 0);
}

void TextBuffer::Extend(char c) { *Alloc(1) = c; }

void TextBuffer::Append(const char *bytes, size_t n) {
    if (n == 0) {
        Terminate();
        return;
    }
    // The extra byte CopyIn reserved takes the NUL, and length_ then steps back over it, keeping
    // Length() < Capacity().
    CopyIn(bytes, n, 1)[n] = '\0';
    --length_;
}

void TextBuffer::Append(const char *text) {
    if (!text) {
        Terminate();
        return;
    }
    Append(text, std::strlen(text));
}

void TextBuffer::Terminate() {
    // The shared empty byte already reads as the empty C string.
    if (HoldsSharedEmpty() && length_ == 0) return;
    *Alloc(1) = '\0';
    // Alloc grows the storage if the text fills the capacity; the NUL is written but not counted.
    --length_;
}

void TextBuffer::Set(const TextSpan &text) {
    const char *source = text.Data();
    if (source == data_) {
        // The buffer's own text, or a leading part of it.
        if (text.Length() < length_) length_ = text.Length();
        Terminate();
        return;
    }
    if (Contains(source)) {
        size_t n = text.Length();
        // Clamp so the copy reads no further than the end of the storage.
        if (source + n > data_ + capacity_) n = static_cast<size_t>(data_ + capacity_ - source);
        std::memmove(data_, source, n);
        length_ = static_cast<uint32_t>(n);
        Terminate();
        return;
    }
    // For an outside source, an empty one reaches Terminate, so a buffer still on the shared byte
    // stays unallocated.
    length_ = 0;
    Append(text);
}

void TextBuffer::Fill(char c, uint32_t n) {
    if (n > length_) n = length_;
    if (n) std::memset(data_, c, n);
}

}  // namespace clientlib
