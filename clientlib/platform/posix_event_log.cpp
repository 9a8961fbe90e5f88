// The event log as syslog(3): openlog with the source as ident, one syslog call, closelog.
// openlog keeps the ident pointer, so the three calls are made under one mutex and the
// log is closed before the source text may go away.
#include "clientlib/platform/event_log.h"

#include <syslog.h>

#include <mutex>

namespace clientlib::platform {

int SyslogPriority(EventType type) {
    switch (type) {
    case EventType::Error: return LOG_ERR;
    case EventType::Warning: return LOG_WARNING;
    case EventType::Information: return LOG_INFO;
    }
    return LOG_INFO;
}

namespace {

class SyslogEventLog : public EventLog {
public:
    void Report(const char* source, EventType type, const char* text) override {
        std::lock_guard<std::mutex> hold(mutex_);
        openlog(source && *source ? source : "oskin", LOG_PID, LOG_USER);
        syslog(SyslogPriority(type), "%s", text ? text : "");
        closelog();
    }

private:
    std::mutex mutex_;
};

}  // namespace

EventLog& SystemEventLog() {
    static SyslogEventLog log;
    return log;
}

}  // namespace clientlib::platform
