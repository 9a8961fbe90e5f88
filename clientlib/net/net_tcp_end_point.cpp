/*
 * Resolves a configured host and port to socket addresses, opens a TCP socket and either connects
 * it or binds and listens on it, handing connected sockets to NetTcpTransport. Connect, Listen and
 * ListenCheck all go through OpenSocket, which calls ResolveAddress once and then CreateSocket for
 * the port type's first address family, and again for its fallback family if that fails. Listen
 * keeps the bound descriptor in listenFd_, which AcceptSocket waits on and Accept wraps. Listen
 * must come before Accept, or accepting fails at once. CloseListenSocket resets listenFd_ to -1
 * and is called by Listen, Unlisten and the destructor.
 */
#include "clientlib/net/net_tcp_end_point.h"

#include "clientlib/net/net_address_text.h"
#include "clientlib/net/net_tcp_transport.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/system_errors.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {
namespace {

using platform::AddressFamily;
using platform::SocketAddress;
using platform::SysError;

// Turns a system error code into its message text, for traces and for error arguments.
std::string ErrorText(int code) {
    TextBuffer text;
    SystemErrorText(text, code);
    return text.ToString();
}

// The enum's underlying value, so that traces can print the family with %d.
int FamilyNumber(AddressFamily family) { return static_cast<int>(family); }

}  // namespace

NetTcpEndPoint::NetTcpEndPoint(const NetPortAddress &address, platform::Sockets &sockets)
    : sockets_(sockets), address_(address) {}

NetTcpEndPoint::~NetTcpEndPoint() { CloseListenSocket(); }

bool NetTcpEndPoint::NetTrace(int level) const { return ConfigValue(DebugNet) >= level; }

// Resetting to -1 even after a close makes repeated calls do nothing; -1 is the "not listening"
// state that GetAddress and AcceptSocket test.
void NetTcpEndPoint::CloseListenSocket() {
    if (listenFd_ >= 0) sockets_.Close(listenFd_, nullptr);
    listenFd_ = -1;
}

// The returned span refers to addressText_, which is rewritten on every call. It holds "unknown"
// when nothing is listening or the local address cannot be read.
TextSpan NetTcpEndPoint::GetAddress(int flags) {
    SocketAddress a;
    if (listenFd_ < 0 || !sockets_.LocalAddress(listenFd_, &a, nullptr))
        addressText_.Set("unknown");
    else
        addressText_.Set(AddressText(sockets_, a, flags).c_str());
    return addressText_;
}

// An IPv6 literal is put in brackets, so "::1" becomes "[::1]"; a host that already starts with
// '[' and any other host are returned unchanged.
TextSpan NetTcpEndPoint::GetPrintableHost() {
    const TextBuffer &host = address_.Host();
    if (NetPortAddress::IsIPv6Literal(host) && (host.IsEmpty() || host[0] != '[')) {
        printableHost_.Set("[");
        printableHost_.Append(host);
        printableHost_.Append("]");
        return printableHost_;
    }
    return host;
}

