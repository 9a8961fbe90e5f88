// The line layer of settings files (VZCONFIG and VZENVIRO files): splitting bytes into
// lines block by block, and splitting a line into name and value. Settings files are
// written by people and may be anything: huge, binary, without a final line feed, with NUL
// bytes or very long lines. Nothing here reads outside the bytes it is given, and memory
// stays bounded by the longest usable line.
#pragma once

#include <cstddef>
#include <functional>

#include "clientlib/support/text_buffer.h"
#include "clientlib/support/text_span.h"

namespace clientlib {

class SettingsLineSplitter {
public:
    // A line longer than this is not a setting anybody wrote by hand; it is skipped whole.
    static constexpr size_t kMaxLine = 64 * 1024;

    using LineSink = std::function<void(const TextSpan &line)>;

    // Feeds the next block; every line completed by it goes to sink, without its line end.
    // A line ends at LF; a CR right before the LF is dropped with it.
    void Feed(const char *data, size_t size, const LineSink &sink);
    // The end of the data: a last line without a line feed goes to sink.
    void Finish(const LineSink &sink);

private:
    void Emit(const LineSink &sink);

    TextBuffer line_;
    bool overlong_ = false;
};

// Removes trailing spaces (0x20 only; leading blanks and tabs stay) from line, then splits
// it at the first '=' into name and value (spans into line). False when there is no '='.
// Blanks around the '=' belong to the name and the value.
bool SplitSettingLine(TextBuffer &line, TextSpan *name, TextSpan *value);

}  // namespace clientlib
