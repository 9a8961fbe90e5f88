/*
 * Runs one TLS conversation over a socket that is already open. Handshake creates the SSL object
 * from the side's context, gives it a BIO over the socket and loops until the handshake completes,
 * times out or fails. Transfer then moves at most one record step in one direction per call, and
 * Shutdown sends the close notification and frees the object. ssl_ is non-null only after a
 * successful handshake, so Transfer returns false and Shutdown does nothing before one. broken_
 * marks a fatal error so that Shutdown skips the notification. A failed client handshake is stored
 * and replayed on every later call.
 */
#include "clientlib/net/net_ssl_session.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

#include "clientlib/net/net_ssl_context.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/system_errors.h"
#include "clientlib/support/text_buffer.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so changes to the wall clock do not stretch or cut handshake and maxwait
// limits.
int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// OpenSSL's record functions take an int; larger windows are done in several steps.
int StepSize(size_t size) { return size > (1u << 30) ? (1 << 30) : static_cast<int>(size); }

// Gives a suffix for trace lines; values outside 1 to 8 get empty text.
const char *SslErrorName(int value) {
    static const char *const kNames[] = {
        "",           " (SSL)",         " (Want_Read)",    " (Want_Write)", " (Want_X509_Lookup)",
        " (Syscall)", " (Zero_Return)", " (Want_Connect)", " (Want_Accept)"};
    return value >= 1 && value <= 8 ? kNames[value] : "";
}

// The end of the peer's stream without its close notification: OpenSSL 3 reports it as a
// protocol error, older versions as a system call error with no bytes.
bool IsUnexpectedEof(int sslError, int count) {
    // The queue must still hold OpenSSL's entries when this runs; FailRead calls it before
    // clearing the queue.
    if (sslError == SSL_ERROR_SYSCALL && count == 0 && ERR_peek_error() == 0) return true;
    if (sslError != SSL_ERROR_SSL) return false;
    unsigned long code = ERR_peek_error();
    return ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

std::string TimeText() {
    char text[32];
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    // 32 bytes hold the 19-character date and time plus its terminator.
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &parts);
    return text;
}

}  // namespace

// Gives the handshake limit in milliseconds: the smaller of the two settings when both are
// positive, otherwise whichever is positive. Examples: settings 30 and 10 give 10000; 30 and 0
// give 30000; both 0 or negative give 0, which HandshakeLoop treats as no limit.
int64_t SslHandshakeTimeoutMs() {
    int64_t timeout = static_cast<int64_t>(ConfigValue(SslClientTimeout)) * 1000;
    int64_t maxwait = static_cast<int64_t>(ConfigValue(NetMaxwait)) * 1000;
    if (maxwait > 0 && (timeout <= 0 || maxwait < timeout)) timeout = maxwait;
    return timeout < 0 ? 0 : timeout;
}

// socketState_ is handed by address to the BIO in Handshake, which reads and writes through it and
// records the socket's last error and end of stream there.
NetSslSession::NetSslSession(NetSslSessionSetup setup) : setup_(std::move(setup)) {
    socketState_.sockets = setup_.sockets;
    socketState_.socket = setup_.socket;
}

NetSslSession::~NetSslSession() { Free(); }

void NetSslSession::Free() {
    if (ssl_) SSL_free(ssl_);  // frees the BIO too; the socket stays open
    ssl_ = nullptr;
}

// This is empty before a successful handshake and after a failure or Shutdown, because each of
// those leaves ssl_ null.
std::string NetSslSession::ProtocolName() const { return ssl_ ? SSL_get_version(ssl_) : ""; }

// True once the peer's close notification has been read.
bool NetSslSession::PeerClosed() const {
    return ssl_ && (SSL_get_shutdown(ssl_) & SSL_RECEIVED_SHUTDOWN) != 0;
}

// The accepting side has no port spec to name; the connecting side names the port it dialled.
void NetSslSession::AddHandshakeFailure(ErrorSet &errors, const std::string &errorText) {
    if (setup_.accepted) {
        errors.Raise(MsgRpc::SslAcceptFailed).AddArg(errorText.c_str());
    } else {
        errors.Raise(MsgRpc::SslConnectFailed).AddArg(setup_.portSpec.c_str()).AddArg(errorText.c_str());
    }
}

