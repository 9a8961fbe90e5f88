#include "clientlib/files/line_ends.h"

#include <algorithm>
#include <cstring>

namespace clientlib {

LineEndStyle LineEndStyleOfKind(unsigned kind) {
    switch (kind & 0xF000) {
    case 0x1000: return LineEndStyle::Lf;
    case 0x2000: return LineEndStyle::Cr;
    case 0x4000: return LineEndStyle::Any;
    default: return LineEndStyle::CrLf;
    }
}

namespace {

// Copies bytes up to (not including) the first `stop` byte or until either side runs out.
// Returns the count copied. Output may overlap input when it does not lie after it (the
// reader translates in place).
size_t CopyUntil(const char *in, size_t inLen, char *out, size_t outRoom, char stop) {
    size_t n = std::min(inLen, outRoom);
    const void *hit = std::memchr(in, stop, n);
    if (hit) n = static_cast<size_t>(static_cast<const char *>(hit) - in);
    if (out != in) std::memmove(out, in, n);
    return n;
}

}  // namespace

size_t LineEndReader::Translate(const char *in, size_t inLen, size_t *consumed, char *out,
                                size_t outRoom) {
    size_t i = 0, o = 0;
    switch (style_) {
    case LineEndStyle::Lf: {
        size_t n = std::min(inLen, outRoom);
        if (out != in) std::memmove(out, in, n);
        i = o = n;
        break;
    }
    case LineEndStyle::Cr:
        while (i < inLen && o < outRoom) {
            size_t n = CopyUntil(in + i, inLen - i, out + o, outRoom - o, '\r');
            i += n;
            o += n;
            if (i < inLen && o < outRoom) {
                out[o++] = '\n';
                ++i;
            }
        }
        break;
    case LineEndStyle::CrLf:
        while (o < outRoom) {
            if (pendingCr_) {
                if (i == inLen) break;
                pendingCr_ = false;
                if (in[i] == '\n') {
                    out[o++] = '\n';
                    ++i;
                } else {
                    out[o++] = '\r';  // a lone CR stays; the next byte is looked at anew
                }
                continue;
            }
            if (i == inLen) break;
            size_t n = CopyUntil(in + i, inLen - i, out + o, outRoom - o, '\r');
            i += n;
            o += n;
            if (i < inLen && o < outRoom) {
                pendingCr_ = true;
                ++i;
            }
        }
        break;
    case LineEndStyle::Any:
        while (i < inLen && o < outRoom) {
            if (skipLf_) {
                skipLf_ = false;
                if (in[i] == '\n') {
                    ++i;
                    continue;
                }
            }
            size_t n = CopyUntil(in + i, inLen - i, out + o, outRoom - o, '\r');
            i += n;
            o += n;
            if (i < inLen && o < outRoom) {
                out[o++] = '\n';
                ++i;
                skipLf_ = true;
            }
        }
        break;
    }
    *consumed = i;
    return o;
}

size_t LineEndReader::Finish(char *out, size_t outRoom) {
    skipLf_ = false;
    if (!pendingCr_ || outRoom == 0) return 0;
    pendingCr_ = false;
    out[0] = '\r';
    return 1;
}

size_t LineEndWriter::Translate(const char *in, size_t inLen, size_t *consumed, char *out,
                                size_t outRoom) {
    size_t i = 0, o = 0;
    switch (style_) {
    case LineEndStyle::Lf:
    case LineEndStyle::Any: {
        size_t n = std::min(inLen, outRoom);
        std::memcpy(out, in, n);
        i = o = n;
        break;
    }
    case LineEndStyle::Cr:
        while (i < inLen && o < outRoom) {
            size_t n = CopyUntil(in + i, inLen - i, out + o, outRoom - o, '\n');
            i += n;
            o += n;
            if (i < inLen && o < outRoom) {
                out[o++] = '\r';
                ++i;
            }
        }
        break;
    case LineEndStyle::CrLf:
        while (i < inLen && o < outRoom) {
            size_t n = CopyUntil(in + i, inLen - i, out + o, outRoom - o, '\n');
            i += n;
            o += n;
            if (i < inLen) {
                if (outRoom - o < 2) break;
                out[o++] = '\r';
                out[o++] = '\n';
                ++i;
            }
        }
        break;
    }
    *consumed = i;
    return o;
}

}  // namespace clientlib
