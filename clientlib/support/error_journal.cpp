/*
 * Sends plain text and formatted ErrorSets to one destination: the event log, a log file opened in
 * append mode for each write, or standard output or error. Process hands out a single static
 * instance. When the event log, file system and stream writer fields are set, they replace the
 * platform defaults, which lets them be injected. If writing the log file fails, both the text and
 * the reason go to the event log. Report formats the errors, can prefix them with a header, and
 * can call a hook.
 */
#include "clientlib/support/error_journal.h"

#include <string>

#include "clientlib/support/error_set.h"
#include "clientlib/support/system_errors.h"
#include "clientlib/support/text_buffer.h"

namespace clientlib {

// A function-local static is built on the first call and then shared by every caller.
ErrorJournal& ErrorJournal::Process() {
    static ErrorJournal journal;
    return journal;
}

platform::EventLog& ErrorJournal::Events() const {
    return eventLog_ ? *eventLog_ : platform::SystemEventLog();
}

// The event-log destination comes first, then a non-empty logFile_, then the stream. The stream is
// standard output only for ToStandardOutput and standard error otherwise.
void ErrorJournal::Write(const TextSpan& text) {
    if (destination_ == ToEventLog) {
        Events().Report(Name(), platform::EventType::Information, text.ToString().c_str());
        return;
    }
    if (!logFile_.empty()) {
        WriteLogFile(text);
        return;
    }
    StreamWriter write = streamWriter_ ? streamWriter_ : platform::WriteStdStreamLocked;
    write(destination_ == ToStandardOutput ? platform::StdStream::Output : platform::StdStream::Error,
          text.Data(), text.Length());
}

void ErrorJournal::WriteLogFile(const TextSpan& text) {
    platform::FileSystem& fs = fileSystem_ ? *fileSystem_ : platform::SystemFileSystem();
    ErrorSet failure;
    {
        // The mutex is taken only when lock_ is set. It is held around open, write and close, and
        // released before the fallback reports.
        std::unique_lock<std::mutex> hold;
        if (lock_) hold = std::unique_lock<std::mutex>(*lock_);
        platform::SysError error;
        int fd = -1;
        if (!fs.Open(logFile_, platform::OpenWrite | platform::OpenCreate | platform::OpenAppend,
                     0666, &fd, &error)) {
            RaiseSystemError(failure, "open for write", logFile_.c_str(), error);
        } else {
            if (!fs.Write(fd, text.Data(), text.Length(), &error)) {
                RaiseSystemError(failure, "write", logFile_.c_str(), error);
            }
            platform::SysError closeError;
            // A close error is recorded only when nothing failed earlier, so the first failure is
            // the one reported.
            if (!fs.Close(fd, &closeError) && !failure.Failed()) {
                RaiseSystemError(failure, "close", logFile_.c_str(), closeError);
            }
        }
    }
    if (!failure.Failed()) return;
    // Nothing is lost: the text itself goes to the event log, then why it could not be
    // written to the file.
    Events().Report(Name(), platform::EventType::Information, text.ToString().c_str());
    TextBuffer why;
    failure.Format(why, ErrorSet::FormatFinalNewline);
    // A fatal or worse failure is logged as an Error, and anything milder as a Warning.
    Events().Report(Name(),
                    failure.Severity() >= SeverityFatal ? platform::EventType::Error
                                                        : platform::EventType::Warning,
                    why.Data());
}

void ErrorJournal::Report(const ErrorSet& errors, int flags) {
    // An empty set writes nothing and skips the hook.
    if (errors.IsEmpty()) return;
    TextBuffer text;
    int formatFlags = ErrorSet::FormatFinalNewline;
    if (flags & ReportPrefixed) formatFlags |= ErrorSet::FormatIndent;
    errors.Format(text, formatFlags);
    // The event-log path returns early, so it never adds the prefix or calls the hook.
    if (destination_ == ToEventLog) {
        Events().Report(Name(),
                        errors.Severity() >= SeverityFatal ? platform::EventType::Error
                                                           : platform::EventType::Warning,
                        text.Data());
        return;
    }
    // With ReportPrefixed the errors are indented under a header line, for example "name
    // severity:" followed by a newline.
    if (flags & ReportPrefixed) {
        TextBuffer prefixed;
        prefixed.Append(Name());
        prefixed.Append(" ");
        prefixed.Append(ErrorSet::SeverityName(errors.Severity()));
        prefixed.Append(":\n");
        prefixed.Append(text);
        Write(prefixed);
    } else {
        Write(text);
    }
    // The hook runs only when both the flag is given and a hook is installed.
    if ((flags & ReportCallHook) && hook_) hook_(hookContext_, errors);
}

}  // namespace clientlib