// awaitPeer stays false on success. On failure it is true unless the failure came from checking
// the server's certificate.
bool NetSslSession::Handshake(ErrorSet &errors, bool *awaitPeer) {
    *awaitPeer = false;
    if (ssl_) return true;
    if (failedForGood_) {
        // The stored failure goes into the caller's set only if that set holds no failure yet, so
        // newer errors are not overwritten.
        if (!errors.Failed()) errors = finalFailure_;
        return false;
    }
    const char *side = setup_.accepted ? "server" : "client";
    bool certificateFailed = false;
    SSL_CTX *context = setup_.context;
    // If neither the setup nor the context call gives a context, ok is false and the generic
    // failure below is raised if nothing more specific was.
    if (!context) context = setup_.accepted ? SslServerContext(errors) : SslClientContext(errors);

    bool ok = context != nullptr;
    if (ok) {
        // Clearing the queue first means any error text read after a failure comes from this call
        // alone.
        ERR_clear_error();
        ssl_ = SSL_new(context);
        if (!ssl_) {
            RaiseOpenSslError(errors, "NetSslTransport::DoHandshake SSL_new");
            ok = false;
        }
    }
    if (ok && setup_.accepted) {
        // The server chooses the suite from the library's default list (forward-secret suites
        // first, the old fixed AES256-SHA among the rest); the secondary choice also accepts
        // the Camellia suites, which that list leaves out (its own "!" form would bar them for
        // good, hence the spelled-out "-" form), the old fixed CAMELLIA256-SHA last.
        // Anonymous and unencrypted suites are never accepted. (TLS 1.3 suites are not
        // affected either way.)
        bool secondary = ConfigValue(SslSecondarySuite) != 0;
        if (SslDebugLevel() >= 2) {
            TraceOutput("%s\n", secondary ? "NetSslTransport::DoHandshake SSL_set_cipher_list secondary"
                                          : "NetSslTransport::DoHandshake SSL_set_cipher_list primary");
        }
        ERR_clear_error();
        const NetSslCredentials *credentials = setup_.serverCredentials.get();
        // With this option the server's order of suites wins over the client's.
        SSL_set_options(ssl_, SSL_OP_CIPHER_SERVER_PREFERENCE);
        if (SSL_set_cipher_list(
                ssl_, secondary ? "ALL:-COMPLEMENTOFDEFAULT:!eNULL:!aNULL:ECDHE+CAMELLIA256:DHE+CAMELLIA256:"
                            "CAMELLIA256-SHA"
                                : "DEFAULT:!aNULL:!eNULL") != 1) {
            RaiseOpenSslError(errors, "NetSslTransport::DoHandshake SSL_set_cipher_list");
            ok = false;
        } else if (!credentials || !credentials->PrivateKey() || !credentials->Certificate()) {
            errors.Raise(MsgRpc::SslNoCredentials);
            ok = false;
        } else if (SSL_use_certificate(ssl_, credentials->Certificate()) != 1 ||
                   SSL_use_PrivateKey(ssl_, credentials->PrivateKey()) != 1) {
            RaiseOpenSslError(errors, "NetSslTransport::DoHandshake SSL_use_PrivateKey");
            ok = false;
        }
    } else if (ok) {
        // The server is identified by its key's fingerprint, not by a chain; and no server
        // name goes out (none is set on the connection).
        SSL_set_verify(ssl_, SSL_VERIFY_NONE, nullptr);
    }
    if (ok && SslDebugLevel() >= 4) {
        TraceOutput("List of Cipher Suites supported:\n");
        STACK_OF(SSL_CIPHER) *ciphers = SSL_get_ciphers(ssl_);
        // The null check guards the loop when OpenSSL returns no list.
        for (int i = 0; ciphers && i < sk_SSL_CIPHER_num(ciphers); ++i) {
            TraceOutput("  Priority %d: %s\n", i + 1, SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i)));
        }
    }
    if (ok) {
        BIO *bio = NewSslSocketBio(&socketState_);
        if (!bio) {
            RaiseOpenSslError(errors, "NetSslTransport::DoHandshake BIO_new");
            ok = false;
        } else {
            // The same BIO serves both directions; SSL_free then frees it once.
            SSL_set_bio(ssl_, bio, bio);
        }
    }
    if (ok) ok = HandshakeLoop(errors);
    if (ok && !setup_.accepted) {
        // SSL_get1 returns a new reference (or null if the server sent none), which SetCertificate
        // turns into SslNoCredentials.
        X509 *certificate = SSL_get1_peer_certificate(ssl_);
        peerCredentials_.SetCertificate(certificate, errors);
        // A non-null Certificate() here means certificate is non-null too, so the name calls below
        // have a certificate to read.
        if (peerCredentials_.Certificate() && SslDebugLevel() >= 4) {
            char subject[512], issuer[512];
            // X509_NAME_oneline cuts longer names to the 512-byte buffers.
            X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof subject);
            X509_NAME_oneline(X509_get_issuer_name(certificate), issuer, sizeof issuer);
            TraceOutput("Server certificate:");
            TraceOutput("\t subject: %s\n", subject);
            TraceOutput("\t issuer: %s\n", issuer);
        }
        X509_free(certificate);  // only the fingerprint (and the credentials' reference) remain
        // A refused server certificate fails the connection even though the TLS handshake itself
        // succeeded.
        if (!peerCredentials_.Certificate()) {
            certificateFailed = true;
            ok = false;
        }
    }
    if (ok) return true;

    *awaitPeer = !certificateFailed;
    if (SslDebugLevel() >= 1) TraceOutput("%s NetSslTransport::DoHandshake In fail error code.\n", Prefix());
    // Freeing leaves ssl_ null, so a later call starts a new attempt unless failedForGood_ blocks
    // it.
    Free();
    if (SslDebugLevel() >= 1)
        TraceOutput("%s NetSslTransport::DoHandshake failed on %s side.\n", Prefix(), side);
    // A generic failure is added only if no step above raised a more specific error.
    if (!errors.Failed()) AddHandshakeFailure(errors, "");
    // Only the connecting side's failure is final: later calls replay finalFailure_ without trying
    // again.
    if (!setup_.accepted) {
        failedForGood_ = true;
        finalFailure_ = errors;
        finalFailure_.Snap();
    }
    return false;
}

