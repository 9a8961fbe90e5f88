#include "clientlib/files/line_ends.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)

inline __m128i Load16(const char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void Store16(char *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

constexpr size_t kBlock = 64;
// What the block loop keeps in view past a block: the byte after a CR at the block's end,
// and a piece of the block copied as a whole 64 bytes.
constexpr size_t kSlack = 2 * kBlock;

// Copies a piece of at most 64 bytes as 64 bytes (no loop, no branch): the bytes past the
// piece are overwritten by the next piece.
inline void Copy64(char *out, const char *in) {
    __m128i a = Load16(in), b = Load16(in + 16), c = Load16(in + 32), d = Load16(in + 48);
    Store16(out, a);
    Store16(out + 16, b);
    Store16(out + 32, c);
    Store16(out + 48, d);
}

// The CrLf and Any reading in 64-byte blocks, for an output that does not overlap the
// input: a CR followed by LF is dropped; a lone CR stays or (loneCrToLf) becomes LF. Stops
// while kSlack bytes are left on both sides, so every CR it meets has its next byte in
// view and holds nothing back. Bytes of out past the returned count may be overwritten.
size_t DropCrOfCrLf(const char *in, size_t inLen, size_t *consumed, char *out, size_t outRoom,
                    bool loneCrToLf) {
    const __m128i cr = _mm_set1_epi8('\r');
    size_t i = 0, o = 0;
    while (inLen - i >= kSlack && outRoom - o >= kSlack) {
        __m128i a = Load16(in + i), b = Load16(in + i + 16), c = Load16(in + i + 32),
                d = Load16(in + i + 48);
        // The block goes out whole first: with no CR in it that is all, and otherwise its
        // text up to the first dropped CR is already in place.
        Store16(out + o, a);
        Store16(out + o + 16, b);
        Store16(out + o + 32, c);
        Store16(out + o + 48, d);
        __m128i ea = _mm_cmpeq_epi8(a, cr), eb = _mm_cmpeq_epi8(b, cr),
                ec = _mm_cmpeq_epi8(c, cr), ed = _mm_cmpeq_epi8(d, cr);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(ea, eb), _mm_or_si128(ec, ed))) == 0) {
            i += kBlock;
            o += kBlock;
            continue;
        }
        uint64_t crs = static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(ea))) |
                       static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(eb))) << 16 |
                       static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(ec))) << 32 |
                       static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(ed))) << 48;
        size_t src = i;         // start of the input not yet placed
        bool shifted = false;   // a CR dropped: the rest of the block must move down
        while (crs != 0) {
            size_t q = i + static_cast<size_t>(__builtin_ctzll(crs));
            crs &= crs - 1;
            bool pair = in[q + 1] == '\n';
            if (!pair && !loneCrToLf) continue;  // a lone CR stays where it is
            if (!shifted && !pair) {
                out[o + (q - src)] = '\n';
                continue;
            }
            if (shifted) Copy64(out + o, in + src);
            o += q - src;
            src = q + 1;
            if (!pair) out[o++] = '\n';
            shifted = true;
        }
        if (shifted) {
            Copy64(out + o, in + src);
            o += i + kBlock - src;
        } else {
            o += kBlock;
        }
        i += kBlock;
    }
    *consumed = i;
    return o;
}

// The Cr reading, 16 bytes at a time: one byte out for each byte in, so it works in place.
size_t CrToLf(const char *in, size_t n, char *out) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i flip = _mm_set1_epi8('\r' ^ '\n');
    size_t i = 0;
    for (; n - i >= 16; i += 16) {
        __m128i v = Load16(in + i);
        Store16(out + i, _mm_xor_si128(v, _mm_and_si128(_mm_cmpeq_epi8(v, cr), flip)));
    }
    return i;
}

#endif

// True when [out, out + outRoom) and [in, in + inLen) share no byte.
bool Apart(const char *in, size_t inLen, const char *out, size_t outRoom) {
    auto a = reinterpret_cast<uintptr_t>(in), b = reinterpret_cast<uintptr_t>(out);
    return a + inLen <= b || b + outRoom <= a;
}

}  // namespace

size_t LineEndReader::Translate(const char *in, size_t inLen, size_t *consumed, char *out,
                                size_t outRoom) {
    size_t i = 0, o = 0;
    // The block loop copies ahead of what it keeps, so it needs an output of its own; in
    // place, the CrLf and Any styles take the memchr and memmove path.
    bool fast = Apart(in, inLen, out, outRoom);
    (void)fast;
    switch (style_) {
    case LineEndStyle::Lf: {
        size_t n = std::min(inLen, outRoom);
        if (out != in) std::memmove(out, in, n);
        i = o = n;
        break;
    }
    case LineEndStyle::Cr:
#if defined(__SSE2__)
        i = o = CrToLf(in, std::min(inLen, outRoom), out);
#endif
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
#if defined(__SSE2__)
            if (fast) {
                size_t taken = 0;
                o += DropCrOfCrLf(in + i, inLen - i, &taken, out + o, outRoom - o, false);
                i += taken;
                fast = false;  // the block loop has done what it can; the rest is short
                if (i == inLen || o == outRoom) break;
            }
#endif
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
#if defined(__SSE2__)
            if (fast) {
                size_t taken = 0;
                o += DropCrOfCrLf(in + i, inLen - i, &taken, out + o, outRoom - o, true);
                i += taken;
                fast = false;
                if (i == inLen || o == outRoom) break;
            }
#endif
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
