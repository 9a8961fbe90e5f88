#include "clientlib/net/net_ssl_context.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/opensslv.h>
#include <openssl/ssl.h>

#include <mutex>

#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {

void SslContextDeleter::operator()(SSL_CTX *context) const { SSL_CTX_free(context); }

int SslDebugLevel() { return ConfigValue(DebugSsl); }

std::string OpenSslErrorText() {
    // The texts may be wanted before any context exists (a key that does not load); the
    // call is cheap once they are loaded.
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    std::string text;
    char line[256];
    while (unsigned long code = ERR_get_error()) {
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty()) text += "; ";
        text += line;
    }
    return text.empty() ? "no error" : text;
}

void RaiseOpenSslError(ErrorSet &errors, const char *step) {
    std::string text = OpenSslErrorText();
    errors.Raise(MsgSystem::NetworkError).AddArg(step).AddArg("OpenSSL").AddArg(text.c_str());
}

TlsVersionBounds ClampTlsBounds(int min, int max) {
    auto clamp = [](int v) { return v < 10 ? 10 : (v > 12 ? 12 : v); };
    return TlsVersionBounds{clamp(min), clamp(max)};
}

TlsVersionBounds TlsBoundsFromSettings() {
    return ClampTlsBounds(ConfigValue(SslTlsVersionMin), ConfigValue(SslTlsVersionMax));
}

namespace {

int ProtocolOf(int version) {
    switch (version) {
        case 10:
            return TLS1_VERSION;
        case 11:
            return TLS1_1_VERSION;
        default:
            return TLS1_2_VERSION;
    }
}

// Writes the outcome of one set-up step at level 2 (or its failure at level 1); true on
// success. The failure's OpenSSL text stays queued for the caller's error entry.
bool TraceStep(bool ok, const std::string &step) {
    if (ok) {
        if (SslDebugLevel() >= 2) TraceOutput("%s: Successfully called\n", step.c_str());
    } else if (SslDebugLevel() >= 1) {
        unsigned long code = ERR_peek_error();
        char text[256] = "no error";
        if (code) ERR_error_string_n(code, text, sizeof text);
        TraceOutput("%s Failed: %s\n", step.c_str(), text);
    }
    return ok;
}

}  // namespace

int TlsMinProtocol(const TlsVersionBounds &bounds) { return ProtocolOf(bounds.min); }

int TlsMaxProtocol(const TlsVersionBounds &bounds) {
    return bounds.max >= 12 ? TLS1_3_VERSION : ProtocolOf(bounds.max);
}

SslContextPtr CreateSslContext(bool server, const TlsVersionBounds &bounds, ErrorSet &errors) {
    const char *side = server ? "Server" : "Client";
    const std::string prefix = std::string("NetSslTransport::Ssl") + side + "Init";
    if (SslDebugLevel() >= 2) TraceOutput("%s - Initializing CTX structure.", prefix.c_str());

    ERR_clear_error();
    SslContextPtr context(SSL_CTX_new(server ? TLS_server_method() : TLS_client_method()));
    if (!TraceStep(context != nullptr, prefix + " SSL_CTX_new")) {
        RaiseOpenSslError(errors, (prefix + " SSL_CTX_new").c_str());
        return nullptr;
    }

    // The transport hands SSL_write whatever part of its window is left, from a buffer that
    // may move between retries.
    SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // The peer is identified by its key's fingerprint against the trust file, not by a chain;
    // the accepting side asks for no client certificate.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    if (!server) {
        // The server's key is checked once, after the first handshake; a renegotiation could
        // change it behind that check.
        SSL_CTX_set_options(context.get(), SSL_OP_NO_RENEGOTIATION);
    }

    // SSL 2 and 3 are excluded by the minimum below (OpenSSL 3 cannot speak SSL 2 at all).
    TraceStep(true, prefix + " SSL_CTX_set_options(NO_SSLv2)");
    TraceStep(true, prefix + " SSL_CTX_set_options(NO_SSLv3)");

    if (SslDebugLevel() >= 2)
        TraceOutput("%s tlsmin=%d, tlsmax=%d\n", prefix.c_str(), bounds.min, bounds.max);
    static const struct {
        int version;
        const char *name;
    } kRows[] = {{10, "NO_TLSv1.0"}, {11, "NO_TLSv1.1"}, {12, "NO_TLSv1.2"}};
    // The rows are what the bounds switch off; the bounds themselves do the work.
    for (const auto &row : kRows) {
        if (row.version < bounds.min) TraceStep(true, prefix + " SSL_CTX_set_options(" + row.name + ")");
    }
    for (const auto &row : kRows) {
        if (row.version > bounds.max) TraceStep(true, prefix + " SSL_CTX_set_options(" + row.name + ")");
    }
    if (!TraceStep(SSL_CTX_set_min_proto_version(context.get(), TlsMinProtocol(bounds)) == 1,
                   prefix + " SSL_CTX_set_min_proto_version") ||
        !TraceStep(SSL_CTX_set_max_proto_version(context.get(), TlsMaxProtocol(bounds)) == 1,
                   prefix + " SSL_CTX_set_max_proto_version")) {
        RaiseOpenSslError(errors, (prefix + " SSL_CTX_set_proto_version").c_str());
        return nullptr;
    }
    return context;
}

