/*
 * Turns an operation, its argument and an OS or socket error number into a raised ErrorSet
 * message, with the message id chosen by whether the platform knows the number. Each form without
 * an error argument reads the platform's last error and forwards to its explicit form.
 * SystemErrorText is the shared text lookup. RaiseSystemError and RaiseNetworkErrorText both go
 * through it, so both raise MsgSystem::SystemError with that text as the third argument.
 */
#include "clientlib/support/system_errors.h"

#include <cerrno>
#include <string>

#include "clientlib/platform/system_error_text.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/text_buffer.h"

namespace clientlib {

void SystemErrorText(TextBuffer& out, int number) {
    // Only 0 is remapped, and only when the last error is too-many-open-files; every other number
    // is looked up as given.
    if (number == 0 && platform::LastSysError().code == platform::kErrorTooManyOpenFiles) {
        number = platform::kErrorTooManyOpenFiles;
    }
    out.Set(platform::SystemErrorMessage(number).c_str());
}

void RaiseSystemError(ErrorSet& errors, const char* operation, const char* argument,
                      platform::SysError error) {
    // Code 0 is kept out of the unknown branch, so it takes the text path, where SystemErrorText
    // may remap it.
    if (error.code != 0 && !platform::IsKnownSystemError(error.code)) {
        errors.Raise(MsgSystem::UnknownErrno).AddArg(operation).AddArg(argument).AddArg(error.code);
        return;
    }
    TextBuffer text;
    SystemErrorText(text, error.code);
    errors.Raise(MsgSystem::SystemError).AddArg(operation).AddArg(argument).AddArg(text);
}

void RaiseSystemError(ErrorSet& errors, const char* operation, const char* argument) {
    RaiseSystemError(errors, operation, argument, platform::LastSysError());
}

void RaiseNetworkError(ErrorSet& errors, const char* operation, const char* argument,
                       int socketError) {
    // A null name means the number is not a socket or host-lookup error, and the raw number is
    // raised instead.
    if (const char* name = platform::SocketErrorName(socketError)) {
        errors.Raise(MsgSystem::NetworkError).AddArg(operation).AddArg(argument).AddArg(name);
    } else {
        errors.Raise(MsgSystem::UnknownNetworkError)
            .AddArg(operation)
            .AddArg(argument)
            .AddArg(socketError);
    }
}

void RaiseNetworkError(ErrorSet& errors, const char* operation, const char* argument) {
    RaiseNetworkError(errors, operation, argument, platform::LastSocketError());
}

void RaiseNetworkErrorText(ErrorSet& errors, const char* operation, const char* argument,
                           int socketError) {
    TextBuffer text;
    // The text lookup and the message id match RaiseSystemError; only the source of the error
    // number differs.
    SystemErrorText(text, socketError);
    errors.Raise(MsgSystem::SystemError).AddArg(operation).AddArg(argument).AddArg(text);
}

void RaiseNetworkErrorText(ErrorSet& errors, const char* operation, const char* argument) {
    RaiseNetworkErrorText(errors, operation, argument, platform::LastSocketError());
}

}  // namespace clientlib
