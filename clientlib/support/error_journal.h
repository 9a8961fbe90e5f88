// ErrorJournal: where formatted error sets are written — standard output or standard error
// (under a one-byte lock so processes sharing a log file as their output do not interleave
// lines), a log file, or the system event log. Failures of the journal itself go to the
// event log; they are never returned to the caller.
//
// The library has one process-wide journal (Process()): name "Error", standard error, no
// log file, hook or lock. The trust command renames it "trust".
//
// The log file is named by a path and written through the platform file system (opened
// for appending, written, closed for every text); a lock, when set, is held around that.
// Setters are not synchronised: configure a journal before sharing it between threads.
#pragma once

#include <mutex>
#include <string>

#include "clientlib/platform/console_output.h"
#include "clientlib/platform/event_log.h"
#include "clientlib/platform/file_system.h"
#include "clientlib/support/text_span.h"

namespace clientlib {

class ErrorSet;

class ErrorJournal {
public:
    enum Destination : int { ToStandardOutput = 1, ToStandardError = 2, ToEventLog = 3 };
    // Report flags.
    enum : int {
        ReportPrefixed = 1,  // "<name> <severity>:" on a line of its own, messages indented
        ReportCallHook = 2,  // call the hook after writing
    };
    using Hook = void (*)(void* context, const ErrorSet& errors);
    // The console writer, replaceable so tests can capture what would reach a stream.
    using StreamWriter = platform::SysError (*)(platform::StdStream, const char*, size_t);

    ErrorJournal() = default;
    ErrorJournal(const ErrorJournal&) = delete;
    ErrorJournal& operator=(const ErrorJournal&) = delete;

    // The process-wide journal.
    static ErrorJournal& Process();

    // Shown before prefixed reports and used as the event source; "Error" when unset.
    void SetName(const char* name) { name_ = name ? name : ""; }
    const char* Name() const { return name_.empty() ? "Error" : name_.c_str(); }
    void SetDestination(Destination destination) { destination_ = destination; }
    Destination GetDestination() const { return destination_; }
    // An empty path writes to the destination stream again.
    void SetLogFile(const std::string& path) { logFile_ = path; }
    const std::string& LogFile() const { return logFile_; }
    void SetHook(Hook hook, void* context) {
        hook_ = hook;
        hookContext_ = context;
    }
    // Held while the log file is written; none by default.
    void SetLock(std::mutex* lock) { lock_ = lock; }

    // Seams for tests (and for a program that wants its own event log).
    void SetEventLog(platform::EventLog* log) { eventLog_ = log; }
    void SetFileSystem(platform::FileSystem* fs) { fileSystem_ = fs; }
    void SetStreamWriter(StreamWriter writer) { streamWriter_ = writer; }

    // Writes text as it stands (see the header comment for where it goes).
    void Write(const TextSpan& text);
    // Formats errors (with a final line feed) and writes it; nothing for an empty set.
    void Report(const ErrorSet& errors, int flags = 0);

private:
    platform::EventLog& Events() const;
    void WriteLogFile(const TextSpan& text);

    std::string name_;
    Destination destination_ = ToStandardError;
    std::string logFile_;
    Hook hook_ = nullptr;
    void* hookContext_ = nullptr;
    std::mutex* lock_ = nullptr;
    platform::EventLog* eventLog_ = nullptr;
    platform::FileSystem* fileSystem_ = nullptr;
    StreamWriter streamWriter_ = nullptr;
};

}  // namespace clientlib
