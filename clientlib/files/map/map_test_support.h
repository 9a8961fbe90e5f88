// Test helpers for the map folder: the process-wide comparison mode and configurables put
// back after each test, and trace capture.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "clientlib/support/case_mode.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/trace_output.h"
#include "testing/trace_capture.h"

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

using TraceCapture = testing_support::TraceCapture;

}  // namespace map_test
