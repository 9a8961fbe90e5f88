/*
 * Copies the smaller of the available input and the output room, and moves both pointers; what
 * does not fit waits for the next call.
 */
#include "clientlib/support/charset/copy_converter.h"

#include <cstring>

namespace clientlib {

void CopyConverter::Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) {
    size_t avail = static_cast<size_t>(srcEnd - src);
    size_t room = static_cast<size_t>(dstEnd - dst);
    size_t n = avail < room ? avail : room;
    if (n) std::memcpy(dst, src, n);
    src += n;
    dst += n;
}

}  // namespace clientlib
