// The two pieces of host identity the connection's defaults need: the name of this machine
// and the name of the user who runs the program.
#pragma once

#include "clientlib/platform/host_identity.h"
#include "clientlib/support/text_buffer.h"

namespace clientlib {

class SettingsStore;

// The host name from the socket layer; else the system's node name; else the environment
// variable COMPUTERNAME. out is replaced; false (out empty) when all three fail.
bool MachineName(TextBuffer &out, platform::HostIdentity &identity = platform::SystemHostIdentity());

// The setting USERNAME (through store, so the environment, the enviro file or the
// registry); else the account name of the user the process runs as. out is replaced; false
// (out empty) when both fail, and the caller then uses "nouser".
bool LoginName(TextBuffer &out, SettingsStore &store,
               platform::HostIdentity &identity = platform::SystemHostIdentity());

}  // namespace clientlib
