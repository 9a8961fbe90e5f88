// TextSpan: a view of bytes that it does not own, with an explicit 32-bit length.
//
// Lifetime: a span never owns or frees anything. The bytes it points at must outlive it
// and stay unchanged while it is in use; a span taken from a TextBuffer is invalidated by
// any change to that buffer that may grow it.
//
// Termination: only a span made from a C string or from a TextBuffer after Set, Append or
// Terminate is followed by a NUL. Code that takes a TextSpan reads Length() bytes and
// never relies on the byte after them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace clientlib {

// The one static, zero byte that every empty span and every empty TextBuffer points at.
// It is never written.
extern const char kSharedEmptyText[1];

class TextSpan {
public:
    // The largest length a span or a buffer can hold. Sizes beyond it are refused, never
    // wrapped.
    static constexpr uint32_t kMaxLength = 0xFFFFFFFFu;

    TextSpan() : data_(const_cast<char *>(kSharedEmptyText)), length_(0) {}
    // A C string; its length is the position of its NUL. A null pointer gives the empty span.
    TextSpan(const char *text)  // NOLINT: implicit on purpose, C strings are spans
        : data_(text ? const_cast<char *>(text) : const_cast<char *>(kSharedEmptyText)),
          length_(text ? CheckedLength(std::strlen(text)) : 0) {}
    // n bytes at data (no NUL implied). n above kMaxLength throws std::length_error.
    TextSpan(const char *data, size_t n)
        : data_(data ? const_cast<char *>(data) : const_cast<char *>(kSharedEmptyText)),
          length_(data ? CheckedLength(n) : 0) {}

    const char *Data() const { return data_; }
    uint32_t Length() const { return length_; }
    bool IsEmpty() const { return length_ == 0; }
    char operator[](uint32_t i) const { return data_[i]; }

    // Exact byte comparison with another span or a C string.
    bool Equals(const TextSpan &other) const {
        return length_ == other.length_ && std::memcmp(data_, other.data_, length_) == 0;
    }
    std::string_view View() const { return std::string_view(data_, length_); }
    std::string ToString() const { return std::string(data_, length_); }

    // Refuses (std::length_error) a size that does not fit the 32-bit length.
    static uint32_t CheckedLength(size_t n);

protected:
    char *data_;
    uint32_t length_;
};

}  // namespace clientlib