bool NetSslSession::HandshakeLoop(ErrorSet &errors) {
    const char *side = setup_.accepted ? "server" : "client";
    const int64_t timeout = SslHandshakeTimeoutMs();
    const Clock::time_point start = Clock::now();
    for (;;) {
        ERR_clear_error();
        // Each round resumes the handshake where the previous one stopped on a non-ready socket.
        int result = setup_.accepted ? SSL_accept(ssl_) : SSL_connect(ssl_);
        int error = SSL_get_error(ssl_, result);
        if (result == 1) {
            if (SslDebugLevel() >= 1) {
                TraceOutput("%s NetSslTransport::SslHandshake protocol=%s\n", Prefix(),
                            SSL_get_version(ssl_));
            }
            return true;
        }
        // Protocol failures end the attempt at once and set broken_, so no close notification is
        // sent later.
        if (error == SSL_ERROR_SSL) {
            std::string text = OpenSslErrorText();
            if (SslDebugLevel() >= 1) TraceOutput("%s Handshake Failed: %s\n", Prefix(), text.c_str());
            errors.Raise(MsgRpc::SslProtocolError).AddArg(text.c_str());
            broken_ = true;
            return false;
        }
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            // The limit holds on the clock, whatever the socket reports between rounds.
            int64_t elapsed = MsSince(start);
            // Example: timeout 10000 and 10230 ms elapsed give " (timed out after 10 seconds)";
            // the division drops the fraction.
            if (timeout > 0 && elapsed >= timeout) {
                if (SslDebugLevel() >= 1) {
                    TraceOutput("%s NetSslTransport::SslHandshake failed on %s side: %d\n", Prefix(), side,
                                error);
                }
                AddHandshakeFailure(errors,
                                    " (timed out after " + std::to_string(elapsed / 1000) + " seconds)");
                return false;
            }
            // Each wait lasts at most 500 ms and is cut to the time left; with 9800 of 10000 ms
            // used it is 200 ms. This way the clock is checked again soon.
            int64_t waitMs = 500;
            if (timeout > 0 && timeout - elapsed < waitMs) waitMs = timeout - elapsed;
            int ready = 0;
            platform::SysError waitError;
            // ready is not consulted; the next round calls OpenSSL again whether the wait ended on
            // readiness or on time.
            if (!setup_.sockets->Wait(setup_.socket, error == SSL_ERROR_WANT_READ,
                                      error == SSL_ERROR_WANT_WRITE, static_cast<int>(waitMs), &ready,
                                      &waitError)) {
                RaiseSystemError(errors, "select", "socket", waitError);
                return false;
            }
            if (SslDebugLevel() >= 2) {
                if (error == SSL_ERROR_WANT_READ) {
                    TraceOutput("%s NetSslTransport::SslHandshake WANT_READ with EAGAIN or EWOULDBLOCK\n",
                                Prefix());
                } else {
                    TraceOutput("%s NetSslTransport::SslHandshake WANT_WRITE ret=%d\n", Prefix(), result);
                }
            }
            continue;
        }
        // Any other result is a transport failure. The reason comes first from the socket error
        // the BIO recorded, then from end of stream, and otherwise from errno.
        TextBuffer reason;
        if (socketState_.lastError) {
            SystemErrorText(reason, socketState_.lastError.code);
        } else if (socketState_.endOfStream) {
            reason.Set("end of file");
        } else {
            SystemErrorText(reason, errno);
        }
        std::string text = " (" + reason.ToString() + ")";
        if (SslDebugLevel() >= 1) {
            TraceOutput("%s NetSslTransport::SslHandshake failed on %s side: %d%s\n", Prefix(), side, error,
                        SslErrorName(error));
        }
        AddHandshakeFailure(errors, text);
        broken_ = true;
        return false;
    }
}

