/*
 * Wraps an iconv descriptor as a reference converter for the tests. Convert resets the descriptor,
 * then converts the whole input and empties the buffer into the output whenever iconv reports
 * E2BIG. At the end it flushes any shift state. It accepts only a conversion that used all the
 * input and made no irreversible substitutions.
 */
#include "clientlib/support/charset/iconv_reference.h"

#include <cerrno>
#include <vector>

namespace charset_testing {

// iconv_open takes the target first and the source second.
IconvReference::IconvReference(const char *from, const char *to) : cd_(iconv_open(to, from)) {}

IconvReference::~IconvReference() {
    if (ok()) iconv_close(cd_);
}

bool IconvReference::Convert(const std::string &in, std::string *out) {
    out->clear();
    if (!ok()) return false;
    // A call with null input resets the shift state, so an earlier text cannot affect this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char *src = const_cast<char *>(in.data());
    size_t left = in.size();
    std::vector<char> buf(4 * in.size() + 64);
    for (;;) {
        char *dst = buf.data();
        size_t room = buf.size();
        size_t r = iconv(cd_, &src, &left, &dst, &room);
        out->append(buf.data(), static_cast<size_t>(dst - buf.data()));
        if (r != static_cast<size_t>(-1)) {
            // Success with input left over counts as failure.
            if (left != 0) return false;
            // Flush any shift state.
            dst = buf.data();
            room = buf.size();
            if (iconv(cd_, nullptr, nullptr, &dst, &room) == static_cast<size_t>(-1)) return false;
            out->append(buf.data(), static_cast<size_t>(dst - buf.data()));
            // glibc counts irreversible conversions in r (substitutions): refuse them.
            return r == 0;
        }
        // E2BIG only means the buffer is full: src and left have already moved, so the loop
        // empties the buffer and goes on. Any other error ends the conversion.
        if (errno != E2BIG) return false;
    }
}

}  // namespace charset_testing
