/*
 * Makes TLS transports over the TCP endpoint's sockets. Connect and Accept get a socket from the
 * base class and pass it to MakeTransport, which wraps it in a NetSslTransport that is handed the
 * endpoint's shared credentials. Only Listen creates those credentials, so until Listen runs
 * credentials_ is null and the fingerprint and expiration queries return empty text.
 */
#include "clientlib/net/net_ssl_end_point.h"

#include "clientlib/net/net_ssl_context.h"
#include "clientlib/net/net_ssl_transport.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {

NetSslEndpoint::NetSslEndpoint(const NetPortAddress &address, std::string sslDir, platform::Sockets &sockets,
                               platform::FileSystem &fileSystem)
    : NetTcpEndPoint(address, sockets), sslDir_(std::move(sslDir)), fileSystem_(fileSystem) {}

NetSslEndpoint::~NetSslEndpoint() = default;

std::unique_ptr<NetTransportBase> NetSslEndpoint::MakeTransport(int socket, bool accepted, ErrorSet &errors) {
    // On a connecting endpoint credentials_ is still null unless Listen ran, so client transports
    // are handed an empty pointer.
    auto transport = std::make_unique<NetSslTransport>(socket, accepted, address_, credentials_, sockets_);
    // Make the side's context now, so that a library that cannot serve fails here already.
    if (accepted) {
        // The context is not kept here. Errors it raises go to the caller, but the transport is
        // returned anyway, so callers must check errors.
        SslServerContext(errors);
    } else {
        SslClientContext(errors);
    }
    return transport;
}

std::unique_ptr<NetTransportBase> NetSslEndpoint::Connect(ErrorSet &errors) {
    int fd = OpenSocket(ResolveMode::Connect, errors);
    if (fd < 0) {
        if (SslDebugLevel() >= 1) TraceOutput("%s NetSslEndpoint::Connect In fail error code.\n", Prefix());
        return nullptr;
    }
    if (SslDebugLevel() >= 4) TraceOutput("%s NetSslEndpoint setup connect socket on %d\n", Prefix(), fd);
    return MakeTransport(fd, false, errors);
}

void NetSslEndpoint::Listen(ErrorSet &errors) {
    // Each Listen replaces any earlier credentials; transports made before keep their own shared
    // reference.
    credentials_ = std::make_shared<NetSslCredentials>(sslDir_, fileSystem_);
    credentials_->ReadCredentials(errors);
    // A failed read keeps the credentials object, which holds nothing, so GetFingerprint and
    // GetExpiration return empty text.
    if (errors.Failed()) return;
    NetTcpEndPoint::Listen(errors);
}

void NetSslEndpoint::ListenCheck(ErrorSet &errors) {
    // This raises on every call, whatever the address.
    errors.Raise(MsgRpc::SslInvalidOperation).AddArg(address_.Spec());
}

std::unique_ptr<NetTransportBase> NetSslEndpoint::Accept(ErrorSet &errors) {
    int fd = AcceptSocket(errors);
    if (fd < 0) {
        if (SslDebugLevel() >= 1) TraceOutput("NetSslEndpoint::Accept In fail error code.\n");
        // This raises even though AcceptSocket may already have put its own errors in the set.
        errors.Raise(MsgRpc::SslAcceptFailed).AddArg(address_.Spec()).AddArg("");
        return nullptr;
    }
    return MakeTransport(fd, true, errors);
}

void NetSslEndpoint::GetExpiration(TextBuffer &out) {
    if (credentials_) {
        credentials_->GetExpiration(out);
    } else {
        out.Clear();
    }
}

void NetSslEndpoint::GetFingerprint(TextBuffer &out) {
    if (credentials_) {
        // This copies the text; it is empty if the last ReadCredentials failed.
        out.Set(credentials_->Fingerprint());
    } else {
        out.Clear();
    }
}

}  // namespace clientlib
