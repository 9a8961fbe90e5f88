// Host identity: the names the system gives this machine and the user running the process,
// for the connection's defaults (the client's host name, the user name when none is set).
//
// Contract: each call returns true with a non-empty name, or false (with the system's error
// in *error when the call has one; it may be null). Names are bytes as the system holds
// them. Safe from any thread.
//
// POSIX back-end (posix_host_identity.cpp): gethostname into HOST_NAME_MAX + 1 bytes (a name
// that fills the buffer is cut there and terminated, not read past); uname's node name;
// the login name from the password entry of the effective user id (getpwuid_r). The Windows
// back-end answers the same three with gethostname, GetComputerNameA and GetUserName.
#pragma once

#include <string>

#include "clientlib/platform/sys_error.h"

namespace clientlib::platform {

class HostIdentity {
public:
    virtual ~HostIdentity() = default;
    // The host name from the socket layer.
    virtual bool HostName(std::string *name, SysError *error) = 0;
    // The operating system's own name for this machine (uname's node name here).
    virtual bool NodeName(std::string *name, SysError *error) = 0;
    // The account name of the user the process runs as (the effective user here).
    virtual bool AccountName(std::string *name, SysError *error) = 0;
};

// The identity of this machine and process.
HostIdentity &SystemHostIdentity();

}  // namespace clientlib::platform
