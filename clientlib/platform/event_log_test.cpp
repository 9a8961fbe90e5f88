/*
 * Checks that each event type maps to its own syslog priority, using the values from syslog.h
 * itself.
 */
#include "clientlib/platform/event_log.h"

#include <gtest/gtest.h>

#include <syslog.h>

namespace clientlib::platform {
namespace {

TEST(EventLog, TypesMapToSyslogPriorities) {
    EXPECT_EQ(SyslogPriority(EventType::Error), LOG_ERR);
    EXPECT_EQ(SyslogPriority(EventType::Warning), LOG_WARNING);
    EXPECT_EQ(SyslogPriority(EventType::Information), LOG_INFO);
}

}  // namespace
}  // namespace clientlib::platform