bool NetTcpEndPoint::ResolveAddress(ResolveMode mode, const std::string &host, const std::string &port,
                                    std::vector<SocketAddress> *resolved, ErrorSet &errors) {
    // The port is checked before any lookup, so an out-of-range port never reaches the resolver.
    if (NetPortAddress::IsPortOutOfRange(TextSpan(port.data(), port.size()))) {
        errors.Raise(MsgRpc::TcpPortOutOfRange).AddArg(port.c_str());
        return false;
    }
    bool rfc3484 = ConfigValue(NetRfc3484) != 0;
    PortType type = address_.Type();
    AddressFamily family = FamiliesOf(type, rfc3484).resolver;
    int flags = ResolverFlagsFor(type, mode, rfc3484);
    std::string shown = "[" + host + "]:" + port;
    if (NetTrace(1))
        TraceOutput("NetTcpEndPoint::GetAddrInfo(port=%s, family=%d, flags=0x%x)\n", shown.c_str(),
                    FamilyNumber(family), flags);
    SysError error;
    if (sockets_.Resolve(host.c_str(), port.c_str(), family, flags, resolved, &error)) return true;
    // If the resolver rejects the flags, they are rebuilt from only two bits: the
    // configured-families filter when IPv6 may not be used, and the passive bit for any mode other
    // than Connect.
    if (platform::IsResolverBadFlags(error)) {
        flags = (MayUseIPv6(type) ? 0 : platform::ResolveAddrConfig) |
                (mode == ResolveMode::Connect ? 0 : platform::ResolvePassive);
        if (NetTrace(1))
            TraceOutput("%s NetTcpEndPoint::GetAddrInfo(port=%s, family=%d, flags=0x%x) [retry]\n", Prefix(),
                        shown.c_str(), FamilyNumber(family), flags);
        if (sockets_.Resolve(host.c_str(), port.c_str(), family, flags, resolved, &error)) return true;
    }
    // This third try runs only when the flags in force still carry the filter, including flags
    // rebuilt by the retry above.
    if (platform::IsResolverNotFound(error) && (flags & platform::ResolveAddrConfig)) {
        // A host with only addresses of a family this machine has not configured (a
        // loopback-only IPv6 setup, say) is found without the filter.
        flags &= ~platform::ResolveAddrConfig;
        if (NetTrace(1))
            TraceOutput("%s NetTcpEndPoint::GetAddrInfo(port=%s, family=%d, flags=0x%x) [retry-2]\n",
                        Prefix(), shown.c_str(), FamilyNumber(family), flags);
        if (sockets_.Resolve(host.c_str(), port.c_str(), family, flags, resolved, &error)) return true;
    }
    // Only the last attempt's error code is reported.
    errors.Raise(MsgRpc::ErrorText).AddArg(ErrorText(error.code).c_str());
    return false;
}

int NetTcpEndPoint::OpenSocket(ResolveMode mode, ErrorSet &errors) {
    std::string host = address_.Host().ToString();
    std::string port = address_.Port().ToString();
    // A bind check resolves the address with an empty port, using the address text when no host is
    // set; the other modes need a port or a host.
    if (mode == ResolveMode::BindCheck) {
        if (host.empty()) host = address_.Address().ToString();
        port.clear();
    } else if (!address_.HasPortOrHost()) {
        errors.Raise(MsgServer7::AddressWithoutPort).AddArg(address_.Spec());
        return -1;
    }
    std::vector<SocketAddress> resolved;
    if (!ResolveAddress(mode, host, port, &resolved, errors)) return -1;

    PortFamilies families = FamiliesOf(address_.Type(), ConfigValue(NetRfc3484) != 0);
    // errors is copied before the first attempt. If the fallback family succeeds, errors goes back
    // to this copy and the first family's failure disappears. If both attempts fail, both sets of
    // errors remain.
    ErrorSet before = errors;
    int fd = CreateSocket(mode, resolved, families.first, errors);
    if (fd < 0 && families.fallback != FamilyChoice::None) {
        fd = CreateSocket(mode, resolved, families.fallback, errors);
        // The first family's failure is no failure when the fallback worked.
        if (fd >= 0) errors = before;
    }
    return fd;
}

