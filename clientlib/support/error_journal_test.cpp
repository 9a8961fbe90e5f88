/*
 * Tests ErrorJournal by replacing its event log with a recorder and its stream writer with a
 * capturing function, so each test sees exactly what would reach a stream, the event log or a log
 * file. Before each test the fixture raises two messages into one set, and reports print them
 * newest first. The tests cover plain and prefixed stream output, when the hook runs, event types
 * by severity, log-file appending under a lock, and log-file failures reported to the event log
 * together with the text.
 */
#include "clientlib/support/error_journal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/error_set.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

struct Event {
    std::string source;
    platform::EventType type;
    std::string text;
};

// Keeps every report in arrival order so tests can check the count, type, source and text of each
// event.
class RecordingEventLog : public platform::EventLog {
public:
    void Report(const char* source, platform::EventType type, const char* text) override {
        events.push_back({source, type, text});
    }
    std::vector<Event> events;
};

// These are globals because a StreamWriter is a bare function pointer with no context argument.
// g_captured accumulates across writes, so tests clear it before each check, while g_stream holds
// only the last stream written.
std::string g_captured;
platform::StdStream g_stream;
platform::SysError Capture(platform::StdStream stream, const char* data, size_t n) {
    g_stream = stream;
    g_captured.append(data, n);
    return {};
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ErrorJournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_captured.clear();
        journal.SetEventLog(&events);
        journal.SetStreamWriter(Capture);
        // AddArg fills the first placeholder of the message just raised, and the second Raise
        // leaves the set holding two messages.
        errors.Raise(MsgRpc::TcpConnectFailed).AddArg("srv:1666");
        errors.Raise(MsgClient::ConnectFailed);
    }
    ErrorJournal journal;
    RecordingEventLog events;
    ErrorSet errors;
};

TEST_F(ErrorJournalTest, ReportsToTheStreamsPlainOrPrefixed) {
    struct Case {
        const char* name;
        const char* journalName;
        ErrorJournal::Destination destination;
        int flags;
        platform::StdStream stream;
        const char* text;
    } cases[] = {
        {"plain to standard error", nullptr, ErrorJournal::ToStandardError, 0, platform::StdStream::Error,
         "Connect to server failed; check $VZPORT.\nTCP connect to srv:1666 failed.\n"},
        {"prefixed with the default name", nullptr, ErrorJournal::ToStandardError, ErrorJournal::ReportPrefixed,
         platform::StdStream::Error,
         "Error error:\n\tConnect to server failed; check $VZPORT.\n\tTCP connect to srv:1666 failed.\n"},
        {"prefixed to standard output as trust", "trust", ErrorJournal::ToStandardOutput,
         ErrorJournal::ReportPrefixed, platform::StdStream::Output,
         "trust error:\n\tConnect to server failed; check $VZPORT.\n\tTCP connect to srv:1666 failed.\n"},
    };
    // One journal is reused across the cases. SetName(nullptr) stores an empty name, which makes
    // Name() fall back to "Error".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_captured.clear();
        journal.SetName(c.journalName);
        journal.SetDestination(c.destination);
        journal.Report(errors, c.flags);
        EXPECT_EQ(g_captured, c.text);
        EXPECT_EQ(g_stream, c.stream);
    }
    // Stream destinations must leave the event log untouched.
    EXPECT_TRUE(events.events.empty());
    g_captured.clear();
    journal.Report(ErrorSet(), ErrorJournal::ReportPrefixed);
    EXPECT_EQ(g_captured, "") << "an empty set writes nothing";
}

void CountingHook(void* context, const ErrorSet& errors) {
    *static_cast<int*>(context) += errors.Count();
}

TEST_F(ErrorJournalTest, HookOnlyWhenAskedAndNotForTheEventLog) {
    int calls = 0;
    journal.SetHook(CountingHook, &calls);
    // The hook is set but not called, because ReportCallHook is absent.
    journal.Report(errors);
    EXPECT_EQ(calls, 0);
    journal.Report(errors, ErrorJournal::ReportCallHook);
    // CountingHook adds Count(), so one call for the two-message set gives 2.
    EXPECT_EQ(calls, 2);
    journal.SetDestination(ErrorJournal::ToEventLog);
    // With the event log as destination the hook is expected not to run, even though the flag is
    // given.
    journal.Report(errors, ErrorJournal::ReportCallHook);
    EXPECT_EQ(calls, 2);
}

