#include "clientlib/support/charset/charset_converter.h"

#include <cstring>
#include <new>

#include "clientlib/support/charset/utf8_codec.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {

namespace {

constexpr uint64_t kMaxResult = 0x7FFFFFFF;
// More output room than any one character needs with a byte order mark before it (4 + 4).
constexpr ptrdiff_t kSpareRoom = 10;
// The output buffer never grows beyond this: every family writes at most four bytes per
// input byte, and a result this large is refused anyway.
constexpr uint64_t kMaxBuffer = 4 * kMaxResult + 16;

char *Allocate(uint64_t size) {
    if (size > kMaxBuffer + 2) return nullptr;
    return new (std::nothrow) char[static_cast<size_t>(size)];
}

}  // namespace

void CharsetConverter::DumpMapping(uint32_t code, uint32_t mapped) const {
    TraceOutput("%04x -> %04x\n", code, mapped);
}

void CharsetConverter::DumpRoundTrip(uint32_t code, uint32_t mapped, int64_t back) const {
    if (back < 0)
        TraceOutput("%04x -> %04x -> unknown\n", code, mapped);
    else
        TraceOutput("%04x -> %04x -> %04x\n", code, mapped, static_cast<uint32_t>(back));
}

size_t CharsetConverter::UntranslatableLength(const char *at, const char *end) const {
    if (at >= end) return 0;
    if (from_ == CharsetUtf8) {
        uint32_t v;
        size_t n;
        DecodeUtf8(reinterpret_cast<const unsigned char *>(at), reinterpret_cast<const unsigned char *>(end), &v, &n);
        return n;
    }
    CharStepper s(from_, at, end);
    size_t n = static_cast<size_t>(s.NextLength());
    return n ? n : 1;
}

size_t CharsetConverter::WriteQuestionMark(char *dst, char *dstEnd) {
    if (dst >= dstEnd) return 0;
    *dst = '?';
    return 1;
}

std::unique_ptr<char[]> CharsetConverter::ConvertToNew(const char *bytes, size_t length, int32_t *outLength) {
    ClearError();
    const Snapshot start = Save();
    const char *end = bytes + length;
    uint64_t size = (static_cast<uint64_t>(length) + 1) & ~uint64_t{1};
    for (;;) {
        std::unique_ptr<char[]> buf(Allocate(size + 2));
        if (!buf) return nullptr;
        const char *src = bytes;
        char *dst = buf.get();
        Restore(start);
        Convert(src, end, dst, buf.get() + size);
        if (src == end) {
            uint64_t n = static_cast<uint64_t>(dst - buf.get());
            if (n > kMaxResult) return nullptr;
            dst[0] = dst[1] = '\0';
            if (outLength) *outLength = static_cast<int32_t>(n);
            return buf;
        }
        if (error_ == CvtUntranslatable) return nullptr;
        // A stop with room to spare is not for want of room: the input ends inside a
        // character. (Comparing stop positions between attempts is not enough: a byte
        // order mark can take the extra room and leave the stop where it was.)
        if (buf.get() + size - dst > kSpareRoom) return nullptr;
        ClearError();
        size *= 2;
        if (size == 0) size = 2;
    }
}

const char *CharsetConverter::ConvertShared(const char *bytes, size_t length, int32_t *outLength) {
    return ConvertIntoOwn(bytes, length, outLength, false);
}

const char *CharsetConverter::ConvertWithQuestionMarks(const char *bytes, size_t length, int32_t *outLength) {
    return ConvertIntoOwn(bytes, length, outLength, true);
}

const char *CharsetConverter::ConvertIntoOwn(const char *bytes, size_t length, int32_t *outLength,
                                             bool questionMarks) {
    const uint64_t len = length;
    if (resultSize_ < len + 2) {
        result_.reset(Allocate(2 * len + 2));
        resultSize_ = result_ ? 2 * len + 2 : 0;
        if (!result_) return nullptr;
    }
    ClearError();
    const Snapshot start = Save();
    const char *end = bytes + length;
    for (;;) {
        char *limit = result_.get() + (resultSize_ - 2);
        const char *src = bytes;
        char *dst = result_.get();
        Restore(start);
        for (;;) {
            Convert(src, end, dst, limit);
            if (src == end || !questionMarks || error_ != CvtUntranslatable) break;
            size_t q = WriteQuestionMark(dst, limit);
            if (q == 0) break;  // output full: enlarge below
            dst += q;
            CountChar('?');
            size_t skip = UntranslatableLength(src, end);
            src += skip ? skip : 1;
            ClearError();
        }
        if (src == end) {
            uint64_t n = static_cast<uint64_t>(dst - result_.get());
            if (n > kMaxResult) return nullptr;
            dst[0] = dst[1] = '\0';
            if (outLength) *outLength = static_cast<int32_t>(n);
            return result_.get();
        }
        if (error_ == CvtUntranslatable && !questionMarks) return nullptr;
        if (limit - dst > kSpareRoom) return nullptr;  // see ConvertToNew
        ClearError();
        uint64_t bigger = resultSize_ * 2;
        char *grown = Allocate(bigger);
        if (!grown) return nullptr;
        result_.reset(grown);
        resultSize_ = bigger;
    }
}

}  // namespace clientlib