bool NetSslSession::Transfer(IoWindow &window, ErrorSet &sendErrors, ErrorSet &recvErrors,
                             BreakCallback *callback, int32_t *lastRead, bool *closeNow) {
    *closeNow = false;
    if (!ssl_) return false;
    // The wait flags are cleared on every call, so a wait recorded in an earlier call never
    // carries into this one.
    readWaitOnRead_ = readWaitOnWrite_ = writeWaitOnRead_ = writeWaitOnWrite_ = false;
    // A NetMaxwait of 0 or less turns the limit off.
    const int64_t maxwaitMs = static_cast<int64_t>(ConfigValue(NetMaxwait)) * 1000;
    const Clock::time_point start = Clock::now();
    const int level = SslDebugLevel();
    // The first pass tries both directions before any wait: on a busy connection the socket
    // is usually ready, and a wait per record would cost a system call each.
    bool firstPass = true;
    for (;; firstPass = false) {
        // A direction that already failed is skipped; with nothing left to do the call returns
        // false.
        const bool doRead = window.WantsRecv() && !recvErrors.Failed();
        const bool doWrite = window.WantsSend() && !sendErrors.Failed();
        if (!doRead && !doWrite) return false;

        // A direction that waits on the other waits only for that one; so a readable socket
        // never wakes a read that needs writability first, and nothing spins.
        const int pending = SSL_pending(ssl_);
        // Example: a read that needs the socket writable (readWaitOnWrite_) waits on writability
        // only, even when there is nothing to send.
        const bool waitRead = (doRead && !readWaitOnWrite_) || writeWaitOnRead_;
        const bool waitWrite = (doWrite && !writeWaitOnRead_) || readWaitOnWrite_;
        // OpenSSL already holds decrypted bytes, so the wait is not needed and its timeout is 0.
        const bool readsPending = doRead && pending > 0 && !readWaitOnWrite_;
        int timeoutMs = -1;
        if (readsPending) {
            timeoutMs = 0;
        } else if ((waitRead && callback) || maxwaitMs > 0) {
            // Otherwise the wait is bounded only when a break callback has to be polled during a
            // read or maxwait is on; a timeout of -1 waits until the socket is ready.
            timeoutMs = BreakPollInterval(callback);
        }
        int ready = 0;
        platform::SysError waitError;
        if (firstPass) {
            // The first pass acts as if the socket were ready in every wanted direction and goes
            // straight to the OpenSSL calls.
            ready = (waitRead ? platform::WaitReadable : 0) | (waitWrite ? platform::WaitWritable : 0);
        } else if (!setup_.sockets->Wait(setup_.socket, waitRead, waitWrite, timeoutMs, &ready, &waitError)) {
            RaiseSystemError(recvErrors, "select", "socket", waitError);
            return false;
        }
        const bool readable = (ready & platform::WaitReadable) != 0;
        const bool writable = (ready & platform::WaitWritable) != 0;
        // The limit is only checked after a wait returned nothing. Example: NetMaxwait 60 fails
        // the call once 60000 ms have passed since it began.
        if (!ready && !readsPending && maxwaitMs > 0 && MsSince(start) >= maxwaitMs) {
            *lastRead = 0;
            if (level >= 1) TraceOutput("%s SSL SendOrReceive maxwait expired.\n", Prefix());
            // When both directions are wanted, the timeout is charged to the receive side.
            ErrorSet &target = doRead ? recvErrors : sendErrors;
            target.Raise(MsgRpc::TcpMaxWait)
                .AddArg(doRead ? "receive" : "send")
                .AddArg(static_cast<int32_t>(ConfigValue(NetMaxwait)));
            return false;
        }
        // The callback is asked only after a real wait, not on the first pass.
        if (!firstPass && doRead && callback && !callback->IsAlive()) {
            *lastRead = 0;
            recvErrors.Raise(MsgRpc::TcpReceiveInterrupted);
            return false;
        }
        if (level >= 5) {
            TraceOutput(
                "State status:\ttime: %s\n\tsslPending         %d - is something in the SSL read "
                "buffer?\n\treadable  "
                "         %d - is something in the OS read buffer?\n\twritable           %d - is there "
                "available "
                "room OS write buffer?\n\tdoRead             %d - we have room in VZrpc read "
                "buffer\n\tdoWrite     "
                "       %d - we have stuff to write in VZrpc write buffer\n\twrite_waiton_write %d - ssl "
                "write "
                "buffer not available, try again when net net write buffer ready\n\twrite_waiton_read  %d - "
                "ssl "
                "write buffer not available due to handshake, try again when net read buffer ready\n\t"
                "read_waiton_write  %d - ssl read buffer not available due to handshake, try again when net "
                "write "
                "buffer ready\n\tread_waiton_read   %d - ssl read buffer not available, try again when net "
                "read "
                "buffer ready\n",
                TimeText().c_str(), pending, readable, writable, doRead, doWrite, writeWaitOnWrite_,
                writeWaitOnRead_, readWaitOnWrite_, readWaitOnRead_);
        }

        // A read waiting on writability runs only once the socket is writable. Otherwise it runs
        // when OpenSSL holds buffered bytes or the socket is readable.
        if (doRead && (readWaitOnWrite_ ? writable : (pending > 0 || readable))) {
            readWaitOnRead_ = readWaitOnWrite_ = false;
            ERR_clear_error();
            int count = SSL_read(ssl_, window.recvPtr, StepSize(window.RecvRoom()));
            int error = SSL_get_error(ssl_, count);
            // Bytes returned together with SSL_ERROR_SYSCALL are still delivered as data.
            if (count > 0 && (error == SSL_ERROR_NONE || error == SSL_ERROR_SYSCALL)) {
                if (error == SSL_ERROR_SYSCALL && level >= 1) {
                    TraceOutput("%s SSL_read claims SSL_ERROR_SYSCALL but returns data.\n", Prefix());
                }
                if (level >= 4)
                    TraceOutput("%s NetSslTransport::SendOrReceive recv %d bytes\n", Prefix(), count);
                *lastRead = 1;
                window.recvPtr += count;
                // Returning after one read means each call moves at most one step, in one
                // direction.
                return true;
            }
            if (error == SSL_ERROR_WANT_READ) {
                // Nothing complete to read yet; the write below may still go ahead.
                readWaitOnRead_ = true;
                if (level >= 4) TraceOutput("%s SSL_read returned SSL_ERROR_WANT_READ\n", Prefix());
            } else if (error == SSL_ERROR_WANT_WRITE) {
                readWaitOnWrite_ = true;
                // The next pass waits on writability for the read and skips the write this round.
                continue;
            } else {
                FailRead(error, count, recvErrors, closeNow);
                return false;
            }
        }

        if (doWrite && (writeWaitOnRead_ ? readable : writable)) {
            writeWaitOnRead_ = writeWaitOnWrite_ = false;
            ERR_clear_error();
            int count = SSL_write(ssl_, window.sendPtr, StepSize(window.SendLength()));
            int error = SSL_get_error(ssl_, count);
            // Any positive count is taken as sent, and the send pointer moves past it.
            if (count > 0) {
                if (level >= 4) TraceOutput("%s NetSslTransport send %d bytes\n\n", Prefix(), count);
                *lastRead = 0;
                window.sendPtr += count;
                return true;
            }
            if (error == SSL_ERROR_WANT_READ) {
                writeWaitOnRead_ = true;
                // The next pass waits on readability for this write.
                continue;
            }
            if (error == SSL_ERROR_WANT_WRITE) {
                writeWaitOnWrite_ = true;
                continue;
            }
            FailWrite(error, sendErrors, closeNow);
            return false;
        }
    }
}

