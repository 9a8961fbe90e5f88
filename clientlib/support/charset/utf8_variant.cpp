/*
 * Copies bytes unchanged between UTF-8 and a variant, handling only the byte order mark at the
 * start of a text. For direction -1 with kCheck, Utf8Validator can also cut the copy short and
 * count its lines. Each Convert copies at most as many bytes as both the input and the output
 * allow.
 */
#include "clientlib/support/charset/utf8_variant.h"

#include <cstring>

#include "clientlib/support/charset/utf8_reading.h"

namespace clientlib {

Utf8Variant::Utf8Variant(CharsetId variant, int direction, int flags)
    : CharsetConverter(direction > 0 ? CharsetUtf8 : variant, direction > 0 ? variant : CharsetUtf8),
      variant_(variant),
      direction_(direction > 0 ? 1 : -1),
      flags_(flags) {}

std::unique_ptr<CharsetConverter> Utf8Variant::Clone() const {
    return std::make_unique<Utf8Variant>(variant_, direction_, flags_);
}

std::unique_ptr<CharsetConverter> Utf8Variant::Reverse() const {
    return std::make_unique<Utf8Variant>(variant_, -direction_, flags_);
}

void Utf8Variant::Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) {
    // Empty input leaves atStart_ set, so the BOM is looked at on the first call that brings
    // bytes; a partial BOM prefix consumes nothing and reports CvtPartial.
    if (atStart_ && src < srcEnd) {
        const char *start = src;
        if (utf8_reading::SkipBom(src, srcEnd) == utf8_reading::BomCheck::Partial) {
            error_ = CvtPartial;
            return;
        }
        if (direction_ > 0 && (flags_ & kBom)) {
            if (dstEnd - dst < 3) {
                // Undoes the BOM skip so that the next call, with more room, sees the start of the
                // text again.
                src = start;
                error_ = CvtPartial;
                return;
            }
            std::memcpy(dst, "\xEF\xBB\xBF", 3);
            dst += 3;
        }
        atStart_ = false;
    }
    size_t avail = static_cast<size_t>(srcEnd - src);
    size_t room = static_cast<size_t>(dstEnd - dst);
    size_t n = avail < room ? avail : room;
    if (direction_ < 0 && (flags_ & kCheck)) {
        const char *stop;
        int64_t lineFeeds;
        Utf8Validator::Result r = validator_.Check(src, src + n, &stop, &lineFeeds);
        line_ += static_cast<int32_t>(lineFeeds);
        // Only the validated prefix is copied: for 61 ED A0 80 the stop is at offset 1, so one
        // byte is copied and CvtUntranslatable is set.
        n = static_cast<size_t>(stop - src);
        if (r == Utf8Validator::IllFormed) error_ = CvtUntranslatable;
        if (r == Utf8Validator::Incomplete) error_ = CvtPartial;
    }
    if (n) std::memcpy(dst, src, n);
    src += n;
    dst += n;
    // Without an earlier error, input left over can only mean that the room ran out.
    if (error_ == CvtOk && src < srcEnd) error_ = CvtPartial;  // the output is full
}

}  // namespace clientlib
