// Bases of the Japanese, Chinese and Korean converters: the conversion loops they share,
// with the part that is each set's own (how a code is read or written) handed in as a
// function object, and the trace lines most of them print. Internal to the CJK converter
// files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "clientlib/support/charset/charset_converter.h"
#include "clientlib/support/charset/cjk_codec_util.h"

namespace clientlib {

// A CJK set to UTF-8.
class CjkDecoder : public CharsetConverter {
public:
    using CharsetConverter::CharsetConverter;

    // "%04x -> U+%04x", for sets whose codes are one byte or lead * 256 + trail.
    void DumpMapping(uint32_t code, uint32_t mapped) const override;
    void DumpRoundTrip(uint32_t code, uint32_t mapped, int64_t back) const override;

protected:
    // Bytes below kAsciiEnd are copied as they are. At any other byte,
    // read(s, end, &value, &length) returns CvtOk with the character that starts there
    // and the bytes it takes, or the error that stops the loop before it.
    template <unsigned kAsciiEnd, class Read>
    void DecodeLoop(const char *&src, const char *srcEnd, char *&dst, char *dstEnd, Read read) {
        cjk::Position pos(line_, column_);
        const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
        const unsigned char *end = reinterpret_cast<const unsigned char *>(srcEnd);
        char *d = dst;
        while (s < end) {
            unsigned c = *s;
            if (c < kAsciiEnd) {
                if (d >= dstEnd) {
                    error_ = CvtPartial;
                    break;
                }
                *d++ = static_cast<char>(c);
                pos.Count(c);
                ++s;
                continue;
            }
            uint32_t v;
            size_t n;
            int32_t stop = read(s, end, &v, &n);
            if (stop != CvtOk) {
                error_ = stop;
                break;
            }
            if (!cjk::PutUtf8(v, d, dstEnd)) {
                error_ = CvtPartial;
                break;
            }
            pos.Count(v);
            s += n;
        }
        if (reinterpret_cast<const char *>(s) != src) atStart_ = false;
        pos.Store(line_, column_);
        src = reinterpret_cast<const char *>(s);
        dst = d;
    }
};

// UTF-8 to a CJK set.
class CjkEncoder : public CharsetConverter {
public:
    using CharsetConverter::CharsetConverter;

    // "U+%04x -> %04x", for sets whose codes are one byte or lead * 256 + trail.
    void DumpMapping(uint32_t code, uint32_t mapped) const override;
    void DumpRoundTrip(uint32_t code, uint32_t mapped, int64_t back) const override;
    // A whole well-formed sequence (a character without a code), else the ill-formed part.
    size_t UntranslatableLength(const char *at, const char *end) const override;

protected:
    // Bytes below kAsciiEnd are copied as they are; a BOM at the start of a text is
    // dropped. Any other character of the Basic Multilingual Plane goes to
    // write(value, d, dend), which writes its code at d and advances d, or returns the
    // error that stops the loop before it (CvtUntranslatable: no code, CvtPartial: no
    // room); ill-formed UTF-8 and characters beyond U+FFFF are untranslatable.
    template <unsigned kAsciiEnd, class Write>
    void EncodeLoop(const char *&src, const char *srcEnd, char *&dst, char *dstEnd, Write write) {
        cjk::Position pos(line_, column_);
        bool atStart = atStart_;
        const char *s = src;
        unsigned char *d = reinterpret_cast<unsigned char *>(dst);
        unsigned char *dend = reinterpret_cast<unsigned char *>(dstEnd);
        while (s < srcEnd) {
            unsigned c = static_cast<unsigned char>(*s);
            if (c < kAsciiEnd) {
                if (d >= dend) {
                    error_ = CvtPartial;
                    break;
                }
                *d++ = static_cast<unsigned char>(c);
                pos.Count(c);
                ++s;
                atStart = false;
                continue;
            }
            uint32_t v;
            size_t n;
            cjk::ReadStatus status = cjk::ReadBmp(s, srcEnd, &v, &n);
            if (status != cjk::ReadStatus::Char) {
                error_ = status == cjk::ReadStatus::Truncated ? CvtPartial : CvtUntranslatable;
                break;
            }
            if (v == 0xFEFF && atStart) {
                s += n;
                atStart = false;
                continue;
            }
            int32_t stop = write(v, d, dend);
            if (stop != CvtOk) {
                error_ = stop;
                break;
            }
            pos.Count(v);
            s += n;
            atStart = false;
        }
        pos.Store(line_, column_);
        atStart_ = atStart;
        src = s;
        dst = reinterpret_cast<char *>(d);
    }

    // Writes a code of one byte (up to 0xFF) or two (lead * 256 + trail) when it fits.
    static int32_t PutCode(uint32_t code, unsigned char *&d, unsigned char *dend) {
        if (code > 0xFF) {
            if (dend - d < 2) return CvtPartial;
            d[0] = static_cast<unsigned char>(code >> 8);
            d[1] = static_cast<unsigned char>(code);
            d += 2;
        } else {
            if (d >= dend) return CvtPartial;
            *d++ = static_cast<unsigned char>(code);
        }
        return CvtOk;
    }
};

}  // namespace clientlib