// closeNow is set in every case. The peer's close notification leaves broken_ false, so Shutdown
// still sends our own.
void NetSslSession::FailRead(int error, int count, ErrorSet &recvErrors, bool *closeNow) {
    const int level = SslDebugLevel();
    *closeNow = true;
    if (error == SSL_ERROR_ZERO_RETURN) {  // the peer's close notification: no failure
        if (level >= 1) TraceOutput("%s SSL_read returned SSL_ERROR_ZERO_RETURN\n", Prefix());
        return;
    }
    broken_ = true;
    std::string text;
    if (IsUnexpectedEof(error, count)) {
        if (level >= 1) TraceOutput("%s SSL_read encountered an EOF.\n", Prefix());
        // The EOF entry is removed from the queue so it does not appear in a later error text.
        ERR_clear_error();
        text = "SSL_read encountered an EOF.";
    } else if (error == SSL_ERROR_SYSCALL && ERR_peek_error() != 0) {
        text = OpenSslErrorText();
        if (level >= 1) TraceOutput("%s SSL_read encountered a syscall ERR: %s\n", Prefix(), text.c_str());
    } else if (error == SSL_ERROR_SYSCALL) {
        TextBuffer reason;
        // The socket error the BIO recorded takes precedence over errno, which later calls may
        // have changed.
        SystemErrorText(reason, socketState_.lastError ? socketState_.lastError.code : errno);
        text = reason.ToString();
        if (level >= 1) TraceOutput("%s SSL_read encountered a system error: %s\n", Prefix(), text.c_str());
    } else {
        // A protocol failure (a bad record, an alert) is reported even when no bytes were
        // counted: taking it for a quiet end would pass a broken stream off as a finished one.
        text = OpenSslErrorText();
        if (level >= 1) {
            if (count == 0)
                TraceOutput("%s SSL_read attempted on closed connection.\n", Prefix());
            else
                TraceOutput("%s SSL_read returned unknown error: %d\n", Prefix(), error);
        }
    }
    // Two errors are raised: a network error carrying the reason text, then the TLS receive
    // failure.
    recvErrors.Raise(MsgSystem::NetworkError).AddArg("read").AddArg("socket").AddArg(text.c_str());
    recvErrors.Raise(MsgRpc::SslReceiveFailed);
}

