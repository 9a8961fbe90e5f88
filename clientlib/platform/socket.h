// Sockets: everything the TCP and TLS transports ask of the operating system about stream
// sockets and name resolution. The network layer (clientlib/net) never calls the system
// itself, only a Sockets, so that a test can put a SocketWrapper in between and make
// exactly the call it chooses fail.
//
// Contract (both back-ends): every operation returns true on success and false with the
// system's error in *error (which may be null). A socket is a small non-negative integer
// handle owned by whoever opened it; -1 is "no socket". Every socket made here is
// non-blocking and close-on-exec from its first moment (a child process inherits none);
// Connect and Accept wait themselves where they must. Calls are safe from any thread; one
// socket is used by one thread at a time. Nothing here raises a signal: a send to a peer
// that has gone away fails with the "broken pipe" error instead of killing the process.
//
// Resolver failures carry the resolver's own code (POSIX: the negative EAI_* value, whose
// text comes from gai_strerror through SystemErrorMessage; EAI_SYSTEM is reported as the
// errno it stands for). Socket failures carry the system's error number.
//
// Families and resolver flags are portable values: the numbers Winsock uses, which are also
// what trace lines print, so a trace reads the same on every platform. The back-end maps
// them to its own.
//
// POSIX back-end (posix_socket.cpp): getaddrinfo/getnameinfo/inet_ntop; socket with
// SOCK_NONBLOCK|SOCK_CLOEXEC; setsockopt/getsockopt with int values (SO_KEEPALIVE,
// TCP_KEEPIDLE, TCP_KEEPINTVL, ...); bind; listen; accept4 with SOCK_NONBLOCK|SOCK_CLOEXEC;
// connect without blocking (poll for writability, then SO_ERROR); send with MSG_NOSIGNAL;
// recv (optionally MSG_PEEK); getsockname/getpeername; fcntl(O_NONBLOCK); close; poll (not
// select, so a handle above 1023 works). Every wait that EINTR interrupts is resumed with
// the time that remains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "clientlib/platform/sys_error.h"

namespace clientlib::platform {

// Address families by their Winsock numbers.
enum class AddressFamily : int {
    Unspecified = 0,
    IPv4 = 2,
    IPv6 = 23,
    Other = -1,  // anything else the system may report (a local socket, ...)
};

// Resolver flags by their Winsock values; combine with |.
enum ResolveFlags : int {
    ResolvePassive = 0x1,       // an address to bind to (the wildcard when there is no host)
    ResolveNumericHost = 0x4,   // the host must be a literal address
    ResolveAll = 0x100,         // with ResolveV4Mapped: IPv6 and mapped IPv4 addresses
    ResolveAddrConfig = 0x400,  // only families configured on this machine
    ResolveV4Mapped = 0x800,    // IPv4 addresses as mapped IPv6 addresses when IPv6 is asked
};

// Flags of HostName.
enum NameInfoFlags : int {
    NameInfoNameRequired = 0x1,  // fail instead of answering with the numeric form
    NameInfoNumericHost = 0x2,   // the numeric form only, no lookup
};

// The socket types and protocol as trace lines print them (the same number everywhere).
constexpr int kSocketTypeStream = 1;
constexpr int kProtocolTcp = 6;

// A socket address in the system's own form, kept as opaque bytes. Only the back-end reads
// the bytes; callers copy it around and ask the functions below about it.
struct SocketAddress {
    static constexpr size_t kCapacity = 128;
    AddressFamily family = AddressFamily::Unspecified;
    uint32_t length = 0;  // bytes of storage in use
    unsigned char storage[kCapacity] = {};
};

// Readiness that Wait reports.
enum WaitReady : int {
    WaitNone = 0,
    WaitReadable = 0x1,  // data, the peer's end of stream or an error can be read
    WaitWritable = 0x2,  // a send can progress (or will report the error)
};

// Socket options, each an int value.
enum class SocketOption {
    SendBuffer,         // SO_SNDBUF, bytes
    ReceiveBuffer,      // SO_RCVBUF, bytes
    SendLowWater,       // SO_SNDLOWAT, bytes
    KeepAlive,          // SO_KEEPALIVE, 0 or 1
    KeepAliveIdle,      // seconds before the first keepalive probe (TCP_KEEPIDLE)
    KeepAliveInterval,  // seconds between probes (TCP_KEEPINTVL)
    ReuseAddress,       // SO_REUSEADDR, 0 or 1
    V6Only,             // IPV6_V6ONLY, 0 or 1 (IPv6 sockets only)
    NoDelay,            // TCP_NODELAY, 0 or 1
    Linger,             // SO_LINGER: -1 off, else on with this many seconds (0: close resets)
    PendingError,       // SO_ERROR, read only; reading clears it
};

class Sockets {
public:
    virtual ~Sockets() = default;