int NetTcpEndPoint::CreateSocket(ResolveMode mode, const std::vector<SocketAddress> &resolved,
                                 FamilyChoice choice, ErrorSet &errors) {
    // Only the first resolved address that fits the choice is used; later addresses are never
    // tried. OtherThan means a family different from the first resolved entry. None fits nothing,
    // so the function returns -1 without raising an error.
    const SocketAddress *pick = nullptr;
    for (const SocketAddress &a : resolved) {
        bool fits = false;
        switch (choice) {
            case FamilyChoice::IPv4:
                fits = a.family == AddressFamily::IPv4;
                break;
            case FamilyChoice::IPv6:
                fits = a.family == AddressFamily::IPv6;
                break;
            case FamilyChoice::Any:
                fits = true;
                break;
            case FamilyChoice::OtherThan:
                fits = a.family != resolved.front().family;
                break;
            case FamilyChoice::None:
                break;
        }
        if (fits) {
            pick = &a;
            break;
        }
    }
    if (!pick) return -1;

    AddressFamily family = pick->family;
    std::string text = AddressText(sockets_, *pick, kAddressWithPort);
    if (NetTrace(1))
        TraceOutput("%s NetTcpEndPoint try socket(%d, %d, %d, %s)\n", Prefix(), FamilyNumber(family),
                    platform::kSocketTypeStream, platform::kProtocolTcp, text.c_str());
    int fd = -1;
    SysError error;
    if (!sockets_.Open(family, &fd, &error)) {
        RaiseNetworkError(errors, "socket", "create", error.code);
        if (NetTrace(1))
            TraceOutput("%s NetTcpEndPoint socket(%d, %d, %d) failed, error = %s\n", Prefix(),
                        FamilyNumber(family), platform::kSocketTypeStream, platform::kProtocolTcp,
                        ErrorText(error.code).c_str());
        return -1;
    }

    // Options are only logged when they fail: the socket works without them.
    auto setOption = [&](platform::SocketOption option, const char *name, int value) {
        SysError e;
        if (!sockets_.SetOption(fd, option, value, &e) && NetTrace(1))
            TraceOutput("%s setsockopt(%s, %d) failed, error = %s\n", "NetTcpEndPoint", name, value,
                        ErrorText(e.code).c_str());
    };
    // Buffer sizes are only raised, never lowered. With tcpsize 65536, a current 16384 is raised
    // to 65536 and a current 131072 is left alone. If the current value cannot be read, nothing is
    // set.
    auto raiseToAtLeast = [&](platform::SocketOption option, const char *name, int minimum) {
        int current = 0;
        if (sockets_.GetOption(fd, option, &current, nullptr) && current < minimum)
            setOption(option, name, minimum);
    };
    int tcpsize = ConfigValue(NetTcpsize);
    raiseToAtLeast(platform::SocketOption::SendBuffer, "SO_SNDBUF", tcpsize);
    // The receive buffer is left to the system while NetAutotune is nonzero.
    if (ConfigValue(NetAutotune) == 0)
        raiseToAtLeast(platform::SocketOption::ReceiveBuffer, "SO_RCVBUF", tcpsize);
    if (mode != ResolveMode::Connect) {
        // A negative listenV6Only leaves the system's default dual-stack setting in place.
        int v6Only = FamiliesOf(address_.Type(), ConfigValue(NetRfc3484) != 0).listenV6Only;
        if (family == AddressFamily::IPv6 && v6Only >= 0) {
            if (NetTrace(1)) TraceOutput("%s NetTcpEndPoint setsockopt(IPV6_V6ONLY, %d)\n", Prefix(), v6Only);
            setOption(platform::SocketOption::V6Only, "IPV6_V6ONLY", v6Only);
        }
        // A restarted server must be able to listen again while old connections linger
        // in TIME_WAIT.
        setOption(platform::SocketOption::ReuseAddress, "SO_REUSEADDR", 1);
    }

    // Connect is passed -1, which gives it no timeout of its own.
    bool ok = mode == ResolveMode::Connect ? sockets_.Connect(fd, *pick, -1, &error)
                                           : sockets_.Bind(fd, *pick, &error);
    if (!ok) {
        const char *operation = mode == ResolveMode::Connect ? "connect" : "bind";
        if (family == AddressFamily::IPv6) {
            std::string withFamily = std::string(operation) + " (IPv6)";
            RaiseNetworkErrorText(errors, withFamily.c_str(), text.c_str(), error.code);
        } else {
            RaiseNetworkError(errors, operation, text.c_str(), error.code);
        }
        // The socket is closed on failure, so callers only ever get a working descriptor or -1.
        sockets_.Close(fd, nullptr);
        return -1;
    }
    return fd;
}

// errors is unused here; building the transport cannot fail in a way that is reported.
std::unique_ptr<NetTransportBase> NetTcpEndPoint::MakeTransport(int socket, bool accepted, ErrorSet &errors) {
    (void)errors;
    return std::make_unique<NetTcpTransport>(socket, accepted, address_, sockets_);
}

