// The one place where operating-system and socket errors become ErrorSet messages. A call
// site gives only its context, the operation and its argument ("open for write" and the
// path, "registry" and "set key", "connect" and the address); the system's text or the
// socket error's name is added here:
//
//   if (!fs.Open(path, flags, 0666, &fd, &error)) RaiseSystemError(errors, "open for write", path, error);
//
// The forms without a SysError read the thread's last error (errno here).
#pragma once

#include "clientlib/platform/sys_error.h"

namespace clientlib {

class ErrorSet;
class TextBuffer;

// out receives the system's text for number. 0 stands for "too many open files" when that
// is the C runtime's last error (a failed fopen may leave 0 as the system error).
void SystemErrorText(TextBuffer& out, int number);

// "%operation%: %arg%: %errmsg%" with the system's text, or "%operation%: %arg%: unknown
// errno %errno%" when the system does not know the number.
void RaiseSystemError(ErrorSet& errors, const char* operation, const char* argument,
                      platform::SysError error);
void RaiseSystemError(ErrorSet& errors, const char* operation, const char* argument);

// A socket or host-lookup error by its symbolic name ("%operation%: %arg%: ECONNREFUSED");
// an error outside the socket errors gives "%operation%: %arg%: unknown network error
// %errno%" with the raw number.
void RaiseNetworkError(ErrorSet& errors, const char* operation, const char* argument,
                       int socketError);
void RaiseNetworkError(ErrorSet& errors, const char* operation, const char* argument);

// The second form: the socket error with the system's text instead of its name.
void RaiseNetworkErrorText(ErrorSet& errors, const char* operation, const char* argument,
                           int socketError);
void RaiseNetworkErrorText(ErrorSet& errors, const char* operation, const char* argument);

}  // namespace clientlib