namespace {

void TraceLibraryVersion() {
    if (SslDebugLevel() < 1) return;
    TraceOutput("%s OpenSSL runtime version %u.%u.%u\n", "<- ", OPENSSL_version_major(),
                OPENSSL_version_minor(), OPENSSL_version_patch());
    TraceOutput("%s OpenSSL compile version %d.%d.%d\n", "<- ", OPENSSL_VERSION_MAJOR, OPENSSL_VERSION_MINOR,
                OPENSSL_VERSION_PATCH);
}

// Runs the library's initialisation and makes the context; the error entries of a failure
// are kept so that every later caller sees the same reason.
SSL_CTX *MakeProcessContext(bool server, ErrorSet &failure) {
    const char *init = server ? "NetSslTransport::SslServerInit OPENSSL_init_ssl"
                              : "NetSslTransport::SslClientInit OPENSSL_init_ssl";
    if (!server) {
        TraceLibraryVersion();
        if (OPENSSL_version_major() < OPENSSL_VERSION_MAJOR) {
            failure.Raise(MsgRpc::SslVersionTooOld).AddArg(OPENSSL_VERSION_STR);
            if (SslDebugLevel() >= 1) {
                TraceOutput(
                    "%s Version mismatch between compile OpenSSL version and runtime OpenSSL version.\n",
                    "<- ");
            }
            return nullptr;
        }
    }
    ERR_clear_error();
    if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) != 1) {
        TraceStep(false, init);
        RaiseOpenSslError(failure, init);
        failure.Raise(MsgRpc::SslInitFailed);
        return nullptr;
    }
    if (SslDebugLevel() >= 2) TraceOutput("%s Successfully called.\n", init);
    SslContextPtr context = CreateSslContext(server, TlsBoundsFromSettings(), failure);
    if (!context) {
        failure.Raise(MsgRpc::SslCtxCreateFailed)
            .AddArg(server ? "the accepting server" : "the connecting client");
        return nullptr;
    }
    return context.release();  // kept for the life of the process
}

struct ProcessContext {
    std::once_flag once;
    SSL_CTX *context = nullptr;
    ErrorSet failure;
};

SSL_CTX *GetProcessContext(ProcessContext &slot, bool server, ErrorSet &errors) {
    std::call_once(slot.once, [&] {
        slot.context = MakeProcessContext(server, slot.failure);
        slot.failure.Snap();
    });
    if (!slot.context && !errors.Failed()) errors = slot.failure;
    return slot.context;
}

}  // namespace

SSL_CTX *SslClientContext(ErrorSet &errors) {
    static ProcessContext slot;
    return GetProcessContext(slot, false, errors);
}

SSL_CTX *SslServerContext(ErrorSet &errors) {
    static ProcessContext slot;
    return GetProcessContext(slot, true, errors);
}

}  // namespace clientlib