std::unique_ptr<NetTransportBase> NetTcpEndPoint::Connect(ErrorSet &errors) {
    int fd = OpenSocket(ResolveMode::Connect, errors);
    if (fd < 0) {
        // The summary error follows whatever detailed errors OpenSocket raised.
        errors.Raise(MsgRpc::TcpConnectFailed).AddArg(address_.Address());
        return nullptr;
    }
    if (NetTrace(1)) TraceOutput("%s NetTcpEndpoint connect on %d\n", Prefix(), fd);
    return MakeTransport(fd, false, errors);
}

void NetTcpEndPoint::Listen(ErrorSet &errors) {
    // The flag is set before the attempt, so it stays set even when listening fails.
    isListening_ = true;
    CloseListenSocket();
    listenFd_ = OpenSocket(ResolveMode::Listen, errors);
    if (listenFd_ < 0) {
        errors.Raise(MsgRpc::TcpListenFailed).AddArg(address_.Address());
        return;
    }
    SysError error;
    if (!sockets_.Listen(listenFd_, ConfigValue(NetBacklog), &error)) {
        // The address text is read while listenFd_ is still open, because GetAddress gives
        // "unknown" once CloseListenSocket has run.
        std::string text = GetAddress(kAddressWithPort).ToString();
        RaiseNetworkError(errors, "listen", address_.Spec().ToString().c_str(), error.code);
        CloseListenSocket();
        errors.Raise(MsgRpc::TcpListenFailed).AddArg(text.c_str());
        return;
    }
    if (NetTrace(1)) {
        std::string text = GetAddress(kAddressWithPort).ToString();
        TraceOutput("%s NetTcpEndPoint %s listening\n", Prefix(), text.c_str());
    }
}

// Binding and then closing checks that the address can be bound without listening on it; the
// caller learns the result only from errors.
void NetTcpEndPoint::ListenCheck(ErrorSet &errors) {
    int fd = OpenSocket(ResolveMode::BindCheck, errors);
    if (fd >= 0) sockets_.Close(fd, nullptr);
}

void NetTcpEndPoint::Unlisten() { CloseListenSocket(); }

// Two nested loops: the inner one waits for a connection, the outer one retries accept when the
// connection that woke it has gone again.
int NetTcpEndPoint::AcceptSocket(ErrorSet &errors) {
    if (NetTrace(1)) TraceOutput("%s NetTcpEndpoint accept on %d\n", Prefix(), listenFd_);
    if (listenFd_ < 0) {
        errors.Raise(MsgRpc::TcpAcceptFailed);
        return -1;
    }
    for (;;) {
        // The listening socket is non-blocking: wait for a connection first. Without a
        // callback nobody can ask to stop, so the wait has no limit.
        for (;;) {
            // The callback is asked before each wait, so a callback that already reports itself
            // dead stops the accept before any waiting. With a callback the waits last 500 ms, so
            // it is asked at least every half second.
            if (breakCallback_ && !breakCallback_->IsAlive()) {
                errors.Raise(MsgRpc::TcpReceiveInterrupted);
                return -1;
            }
            int ready = 0;
            SysError error;
            if (!sockets_.Wait(listenFd_, true, false, breakCallback_ ? 500 : -1, &ready, &error)) {
                RaiseSystemError(errors, "select", "accept", error);
                return -1;
            }
            if (ready) break;
        }
        int fd = -1;
        SysError error;
        if (sockets_.Accept(listenFd_, &fd, nullptr, &error)) return fd;
        // The connection that woke us may be gone again (reset before we took it).
        if (platform::IsSocketRetry(error)) continue;
        RaiseNetworkError(errors, "accept", "socket", error.code);
        errors.Raise(MsgRpc::TcpAcceptFailed);
        return -1;
    }
}

// Accepted transports are marked as accepted, unlike those from Connect.
std::unique_ptr<NetTransportBase> NetTcpEndPoint::Accept(ErrorSet &errors) {
    int fd = AcceptSocket(errors);
    if (fd < 0) return nullptr;
    return MakeTransport(fd, true, errors);
}

}  // namespace clientlib
