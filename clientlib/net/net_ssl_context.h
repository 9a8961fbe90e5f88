// The process-wide TLS contexts and the small OpenSSL helpers that the TLS endpoint,
// transport and credentials share.
//
// There is one client context and one server context per process. Each is created on first
// use under std::call_once and kept for the life of the process (OpenSSL 3 does its own
// locking, so the contexts may be used from any thread once created). Both take their
// protocol range from "ssl.tls.version.min"/"ssl.tls.version.max" as they are at creation.
// The server context holds no key: each accepted connection gets the key and certificate of
// the endpoint that accepted it, so two listeners with different credentials do not mix.
//
// Version bounds: the settings speak of 10, 11, 12 (TLS 1.0, 1.1, 1.2), clamped to that
// range. A maximum of 12 also allows TLS 1.3 (the range cannot name it). The security level
// is never lowered, and OpenSSL 3 refuses TLS 1.0 and 1.1 at its default level, so minimums
// 10 and 11 in practice mean TLS 1.2.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>

#include "clientlib/support/error_set.h"

namespace clientlib {

struct SslContextDeleter {
    void operator()(SSL_CTX *context) const;
};
using SslContextPtr = std::unique_ptr<SSL_CTX, SslContextDeleter>;

// The protocol range in the settings' numbering (10 = TLS 1.0 ... 12 = TLS 1.2).
struct TlsVersionBounds {
    int min = 10;
    int max = 12;
};

// "ssl.tls.version.min" and "ssl.tls.version.max", each clamped to 10..12. A minimum above
// the maximum is kept as it is: such a context offers no version and every handshake fails
// with the library's own reason, which is what the user asked for.
TlsVersionBounds TlsBoundsFromSettings();
TlsVersionBounds ClampTlsBounds(int min, int max);
// The OpenSSL protocol constants for the bounds (a maximum of 12 maps to TLS 1.3).
int TlsMinProtocol(const TlsVersionBounds &bounds);
int TlsMaxProtocol(const TlsVersionBounds &bounds);

// Makes a new context ("Client" or "Server" side) with the given bounds, the partial-write
// modes, no peer verification (the peer is identified by its key's fingerprint instead)
// and, for the client, no renegotiation. Null with the reason in errors.
SslContextPtr CreateSslContext(bool server, const TlsVersionBounds &bounds, ErrorSet &errors);

// The process's contexts, created on first use (with the trace lines of the library's
// version on the client side). Null with errors when the creation failed; a failed creation
// is not tried again.
SSL_CTX *SslClientContext(ErrorSet &errors);
SSL_CTX *SslServerContext(ErrorSet &errors);

// The thread's queued OpenSSL errors as one text ("no error" when the queue is empty); the
// queue is emptied.
std::string OpenSslErrorText();

// A network error entry "<step>: OpenSSL: <queued error text>".
void RaiseOpenSslError(ErrorSet &errors, const char *step);

// The debug level of the "ssl" category.
int SslDebugLevel();

}  // namespace clientlib
