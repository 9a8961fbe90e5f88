// BreakCallback: lets whoever owns a connection abandon a long wait. Transports that wait
// for the network ask IsAlive between waits and wait at most PollInterval milliseconds at a
// time.
#pragma once

namespace clientlib {

class BreakCallback {
public:
    virtual ~BreakCallback() = default;
    // False: the caller no longer wants to wait.
    virtual bool IsAlive() = 0;
    // How often to ask, in milliseconds; a value below 1 means defaultMs (500 where the
    // caller has no default of its own).
    virtual int PollInterval(int defaultMs) { return defaultMs; }
};

// The interval to wait between questions: the callback's answer, or 500 ms when it gives
// less than 1.
inline int BreakPollInterval(BreakCallback *callback) {
    int ms = callback ? callback->PollInterval(500) : 500;
    return ms < 1 ? 500 : ms;
}

}  // namespace clientlib
