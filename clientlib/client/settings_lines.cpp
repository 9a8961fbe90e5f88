/*
 * Splits settings text into lines across arbitrary block boundaries, keeping at most kMaxLine
 * bytes of the current line, and splits a finished line at its first '='. Feed carries a partial
 * line from one call to the next; Finish has to be called at the end to emit a last line that has
 * no line feed.
 */
#include "clientlib/client/settings_lines.h"

#include <cstring>

#include "clientlib/support/text_ops.h"

namespace clientlib {

void SettingsLineSplitter::Emit(const LineSink &sink) {
    if (!overlong_) {
        uint32_t n = line_.Length();
        // Only one CR right before the LF is dropped; a CR anywhere else stays in the line.
        if (n > 0 && line_.Data()[n - 1] == '\r') line_.SetLength(n - 1);
        line_.Terminate();
        sink(line_);
    }
    // An overlong line is swallowed whole: nothing goes to sink, and the next line starts clean.
    line_.Clear();
    overlong_ = false;
}

void SettingsLineSplitter::Feed(const char *data, size_t size, const LineSink &sink) {
    while (size > 0) {
        const char *lf = static_cast<const char *>(memchr(data, '\n', size));
        size_t take = lf ? static_cast<size_t>(lf - data) : size;
        if (!overlong_) {
            // Example: with 65,530 bytes held, a block that adds 10 more before its LF exceeds
            // 65,536, so the line is dropped and its later pieces are ignored until its LF.
            if (line_.Length() + take > kMaxLine) {
                overlong_ = true;
                line_.Clear();
            } else {
                line_.Extend(data, take);
            }
        }
        if (!lf) return;
        Emit(sink);
        data += take + 1;
        size -= take + 1;
    }
}

void SettingsLineSplitter::Finish(const LineSink &sink) {
    // An overlong last line sends nothing but still resets the state through Emit.
    if (line_.Length() > 0 || overlong_) Emit(sink);
}

bool SplitSettingLine(TextBuffer &line, TextSpan *name, TextSpan *value) {
    TextOps::TruncateBlanks(line);
    const char *begin = line.Data();
    const char *eq = static_cast<const char *>(memchr(begin, '=', line.Length()));
    if (!eq) return false;
    *name = TextSpan(begin, static_cast<size_t>(eq - begin));
    *value = TextSpan(eq + 1, static_cast<size_t>(begin + line.Length() - eq - 1));
    return true;
}

}  // namespace clientlib