void NetSslSession::FailWrite(int error, ErrorSet &sendErrors, bool *closeNow) {
    const int level = SslDebugLevel();
    broken_ = true;
    *closeNow = true;
    // After the peer's close notification the send fails with no reason text.
    if (error == SSL_ERROR_ZERO_RETURN) {
        if (level >= 2) TraceOutput("%s SSL_write attempted on closed connection.\n", Prefix());
        sendErrors.Raise(MsgRpc::SslSendFailed);
        return;
    }
    std::string text;
    if (error == SSL_ERROR_SYSCALL) {
        TextBuffer reason;
        SystemErrorText(reason, socketState_.lastError ? socketState_.lastError.code : errno);
        text = reason.ToString();
        if (level >= 1) TraceOutput("%s SSL_write encountered a system error: %s\n", Prefix(), text.c_str());
    } else {
        text = OpenSslErrorText();
        if (level >= 1) TraceOutput("%s SSL_write returned unknown error: %d\n", Prefix(), error);
    }
    sendErrors.Raise(MsgSystem::NetworkError).AddArg("write").AddArg("socket").AddArg(text.c_str());
    sendErrors.Raise(MsgRpc::SslSendFailed);
}

void NetSslSession::Shutdown(int64_t timeoutMs) {
    if (!ssl_) return;
    // Our close notification lets the peer tell a finished conversation from a cut one. It
    // is not sent after a fatal error or an unfinished handshake, and we do not wait for
    // the peer's own.
    if (!broken_ && SSL_is_init_finished(ssl_)) {
        const Clock::time_point start = Clock::now();
        // At most 8 rounds are made. Each round retries only while OpenSSL needs to write and time
        // is left, so a timeoutMs of 0 or less makes one attempt.
        for (int round = 0; round < 8; ++round) {
            ERR_clear_error();
            int result = SSL_shutdown(ssl_);
            // A result of 0 or 1 means our notification went out; waiting for the peer's is not
            // attempted.
            if (result >= 0) break;
            int error = SSL_get_error(ssl_, result);
            int64_t left = timeoutMs - MsSince(start);
            if (error != SSL_ERROR_WANT_WRITE || left <= 0) break;
            int ready = 0;
            // A failed wait or one that ends with the socket not writable stops the attempts.
            if (!setup_.sockets->Wait(setup_.socket, false, true, static_cast<int>(left), &ready, nullptr) ||
                !ready) {
                break;
            }
        }
    }
    // The queue is cleared so errors left by the shutdown do not appear in a later error text.
    ERR_clear_error();
    Free();
}

}  // namespace clientlib
