// The platform layer: every operating-system service the client library and the program use
// goes through one small interface per service family in this folder (files, registry,
// event log, processes, console, sockets, code pages). Each interface states its contract
// once; each back-end has one implementation file (posix_*.cpp here; win32_*.cpp later).
// Interfaces use plain C++ types only: no POSIX or Win32 type appears in a header.
//
// Failures are reported as a SysError: the system's own error number (errno on POSIX,
// GetLastError()/WSAGetLastError() on Windows). Turning it into a message is the job of
// the error layer above (SystemErrorText in clientlib/support), not of the caller.
#pragma once

namespace clientlib::platform {

struct SysError {
    int code = 0;  // 0: no error
    explicit operator bool() const { return code != 0; }
};

// The calling thread's last system error (errno here).
SysError LastSysError();

// The system's "not enough memory" error (ENOMEM here), for refusals the caller decides on
// itself, such as a size beyond what it will allocate.
SysError OutOfMemoryError();

}  // namespace clientlib::platform