TEST_F(ErrorJournalTest, EventLogTypesFollowSeverity) {
    journal.SetDestination(ErrorJournal::ToEventLog);
    journal.SetName("trust");
    ErrorSet fatal;
    fatal.Raise(MsgClient::FatalClientError);
    ErrorSet info;
    info.Raise(MsgTrust::TrustOnlySsl);
    journal.Report(errors);
    journal.Report(fatal);
    journal.Report(info);
    journal.Write(TextSpan("plain text\n"));
    // Each of the three Report calls and the one Write is expected to produce exactly one event.
    // The fatal set maps to Error, the other sets to Warning, and plain Write text to Information.
    ASSERT_EQ(events.events.size(), 4u);
    EXPECT_EQ(events.events[0].type, platform::EventType::Warning);
    EXPECT_EQ(events.events[0].source, "trust");
    EXPECT_EQ(events.events[1].type, platform::EventType::Error);
    EXPECT_EQ(events.events[1].text, "Fatal client error; disconnecting!\n");
    EXPECT_EQ(events.events[2].type, platform::EventType::Warning);
    EXPECT_EQ(events.events[3].type, platform::EventType::Information);
    EXPECT_EQ(events.events[3].text, "plain text\n");
    EXPECT_EQ(g_captured, "");
}

TEST_F(ErrorJournalTest, LogFileIsAppendedUnderTheLock) {
    testing_support::TempDir dir;
    std::string path = dir.path() + "/journal.log";
    std::mutex lock;
    journal.SetLogFile(path);
    journal.SetLock(&lock);
    journal.Report(errors);
    journal.Write(TextSpan("second\n"));
    EXPECT_EQ(ReadFile(path),
              "Connect to server failed; check $VZPORT.\nTCP connect to srv:1666 failed.\nsecond\n");
    EXPECT_EQ(g_captured, "");
    // try_lock succeeds only if the journal released the lock after both writes.
    EXPECT_TRUE(lock.try_lock()) << "the lock is released after the write";
    lock.unlock();
}

// Fails Open with EACCES when asked to. Otherwise it opens through the real file system and fails
// every Write with ENOSPC, which reaches both failure paths.
class FailingFileSystem : public platform::FileSystemWrapper {
public:
    FailingFileSystem(bool failOpen) : FileSystemWrapper(platform::SystemFileSystem()), failOpen_(failOpen) {}
    bool Open(const std::string& p, uint32_t f, uint32_t m, int* fd, platform::SysError* e) override {
        if (failOpen_) {
            *e = platform::SysError{EACCES};
            return false;
        }
        return FileSystemWrapper::Open(p, f, m, fd, e);
    }
    bool Write(int, const void*, size_t, platform::SysError* e) override {
        *e = platform::SysError{ENOSPC};
        return false;
    }

private:
    bool failOpen_;
};

TEST_F(ErrorJournalTest, LogFileFailureGoesToTheEventLogWithTheText) {
    testing_support::TempDir dir;
    std::string path = dir.path() + "/journal.log";
    // Both paths are expected to log the lost text first, as Information, and then a Warning
    // naming the failed operation, the path and the strerror text.
    for (bool failOpen : {true, false}) {
        SCOPED_TRACE(failOpen ? "open fails" : "write fails");
        events.events.clear();
        FailingFileSystem fs(failOpen);
        journal.SetFileSystem(&fs);
        journal.SetLogFile(path);
        journal.Write(TextSpan("lost?\n"));
        ASSERT_EQ(events.events.size(), 2u);
        EXPECT_EQ(events.events[0].type, platform::EventType::Information);
        EXPECT_EQ(events.events[0].text, "lost?\n");
        EXPECT_EQ(events.events[1].type, platform::EventType::Warning);
        std::string expected = std::string(failOpen ? "open for write: " : "write: ") + path + ": " +
                               std::strerror(failOpen ? EACCES : ENOSPC) + "\n";
        EXPECT_EQ(events.events[1].text, expected);
    }
}

}  // namespace
}  // namespace clientlib
