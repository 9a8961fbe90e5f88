// System error texts on POSIX: strerror_r (the GNU form, which returns the text) for errno
// values, gai_strerror for the negative getaddrinfo codes, strerrorname_np to tell defined
// errno values from unknown ones. The socket-error names are a fixed table: the errno
// values the socket calls document, and the EAI_* codes.
#include "clientlib/platform/system_error_text.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>

namespace clientlib::platform {

const int kErrorTooManyOpenFiles = EMFILE;

std::string SystemErrorMessage(int code) {
    if (code < 0) return gai_strerror(code);
    char buffer[256];
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return text ? text : "";
}

namespace {

struct NamedError {
    int code;
    const char* name;
};

#define CLIENTLIB_NAMED(code) {code, #code}
constexpr NamedError kSocketErrors[] = {
    CLIENTLIB_NAMED(EINTR),           CLIENTLIB_NAMED(EBADF),
    CLIENTLIB_NAMED(EACCES),          CLIENTLIB_NAMED(EFAULT),
    CLIENTLIB_NAMED(EINVAL),          CLIENTLIB_NAMED(EMFILE),
    CLIENTLIB_NAMED(ENFILE),          CLIENTLIB_NAMED(EPIPE),
    CLIENTLIB_NAMED(EAGAIN),          CLIENTLIB_NAMED(EINPROGRESS),
    CLIENTLIB_NAMED(EALREADY),        CLIENTLIB_NAMED(ENOTSOCK),
    CLIENTLIB_NAMED(EDESTADDRREQ),    CLIENTLIB_NAMED(EMSGSIZE),
    CLIENTLIB_NAMED(EPROTOTYPE),      CLIENTLIB_NAMED(ENOPROTOOPT),
    CLIENTLIB_NAMED(EPROTONOSUPPORT), CLIENTLIB_NAMED(ESOCKTNOSUPPORT),
    CLIENTLIB_NAMED(EOPNOTSUPP),      CLIENTLIB_NAMED(EPFNOSUPPORT),
    CLIENTLIB_NAMED(EAFNOSUPPORT),    CLIENTLIB_NAMED(EADDRINUSE),
    CLIENTLIB_NAMED(EADDRNOTAVAIL),   CLIENTLIB_NAMED(ENETDOWN),
    CLIENTLIB_NAMED(ENETUNREACH),     CLIENTLIB_NAMED(ENETRESET),
    CLIENTLIB_NAMED(ECONNABORTED),    CLIENTLIB_NAMED(ECONNRESET),
    CLIENTLIB_NAMED(ENOBUFS),         CLIENTLIB_NAMED(EISCONN),
    CLIENTLIB_NAMED(ENOTCONN),        CLIENTLIB_NAMED(ESHUTDOWN),
    CLIENTLIB_NAMED(ETOOMANYREFS),    CLIENTLIB_NAMED(ETIMEDOUT),
    CLIENTLIB_NAMED(ECONNREFUSED),    CLIENTLIB_NAMED(ELOOP),
    CLIENTLIB_NAMED(ENAMETOOLONG),    CLIENTLIB_NAMED(EHOSTDOWN),
    CLIENTLIB_NAMED(EHOSTUNREACH),    CLIENTLIB_NAMED(ENOTEMPTY),
    CLIENTLIB_NAMED(EUSERS),          CLIENTLIB_NAMED(EDQUOT),
    CLIENTLIB_NAMED(ESTALE),          CLIENTLIB_NAMED(EREMOTE),
    CLIENTLIB_NAMED(EPROTO),          CLIENTLIB_NAMED(ECANCELED),
    // Host lookup (getaddrinfo / getnameinfo).
    CLIENTLIB_NAMED(EAI_AGAIN),       CLIENTLIB_NAMED(EAI_BADFLAGS),
    CLIENTLIB_NAMED(EAI_FAIL),        CLIENTLIB_NAMED(EAI_FAMILY),
    CLIENTLIB_NAMED(EAI_MEMORY),      CLIENTLIB_NAMED(EAI_NONAME),
    CLIENTLIB_NAMED(EAI_SERVICE),     CLIENTLIB_NAMED(EAI_SOCKTYPE),
    CLIENTLIB_NAMED(EAI_SYSTEM),      CLIENTLIB_NAMED(EAI_OVERFLOW),
#ifdef EAI_NODATA
    CLIENTLIB_NAMED(EAI_NODATA),      CLIENTLIB_NAMED(EAI_ADDRFAMILY),
#endif
};
#undef CLIENTLIB_NAMED

}  // namespace

bool IsKnownSystemError(int code) {
    if (code < 0) return SocketErrorName(code) != nullptr;
    return strerrorname_np(code) != nullptr;
}

const char* SocketErrorName(int code) {
    // EWOULDBLOCK is EAGAIN here; the table names it once.
    for (const NamedError& e : kSocketErrors) {
        if (e.code == code) return e.name;
    }
    return nullptr;
}

int LastSocketError() { return errno; }

}  // namespace clientlib::platform
