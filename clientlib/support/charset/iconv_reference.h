// Test support: glibc iconv(3) in-process, as the reference the converters are compared
// with. Strict: no transliteration, no skipping.
#pragma once

#include <iconv.h>

#include <string>

namespace charset_testing {

class IconvReference {
public:
    IconvReference(const char *from, const char *to);
    ~IconvReference();
    IconvReference(const IconvReference &) = delete;
    IconvReference &operator=(const IconvReference &) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts the whole input from the initial state; false when iconv rejects any of it
    // (an invalid or unmappable sequence, or an incomplete one at the end).
    bool Convert(const std::string &in, std::string *out);

private:
    iconv_t cd_;
};

}  // namespace charset_testing
