/*
 * Formats trace text either straight to standard output or, when the calling thread has installed
 * a TraceSink, onto the end of that sink's buffer. Whenever the buffer then ends in a line feed,
 * the sink's ReceiveLine gets the whole buffer and the buffer is cleared. The sink pointer is kept
 * per thread, so SetThreadTraceSink affects only its caller.
 */
#include "clientlib/support/trace_output.h"

#include <cstdarg>
#include <cstdio>
#include <new>

namespace clientlib {

namespace {
thread_local TraceSink *t_sink = nullptr;
}

TraceSink *SetThreadTraceSink(TraceSink *sink) {
    TraceSink *previous = t_sink;
    t_sink = sink;
    return previous;
}

void TraceOutput(const char *format, ...) {
    va_list args;
    va_start(args, format);
    TraceSink *sink = t_sink;
    if (!sink) {
        std::vfprintf(stdout, format, args);
        va_end(args);
        return;
    }
    TextBuffer &buffer = sink->Buffer();
    uint32_t start = buffer.Length();
    size_t room = 80;
    for (;;) {
        char *p = buffer.Alloc(room);
        // Each attempt consumes its own copy of the arguments.
        va_list attempt;
        va_copy(attempt, args);
        // n is the full formatted length even when it did not fit. A 100-byte line fails in 80
        // bytes, so room grows to 240 and the second attempt fits. SetLength(start) drops the
        // scratch space each time.
        int n = std::vsnprintf(p, room, format, attempt);
        va_end(attempt);
        buffer.SetLength(start);
        if (n < 0) break;  // an encoding error: nothing is written
        if (static_cast<size_t>(n) < room) {
            buffer.Alloc(static_cast<size_t>(n));  // vsnprintf already wrote the NUL after it
            break;
        }
        room *= 3;
        if (room > TextSpan::kMaxLength) {
            va_end(args);
            throw std::bad_alloc();
        }
    }
    va_end(args);
    if (buffer.Length() > 0 && buffer.Data()[buffer.Length() - 1] == '\n') {
        sink->ReceiveLine(buffer);
        buffer.Clear();
    }
}

}  // namespace clientlib
