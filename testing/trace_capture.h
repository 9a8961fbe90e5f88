// Collects the calling thread's trace lines while it lives, for tests of what a component
// traces.
#pragma once

#include <string>
#include <vector>

#include "clientlib/support/text_buffer.h"
#include "clientlib/support/trace_output.h"

namespace testing_support {

class TraceCapture : public clientlib::TraceSink {
public:
    TraceCapture() { previous_ = clientlib::SetThreadTraceSink(this); }
    ~TraceCapture() override { clientlib::SetThreadTraceSink(previous_); }
    clientlib::TextBuffer &Buffer() override { return buffer_; }
    void ReceiveLine(const clientlib::TextSpan &line) override { lines.push_back(line.ToString()); }
    bool Has(const std::string &line) const {
        for (const std::string &l : lines)
            if (l == line) return true;
        return false;
    }
    std::string All() const {
        std::string all;
        for (const std::string &l : lines) all += l;
        return all;
    }
    void Clear() { lines.clear(); }
    // Whether the text occurs anywhere in the lines written (it may span lines), and how often.
    bool Holds(const std::string &text) const { return All().find(text) != std::string::npos; }
    size_t CountOf(const std::string &text) const {
        const std::string all = All();
        size_t count = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
        return count;
    }
    std::vector<std::string> lines;

private:
    clientlib::TextBuffer buffer_;
    clientlib::TraceSink *previous_ = nullptr;
};

}  // namespace testing_support
