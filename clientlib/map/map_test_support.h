// Test helpers for the map folder: the process-wide comparison mode and configurables put
// back after each test, and trace capture.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "clientlib/support/case_mode.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/trace_output.h"

namespace map_test {

// Snapshots the case mode and the configurables table; restores both when the test ends.
class GlobalsScope {
public:
    GlobalsScope() : mode_(clientlib::GetCaseMode()) {
        std::memcpy(saved_, clientlib::Configurables, sizeof saved_);
    }
    ~GlobalsScope() {
        clientlib::SetCaseMode(mode_);
        std::memcpy(clientlib::Configurables, saved_, sizeof saved_);
    }
    void SetMapLevel(int level) {
        clientlib::Configurables[clientlib::DebugMap].value = level;
        clientlib::Configurables[clientlib::DebugMap].isSet = 1;
    }

private:
    clientlib::CaseMode mode_;
    clientlib::ConfigEntry saved_[clientlib::ConfigurableCount + 1];
};

// Collects the calling thread's trace lines.
class TraceCapture : public clientlib::TraceSink {
public:
    TraceCapture() { previous_ = clientlib::SetThreadTraceSink(this); }
    ~TraceCapture() override { clientlib::SetThreadTraceSink(previous_); }
    clientlib::TextBuffer &Buffer() override { return buffer_; }
    void ReceiveLine(const clientlib::TextSpan &line) override { all += line.ToString(); }
    bool Holds(const std::string &text) const { return all.find(text) != std::string::npos; }

    std::string all;

private:
    clientlib::TextBuffer buffer_;
    clientlib::TraceSink *previous_ = nullptr;
};

}  // namespace map_test
