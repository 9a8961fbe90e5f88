// StreamConverter: converts a text that arrives in pieces of any size from one character
// set to another, with the converters of clientlib (two of them, through UTF-8, when
// neither side is "utf8"). An incomplete character at the end of a piece is carried into
// the next one, so memory stays proportional to the piece size. Positions (line and
// column of characters) are counted on the UTF-8 side, so every pair reports them alike.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "clientlib/support/charset/charset_converter.h"

namespace vzconv {

class StreamConverter {
public:
    enum Status {
        kOk,
        kUntranslatable,  // a character that is invalid or has no mapping; conversion stopped
        kTruncated,       // the input ended inside a character
    };

    // A converter for the pair, or nullptr when the library has no converter for a side.
    // "none" on either side means no translation: the bytes are copied. With
    // questionMarks each untranslatable character becomes "?" in the target set.
    static std::unique_ptr<StreamConverter> Create(clientlib::CharsetId from, clientlib::CharsetId to,
                                                   bool questionMarks);

    // Start of a new text (a new file): byte order marks are honoured again, positions
    // restart at line 1.
    void Begin();

    // Converts n more bytes of input (last: the text ends after them) and appends the
    // result to *out. After kUntranslatable or kTruncated, *out holds everything before
    // the offending character and Line()/Column() name it.
    Status Feed(const char *data, size_t n, bool last, std::string *out);

    int64_t Line() const { return line_; }
    int64_t Column() const { return column_ + 1; }

private:
    StreamConverter() = default;
    Status RunStage(size_t stage, std::string &in, std::string *out);
    void Count(const char *p, size_t n);

    std::vector<std::unique_ptr<clientlib::CharsetConverter>> stages_;
    bool questionMarks_ = false;
    // Which UTF-8 stream is counted: the output of stage 0 (decoding only) or the input
    // of the last stage.
    bool countOutput_ = false;
    std::string pending_;  // input not yet converted (an incomplete character)
    std::string middle_;   // UTF-8 between two stages
    int64_t line_ = 1;
    int64_t column_ = 0;
};

}  // namespace vzconv
