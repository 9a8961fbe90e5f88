// NumberedName: a key built from a name and a decimal index ("code" and 0 give "code0"),
// held in a fixed 64-byte array inside the object, so building one never allocates. The
// library names every indexed protocol variable this way. A name too long to fit with its
// digits and the NUL is cut to fit; the digits are always kept whole.
#pragma once

#include <cstdint>

#include "clientlib/support/text_span.h"

namespace clientlib {

class NumberedName : public TextSpan {
public:
    static constexpr uint32_t kSize = 64;

    NumberedName(const TextSpan &name, int64_t index);
    NumberedName(const NumberedName &other);
    NumberedName &operator=(const NumberedName &other);

    // NUL-terminated.
    const char *Text() const { return data_; }

private:
    char bytes_[kSize];
};

}  // namespace clientlib
