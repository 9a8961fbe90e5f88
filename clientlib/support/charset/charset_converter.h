// CharsetConverter: converts text between UTF-8 and one other character set, in pieces
// (Convert) or as whole texts. One family of subclasses per kind of encoding; NewConverter
// (converter_factory.h) picks the family for a pair of CharsetIds.
//
// The Convert contract, shared by every family:
//  - characters are converted one at a time while input remains and the output has room
//    for the whole next character;
//  - an input that ends inside a character sets CvtPartial and leaves the source cursor at
//    that character's first byte;
//  - an invalid or unmappable character sets CvtUntranslatable and leaves the source
//    cursor at that character's first byte;
//  - no room for the next character stops before it (source cursor at its first byte),
//    normally with CvtPartial;
//  - every converted character adds one to the column; a converted line feed (U+000A)
//    adds one to the line and sets the column back to 0 (Utf8Variant counts only the part
//    it checks, CopyConverter counts nothing);
//  - the at-start flag (set by ResetState) is cleared after the first character: at the
//    start of a text a byte order mark is dropped from the input, written to the output
//    when the family writes one.
// A converter is used by one caller at a time and keeps its state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "clientlib/support/charset/char_stepper.h"
#include "clientlib/support/charset/charset_id.h"

namespace clientlib {

enum CvtError : int32_t {
    CvtOk = 0,
    CvtUntranslatable = 1,  // the input holds a character that is invalid or has no mapping
    CvtPartial = 2,         // the input ends inside a character, or the output ran out of room
};

class CharsetConverter {
public:
    CharsetConverter(CharsetId from, CharsetId to) : from_(from), to_(to) {}
    virtual ~CharsetConverter() = default;
    CharsetConverter(const CharsetConverter &) = delete;
    CharsetConverter &operator=(const CharsetConverter &) = delete;

    // A new converter of the same family and settings (byte order, BOM flag, table,
    // direction); counters and state start afresh.
    virtual std::unique_ptr<CharsetConverter> Clone() const = 0;
    // A new converter for the opposite direction with the same settings.
    virtual std::unique_ptr<CharsetConverter> Reverse() const = 0;

    // Converts as much of [src, srcEnd) into [dst, dstEnd) as the contract above allows,
    // advancing both cursors. Sets LastError() (it does not clear an earlier error when
    // nothing goes wrong: call ClearError first).
    virtual void Convert(const char *&src, const char *srcEnd, char *&dst, char *dstEnd) = 0;

    // Start of a new text: sets the at-start flag (UTF-16 and UTF-32 also restore the
    // configured byte order). Line and column are the caller's (SetPosition).
    virtual void ResetState() { atStart_ = true; }

    // One line of trace output describing a table entry: "%04x -> %04x" and
    // "%04x -> %04x -> %04x" ("unknown" when `back` is negative) for the Unicode families.
    virtual void DumpMapping(uint32_t code, uint32_t mapped) const;
    virtual void DumpRoundTrip(uint32_t code, uint32_t mapped, int64_t back) const;

    // A stepper over text of the source character set.
    virtual std::unique_ptr<CharStepper> NewStepper(const char *position, const char *end = nullptr) const {
        return std::make_unique<CharStepper>(from_, position, end);
    }

    // The number of bytes (1 .. end - at) that the decoder takes as the one character it
    // stopped on with CvtUntranslatable at `at`: a bad lead byte, a lead with its trail
    // bytes, a 16- or 32-bit unit. ConvertWithQuestionMarks steps over exactly this.
    // The default uses the stepper of the source set.
    virtual size_t UntranslatableLength(const char *at, const char *end) const;

    // Writes the replacement "?" encoded in the target set at dst (two or four bytes in
    // the current byte order for UTF-16 and UTF-32, one byte elsewhere). Returns the bytes
    // written, 0 when there is no room.
    virtual size_t WriteQuestionMark(char *dst, char *dstEnd);

    int32_t LastError() const { return error_; }
    void ClearError() { error_ = CvtOk; }

    int32_t Line() const { return line_; }
    int32_t Column() const { return column_; }
    void SetPosition(int32_t line, int32_t column) {
        line_ = line;
        column_ = column;
    }

    CharsetId From() const { return from_; }
    CharsetId To() const { return to_; }

    // Whole-text operations. Each starts with ClearError and converts `length` bytes from
    // the start, enlarging the output and starting over while the output is too small.
    // The result ends with two NUL bytes that *outLength (when given) does not count.
    // Sizes are computed in 64 bits; a result longer than INT32_MAX bytes is refused.
    //
    // ConvertToNew: a new buffer owned by the caller, or nullptr on CvtUntranslatable, on
    // input that ends inside a character, or on a result that is too long.
    std::unique_ptr<char[]> ConvertToNew(const char *bytes, size_t length, int32_t *outLength);
    // ConvertShared: the same failures; the result lives in this converter's own buffer,
    // valid until the next whole-text call on this converter.
    const char *ConvertShared(const char *bytes, size_t length, int32_t *outLength);
    // ConvertWithQuestionMarks: as ConvertShared, but each untranslatable character becomes
    // a question mark (WriteQuestionMark) and conversion goes on after it.
    const char *ConvertWithQuestionMarks(const char *bytes, size_t length, int32_t *outLength);

protected:
    // Column and line bookkeeping for one converted character.
    void CountChar(uint32_t value) {
        if (value == '\n') {
            ++line_;
            column_ = 0;
        } else {
            ++column_;
        }
    }

    CharsetId from_;
    CharsetId to_;
    int32_t error_ = CvtOk;
    int32_t line_ = 1;
    int32_t column_ = 0;
    bool atStart_ = true;
    // Current byte order of the UTF-16 and UTF-32 families (1 little-endian, 0 big-endian);
    // unused elsewhere. Kept here so the whole-text retries can restore it.
    int32_t order_ = 1;

private:
    // What a whole-text attempt must restore before it starts over in a larger buffer,
    // so that a retry writes the same BOM and counts the same lines as the first try.
    struct Snapshot {
        bool atStart;
        int32_t line;
        int32_t column;
        int32_t order;
    };
    Snapshot Save() const { return {atStart_, line_, column_, order_}; }
    void Restore(const Snapshot &s) {
        atStart_ = s.atStart;
        line_ = s.line;
        column_ = s.column;
        order_ = s.order;
    }
    // Shared driver of ConvertShared and ConvertWithQuestionMarks.
    const char *ConvertIntoOwn(const char *bytes, size_t length, int32_t *outLength, bool questionMarks);

    std::unique_ptr<char[]> result_;
    uint64_t resultSize_ = 0;
};

}  // namespace clientlib
