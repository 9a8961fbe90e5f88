// One cached setting: its value and where the value came from.
#pragma once

#include <cstdint>

#include "clientlib/support/text_buffer.h"

namespace clientlib {

// Where a setting's value came from; a lower number takes precedence over a higher one.
enum SettingSource : int32_t {
    SourceConfigFile = 1,       // a VZCONFIG file found walking up from the directory
    SourceServiceKey = 2,       // the registry key of a service (never set on this platform)
    SourceEnvironment = 3,      // the process environment
    SourceEnviroFile = 4,       // the VZENVIRO file
    SourceUserRegistry = 5,     // the registry, current user
    SourceMachineRegistry = 6,  // the registry, machine; also the system version answers
    SourceUnset = 7,            // not set anywhere
    SourceUnresolved = 8,       // entry created, not yet resolved
};

// A short readable name of a source ("environment", "enviro file", ...).
const char *SettingSourceName(int32_t source);

struct SettingEntry {
    TextBuffer name;
    TextBuffer value;  // may be empty
    int32_t source = SourceUnresolved;
    TextBuffer origin;  // the file the value came from; empty for other sources
    int32_t resolved = 0;
};

}  // namespace clientlib
