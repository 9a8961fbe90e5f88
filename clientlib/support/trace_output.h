// TraceOutput: the printf-like writer that every trace line of the client library goes
// through. Callers test the level of their debug category first (ConfigValue); a line at
// level n is written only when the category's level is n or more.
//
// By default the text goes to standard output. A thread may install a TraceSink: the text
// is then formatted onto the end of the sink's buffer, and each time the buffer ends with a
// line feed the sink receives the whole line and the buffer is emptied.
#pragma once

#include "clientlib/support/text_buffer.h"

namespace clientlib {

class TraceSink {
public:
    virtual ~TraceSink() = default;
    // The buffer that collects the current line; it lives as long as the sink.
    virtual TextBuffer &Buffer() = 0;
    // One complete line, ending with its line feed. Valid only during the call.
    virtual void ReceiveLine(const TextSpan &line) = 0;
};

void TraceOutput(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Installs (or, with null, removes) the calling thread's sink; returns the previous one.
// The sink must outlive its installation.
TraceSink *SetThreadTraceSink(TraceSink *sink);

}  // namespace clientlib
