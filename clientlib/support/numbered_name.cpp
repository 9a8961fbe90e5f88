/*
 * Builds the name-plus-digits key inside the object's own array, and keeps data_ pointing at that
 * array after construction, copy and assignment, so no copy refers to another object's bytes.
 */
#include "clientlib/support/numbered_name.h"

#include <cstring>

#include "clientlib/support/text_ops.h"

namespace clientlib {

NumberedName::NumberedName(const TextSpan &name, int64_t index) {
    char digits[TextOps::kIntegerTextSize];
    char *end = digits + sizeof digits;
    const char *first = TextOps::FormatInteger(index, end);
    uint32_t digitCount = static_cast<uint32_t>(end - 1 - first);
    uint32_t nameLength = name.Length();
    // Only the name is cut: with index 12 the digits take 2 bytes and the NUL 1, so at most 61
    // name bytes fit in the 64.
    if (nameLength > kSize - 1 - digitCount) nameLength = kSize - 1 - digitCount;
    std::memcpy(bytes_, name.Data(), nameLength);
    std::memcpy(bytes_ + nameLength, first, digitCount + 1);
    data_ = bytes_;
    length_ = nameLength + digitCount;
}

NumberedName::NumberedName(const NumberedName &other) : TextSpan() {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    data_ = bytes_;
    length_ = other.length_;
}

NumberedName &NumberedName::operator=(const NumberedName &other) {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    data_ = bytes_;
    length_ = other.length_;
    return *this;
}

}  // namespace clientlib