    // getaddrinfo for stream sockets of the given family. host or port may be null or empty
    // (none). On success out holds the IPv4 and IPv6 answers in the resolver's order
    // (anything else is left out).
    virtual bool Resolve(const char *host, const char *port, AddressFamily family, int flags,
                         std::vector<SocketAddress> *out, SysError *error) = 0;
    // getnameinfo: the host name (or numeric text) of an address, without the port.
    virtual bool HostName(const SocketAddress &address, int flags, std::string *name, SysError *error) = 0;

    // A new TCP stream socket of the family (IPv4 or IPv6), non-blocking and close-on-exec.
    virtual bool Open(AddressFamily family, int *socket, SysError *error) = 0;
    virtual bool SetOption(int socket, SocketOption option, int value, SysError *error) = 0;
    virtual bool GetOption(int socket, SocketOption option, int *value, SysError *error) = 0;
    virtual bool Bind(int socket, const SocketAddress &address, SysError *error) = 0;
    virtual bool Listen(int socket, int backlog, SysError *error) = 0;
    // Takes one pending connection: *accepted is a new non-blocking, close-on-exec socket
    // and *peer (may be null) its peer's address. On a non-blocking listening socket with no
    // pending connection this fails with the "would block" error; an interrupted call is
    // repeated.
    virtual bool Accept(int socket, int *accepted, SocketAddress *peer, SysError *error) = 0;
    // Connects and waits for the outcome: at most timeoutMs milliseconds (negative: until
    // the system gives up). A time-out fails with the "timed out" error; the socket stays
    // non-blocking either way.
    virtual bool Connect(int socket, const SocketAddress &address, int timeoutMs, SysError *error) = 0;
    // One send call: *sent bytes went (possibly fewer than size). Never blocks on a
    // non-blocking socket and never raises SIGPIPE (a closed peer gives "broken pipe").
    virtual bool Send(int socket, const void *data, size_t size, size_t *sent, SysError *error) = 0;
    // One receive call: *got bytes arrived, 0 at the peer's end of stream. With peek the
    // bytes stay queued for the next receive.
    virtual bool Receive(int socket, void *buffer, size_t size, bool peek, size_t *got, SysError *error) = 0;
    virtual bool LocalAddress(int socket, SocketAddress *address, SysError *error) = 0;
    virtual bool PeerAddress(int socket, SocketAddress *address, SysError *error) = 0;
    virtual bool SetBlocking(int socket, bool blocking, SysError *error) = 0;
    // Waits until the socket is ready for one of the wanted directions, at most timeoutMs
    // milliseconds (negative: no limit; 0: just look). *ready gets WaitReady bits, WaitNone
    // on time-out. A hang-up or error condition counts as ready in every wanted direction,
    // so the next send or receive reports it. An interrupted wait resumes with the time
    // that remains. Any handle value works (no descriptor-set limit).
    virtual bool Wait(int socket, bool wantRead, bool wantWrite, int timeoutMs, int *ready,
                      SysError *error) = 0;
    // Closes the socket; it is gone even when this reports a failure (never retried).
    virtual bool Close(int socket, SysError *error) = 0;
};

// The sockets of this process.
Sockets &SystemSockets();

// Forwards every call to another Sockets; a test derives from it and overrides the one call
// it wants to fail.
class SocketWrapper : public Sockets {
public:
    explicit SocketWrapper(Sockets &target) : target_(target) {}
    Sockets &target() { return target_; }

