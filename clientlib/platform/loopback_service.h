// Who serves a port on 127.0.0.1. Any local user may bind a loopback port first, so a program
// that hands data to "the service on port N" checks the owner of the socket that answered
// before it writes anything.
//
// Trusted owners are the current (effective) user and the administrator account (root here,
// SYSTEM and the Administrators group on Windows). The POSIX back-end reads /proc/net/tcp and
// /proc/net/tcp6 (see tcp_table.h) of the caller's network namespace.
#pragma once

#include <cstdint>
#include <string>

#include "clientlib/platform/sys_error.h"

namespace clientlib::platform {

struct ServiceOwner {
    std::string account;   // the owner's account as the system names it: the uid in decimal here
    bool trusted = false;  // the current user or the administrator account
};

enum class OwnerLookup {
    Found,         // *owner is filled
    NoSuchSocket,  // no process holds a socket that serves the connection (the peer is gone)
    Unreadable,    // the system's table could not be read; *error tells why
};

// The owner of the socket serving our connection from local port clientPort to
// 127.0.0.1:servicePort. When several listeners could serve it and one of them is not
// trusted, that one is reported.
OwnerLookup FindLoopbackServiceOwner(std::uint16_t clientPort, std::uint16_t servicePort, ServiceOwner *owner,
                                     SysError *error);

// Tests make the POSIX back-end read the /proc tables as it does where netlink is missing.
void UseProcTcpTableForTesting(bool useProc);

}  // namespace clientlib::platform
