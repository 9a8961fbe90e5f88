// The system event log: where the error journal reports when it is told to, and where it
// reports its own failures to write a log file. On POSIX this is syslog: the source name
// becomes the ident, and the three event types map to LOG_ERR, LOG_WARNING and LOG_INFO
// (facility LOG_USER). The Windows side registers the source, reports one string with
// ReportEventA (category 0, event id 0) and deregisters it.
//
// Reporting never fails from the caller's point of view: the system's own failures are
// ignored, as there is nowhere left to report them.
#pragma once

namespace clientlib::platform {

enum class EventType { Error = 1, Warning = 2, Information = 4 };

class EventLog {
public:
    virtual ~EventLog() = default;
    virtual void Report(const char* source, EventType type, const char* text) = 0;
};

// The system's event log. Safe to use from several threads.
EventLog& SystemEventLog();

// The syslog priority an event type is written with.
int SyslogPriority(EventType type);

}  // namespace clientlib::platform