    bool Resolve(const char *h, const char *p, AddressFamily f, int fl, std::vector<SocketAddress> *o,
                 SysError *e) override {
        return target_.Resolve(h, p, f, fl, o, e);
    }
    bool HostName(const SocketAddress &a, int f, std::string *n, SysError *e) override {
        return target_.HostName(a, f, n, e);
    }
    bool Open(AddressFamily f, int *s, SysError *e) override { return target_.Open(f, s, e); }
    bool SetOption(int s, SocketOption o, int v, SysError *e) override {
        return target_.SetOption(s, o, v, e);
    }
    bool GetOption(int s, SocketOption o, int *v, SysError *e) override {
        return target_.GetOption(s, o, v, e);
    }
    bool Bind(int s, const SocketAddress &a, SysError *e) override { return target_.Bind(s, a, e); }
    bool Listen(int s, int b, SysError *e) override { return target_.Listen(s, b, e); }
    bool Accept(int s, int *a, SocketAddress *p, SysError *e) override { return target_.Accept(s, a, p, e); }
    bool Connect(int s, const SocketAddress &a, int t, SysError *e) override {
        return target_.Connect(s, a, t, e);
    }
    bool Send(int s, const void *d, size_t n, size_t *sent, SysError *e) override {
        return target_.Send(s, d, n, sent, e);
    }
    bool Receive(int s, void *b, size_t n, bool peek, size_t *got, SysError *e) override {
        return target_.Receive(s, b, n, peek, got, e);
    }
    bool LocalAddress(int s, SocketAddress *a, SysError *e) override { return target_.LocalAddress(s, a, e); }
    bool PeerAddress(int s, SocketAddress *a, SysError *e) override { return target_.PeerAddress(s, a, e); }
    bool SetBlocking(int s, bool b, SysError *e) override { return target_.SetBlocking(s, b, e); }
    bool Wait(int s, bool r, bool w, int t, int *ready, SysError *e) override {
        return target_.Wait(s, r, w, t, ready, e);
    }
    bool Close(int s, SysError *e) override { return target_.Close(s, e); }

private:
    Sockets &target_;
};

// The port of an IPv4 or IPv6 address; -1 for other families.
int AddressPort(const SocketAddress &address);
// Sets the port of an IPv4 or IPv6 address (false for other families).
bool SetAddressPort(SocketAddress &address, int port);
// True when every byte of the IPv4 or IPv6 host address is zero (the wildcard).
bool AddressIsUnspecified(const SocketAddress &address);
// The numeric host text: "127.0.0.1", "::1" (no brackets, no port); false for other
// families or when the system cannot convert it.
bool NumericAddressText(const SocketAddress &address, std::string *text);

// The socket errors the network layer decides on, so that it needs no errno values.
// "Try again": would block, or interrupted by a signal.
bool IsSocketRetry(const SysError &error);
// The peer has gone away (broken pipe, connection reset).
bool IsPeerGone(const SysError &error);
// The resolver refused the flags or family (Winsock: WSAEINVAL).
bool IsResolverBadFlags(const SysError &error);
// The resolver found no address for the host (Winsock: WSAHOST_NOT_FOUND).
bool IsResolverNotFound(const SysError &error);
// The connect or wait ran out of time.
bool IsTimedOut(const SysError &error);
// The error a caller reports for a peer that speaks another protocol (EPROTO here).
SysError ProtocolError();

}  // namespace clientlib::platform
