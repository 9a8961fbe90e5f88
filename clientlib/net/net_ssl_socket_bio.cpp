/*
 * Lets OpenSSL read and write a TLS connection through platform::Sockets by way of a custom BIO
 * method. NewSslSocketBio takes a process-wide BIO_METHOD, built once under std::call_once, makes
 * a BIO and attaches the caller's SslSocketState as its data. Each callback reads that state back.
 * A would-block error sets the BIO's retry flag. Any other failure is stored in lastError, and a
 * zero-byte receive sets endOfStream, which BIO_CTRL_EOF reports. Destroying the BIO only detaches
 * the state.
 */
#include "clientlib/net/net_ssl_socket_bio.h"

#include <openssl/bio.h>

#include <climits>
#include <mutex>

namespace clientlib {

namespace {

SslSocketState *StateOf(BIO *bio) { return static_cast<SslSocketState *>(BIO_get_data(bio)); }

// BIO callbacks return int, so a count above INT_MAX (2^31-1) is reported as INT_MAX.
int ClampSize(size_t size) { return size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size); }

int SocketWrite(BIO *bio, const char *data, int size) {
    SslSocketState *state = StateOf(bio);
    // Cleared first so a retry flag left by an earlier call never marks this result.
    BIO_clear_retry_flags(bio);
    // A negative size is refused before the cast to size_t, which would make it huge.
    if (!state || size < 0) return -1;
    size_t sent = 0;
    platform::SysError error;
    if (!state->sockets->Send(state->socket, data, static_cast<size_t>(size), &sent, &error)) {
        if (platform::IsSocketRetry(error)) {
            BIO_set_retry_write(bio);
        } else {
            state->lastError = error;
        }
        return -1;
    }
    return ClampSize(sent);
}

int SocketRead(BIO *bio, char *buffer, int size) {
    SslSocketState *state = StateOf(bio);
    BIO_clear_retry_flags(bio);
    if (!state || size < 0) return -1;
    size_t got = 0;
    platform::SysError error;
    if (!state->sockets->Receive(state->socket, buffer, static_cast<size_t>(size), false, &got, &error)) {
        if (platform::IsSocketRetry(error)) {
            BIO_set_retry_read(bio);
        } else {
            state->lastError = error;
        }
        return -1;
    }
    // Zero bytes on a zero-size read is not end of stream; only a non-empty request that gets
    // nothing counts.
    if (got == 0 && size > 0) state->endOfStream = true;
    return ClampSize(got);
}

int SocketPuts(BIO *bio, const char *text) {
    size_t n = 0;
    while (text[n]) ++n;
    return SocketWrite(bio, text, ClampSize(n));
}

// Commands not handled here return 0, which OpenSSL treats as unsupported.
long SocketControl(BIO *bio, int command, long, void *) {
    switch (command) {
        case BIO_CTRL_FLUSH:  // nothing is buffered here
            return 1;
        case BIO_CTRL_EOF: {
            SslSocketState *state = StateOf(bio);
            return state && state->endOfStream ? 1 : 0;
        }
        default:
            return 0;
    }
}

int SocketCreate(BIO *bio) {
    BIO_set_init(bio, 1);
    return 1;
}

int SocketDestroy(BIO *bio) {
    BIO_set_data(bio, nullptr);  // the state and the socket belong to the transport
    return 1;
}

BIO_METHOD *SocketMethod() {
    static BIO_METHOD *method = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "oskin socket");
        // On allocation failure method stays null; call_once does not run again, so every later
        // NewSslSocketBio returns null.
        if (!m) return;
        BIO_meth_set_write(m, SocketWrite);
        BIO_meth_set_read(m, SocketRead);
        BIO_meth_set_puts(m, SocketPuts);
        BIO_meth_set_ctrl(m, SocketControl);
        BIO_meth_set_create(m, SocketCreate);
        BIO_meth_set_destroy(m, SocketDestroy);
        method = m;  // kept for the life of the process
    });
    return method;
}

}  // namespace

BIO *NewSslSocketBio(SslSocketState *state) {
    BIO_METHOD *method = SocketMethod();
    if (!method) return nullptr;
    BIO *bio = BIO_new(method);
    // When BIO_new fails, null is returned and state is left untouched.
    if (bio) BIO_set_data(bio, state);
    return bio;
}

}  // namespace clientlib
