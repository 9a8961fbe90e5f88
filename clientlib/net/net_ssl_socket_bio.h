// The BIO through which OpenSSL reads and writes a TLS connection's socket. It goes through
// the platform sockets (so a test can put a SocketWrapper in between) and so never raises
// SIGPIPE: a peer that has gone away gives a failed write, not a dead process. It never
// closes the socket, which belongs to the transport.
//
// A would-block or interrupted call is reported to OpenSSL as "retry" (SSL_ERROR_WANT_READ or
// _WRITE); the last real socket error and whether the peer's end of stream was seen are kept
// for the messages of a failure.
#pragma once

#include <openssl/types.h>

#include "clientlib/platform/socket.h"

namespace clientlib {

struct SslSocketState {
    platform::Sockets *sockets = nullptr;
    int socket = -1;
    platform::SysError lastError;  // the last failure other than "try again"
    bool endOfStream = false;      // a receive gave 0 bytes
};

// A new BIO over state (which must outlive it); null when OpenSSL cannot make one.
BIO *NewSslSocketBio(SslSocketState *state);

}  // namespace clientlib
