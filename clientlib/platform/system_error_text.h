// System error texts and names: what the operating system calls an error number. The
// error layer (SystemErrorText, RaiseSystemError, RaiseNetworkError in clientlib/support)
// is the only user; everything else passes SysError values up to it.
//
// Numbers are the system's own: errno here, where resolver failures (getaddrinfo's EAI_*
// codes) are negative and socket failures are ordinary errno values. The Windows side
// answers with FormatMessage texts and the WSA* / host-lookup names instead.
#pragma once

#include <string>

namespace clientlib::platform {

// The system's message for code, on one line (strerror_r; gai_strerror for resolver
// codes). Unknown numbers get the system's generic "Unknown error" text.
std::string SystemErrorMessage(int code);

// True when the system has a name for code (a defined errno value or resolver code).
bool IsKnownSystemError(int code);

// The number a failed call of the C runtime leaves when it ran out of file descriptors
// (EMFILE). A caller given "no error" while the runtime's last error is this number
// reports this number instead.
extern const int kErrorTooManyOpenFiles;

// The symbolic name of a socket or host-lookup error ("ECONNREFUSED", "EAI_NONAME"), or
// none when code is not one of the socket-layer errors.
const char* SocketErrorName(int code);

// The calling thread's last socket error (errno here; WSAGetLastError on Windows).
int LastSocketError();

}  // namespace clientlib::platform
