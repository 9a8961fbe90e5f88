#include "clientlib/net/net_ssl_transport.h"

#include <chrono>
#include <thread>

#include "clientlib/net/net_ssl_context.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {

namespace {

NetSslSessionSetup MakeSetup(platform::Sockets &sockets, int socket, bool accepted,
                             const NetPortAddress &address,
                             std::shared_ptr<const NetSslCredentials> credentials, SSL_CTX *context) {
    NetSslSessionSetup setup;
    setup.sockets = &sockets;
    setup.socket = socket;
    setup.accepted = accepted;
    setup.portSpec = address.Spec().ToString();
    setup.serverCredentials = std::move(credentials);
    setup.context = context;
    return setup;
}

}  // namespace

NetSslTransport::NetSslTransport(int socket, bool accepted, const NetPortAddress &address,
                                 std::shared_ptr<const NetSslCredentials> serverCredentials,
                                 platform::Sockets &sockets, SSL_CTX *context)
    : NetTcpTransport(socket, accepted, address, sockets),
      session_(MakeSetup(sockets, socket, accepted, address, std::move(serverCredentials), context)) {}

NetSslTransport::~NetSslTransport() { Close(); }

void NetSslTransport::DoHandshake(ErrorSet &errors) {
    if (fd_ < 0) return;
    bool awaitPeer = false;
    if (!session_.Handshake(errors, &awaitPeer) && awaitPeer) lastRead_ = true;
}

void NetSslTransport::GetPeerFingerprint(TextBuffer &out) {
    if (accepted_) {
        out.Clear();
    } else {
        out.Set(session_.PeerCredentials().Fingerprint());
    }
}

bool NetSslTransport::SendOrReceive(IoWindow &window, ErrorSet &sendErrors, ErrorSet &recvErrors) {
    if (plainReplyMode_) {
        bool moved = NetTcpTransport::SendOrReceive(window, sendErrors, recvErrors);
        Close();
        return moved;
    }
    if (fd_ < 0) {
        if (SslDebugLevel() >= 1) {
            TraceOutput(
                "%s NetSslTransport::SendOrReceive connection closed, returning w/o doing anything.\n",
                Prefix());
        }
        return false;
    }
    if (!session_.HasConnection()) {
        DoHandshake(sendErrors);
        if (!session_.HasConnection()) return false;
    }
    int32_t lastRead = lastRead_ ? 1 : 0;
    bool closeNow = false;
    bool moved = session_.Transfer(window, sendErrors, recvErrors, breakCallback_, &lastRead, &closeNow);
    lastRead_ = lastRead != 0;
    if (closeNow) {
        // The peer closed (its notification, its socket, or a failure): nothing more to wait for.
        peerClosed_ = true;
        Close();
    }
    return moved;
}

void NetSslTransport::Close() {
    if (fd_ < 0) return;
    if (SslDebugLevel() >= 1) {
        std::string local = GetAddress(kAddressWithPort).ToString();
        std::string peer = GetPeerAddress(kAddressWithPort).ToString();
        TraceOutput("%s NetSslTransport %s closing %s\n", Prefix(), local.c_str(), peer.c_str());
    }
    if (SslDebugLevel() >= 4) TraceOutput("%s NetSslTransport lastRead=%d\n", Prefix(), lastRead_ ? 1 : 0);
    // Our close notification first (it may prompt the peer to close); then the TCP close,
    // which lets a peer that still owes its close do so, both within the close bound.
    session_.Shutdown(CloseWaitMs());
    NetTcpTransport::Close();
}

void NetSslTransport::CheckPeerProtocol(ErrorSet &errors) {
    if (!accepted_ || fd_ < 0) return;
    // A TLS client speaks first. Its first three bytes are awaited as long as a handshake
    // would be ("ssl.client.timeout", or "net.maxwait" when smaller), never longer.
    char head[3] = {0, 0, 0};
    size_t got = 0;
    const int64_t timeout = SslHandshakeTimeoutMs();
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int64_t elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        int64_t left = timeout > 0 ? timeout - elapsed : 500;
        if (left <= 0) break;
        int ready = 0;
        if (!sockets_.Wait(fd_, true, false, static_cast<int>(left < 500 ? left : 500), &ready, nullptr))
            break;
        if (!ready) continue;
        size_t peeked = 0;
        platform::SysError error;
        if (!sockets_.Receive(fd_, head, sizeof head, true, &peeked, &error)) {
            if (platform::IsSocketRetry(error)) continue;
            break;
        }
        got = peeked;
        if (got == 0 || got == sizeof head) break;  // end of stream, or enough
        // Part of the head is here; the rest follows soon. Peeking again at once would only
        // see the same bytes, so pause briefly.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (got < sizeof head) {
        if (SslDebugLevel() >= 1) TraceOutput("Peek return %d bytes.\n", static_cast<int>(got));
        return;
    }
    if (head[0] == 22 && head[1] == 3 && head[2] == 1) return;
    if (SslDebugLevel() >= 1) {
        TraceOutput("Peek signature not SSL.\n");
        TraceOutput("%s Handshake peek appears not to be for SSL.\n", Prefix());
    }
    errors.Raise(MsgRpc::ServerUsingSsl);
    plainReplyMode_ = true;
}

}  // namespace clientlib
