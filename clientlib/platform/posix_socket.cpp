// POSIX sockets. System calls: getaddrinfo/freeaddrinfo, getnameinfo, inet_ntop, socket,
// setsockopt/getsockopt, bind, listen, accept4, connect, send, recv, getsockname,
// getpeername, fcntl, poll, close, clock_gettime (through std::chrono::steady_clock).
// Assumes Linux: SOCK_NONBLOCK|SOCK_CLOEXEC on socket and accept4, MSG_NOSIGNAL,
// TCP_KEEPIDLE/TCP_KEEPINTVL.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <memory>

#include "clientlib/platform/socket.h"

namespace clientlib::platform {
namespace {

// Implements the Sockets interface over Linux system calls and adds free helpers that read and
// edit SocketAddress bytes and classify SysError codes. Each PosixSockets method makes one system
// call, or a connect, poll and SO_ERROR read for Connect. It returns true on success; otherwise it
// stores the error number through Fail and returns false. Fail turns a zero code into EIO, so a
// failure never carries code 0. Addresses pass between calls as raw sockaddr bytes in
// SocketAddress, written by Store and read back through AsSockaddr. Sockets from Open and Accept
// are non-blocking, so Connect and Wait get their timeouts from PollOne.
bool Fail(SysError *error, int code) {
    if (error) *error = SysError{code ? code : EIO};
    return false;
}

// Reads errno, so it must be called before any other call can change it.
bool Fail(SysError *error) { return Fail(error, errno); }

// Unspecified and Other both map to AF_UNSPEC, which lets getaddrinfo return IPv4 and IPv6 results
// together.
int ToSystemFamily(AddressFamily family) {
    switch (family) {
        case AddressFamily::IPv4:
            return AF_INET;
        case AddressFamily::IPv6:
            return AF_INET6;
        default:
            return AF_UNSPEC;
    }
}

// Any family outside the three named ones becomes Other, for example AF_UNIX.
AddressFamily FromSystemFamily(int family) {
    switch (family) {
        case AF_INET:
            return AddressFamily::IPv4;
        case AF_INET6:
            return AddressFamily::IPv6;
        case AF_UNSPEC:
            return AddressFamily::Unspecified;
        default:
            return AddressFamily::Other;
    }
}

// The portable resolver flags and their glibc values (which differ: AI_ALL is 0x10 here).
struct FlagMapping {
    int portable;
    int system;
};
constexpr FlagMapping kResolveFlagTable[] = {
    {ResolvePassive, AI_PASSIVE},       {ResolveNumericHost, AI_NUMERICHOST}, {ResolveAll, AI_ALL},
    {ResolveAddrConfig, AI_ADDRCONFIG}, {ResolveV4Mapped, AI_V4MAPPED},
};

// Translates bit by bit, so portable bits with no table entry are dropped; for example
// ResolvePassive|ResolveAll yields AI_PASSIVE|AI_ALL.
int ToSystemResolveFlags(int flags) {
    int out = 0;
    for (const FlagMapping &m : kResolveFlagTable) {
        if (flags & m.portable) out |= m.system;
    }
    return out;
}

// Copies at most kCapacity bytes, and length records the bytes kept. The family is read only when
// the copy covers the sa_family field; a zero-length address gets Other. The result is built in a
// local and assigned once, so out is never left half written.
void Store(SocketAddress *out, const void *addr, socklen_t length) {
    SocketAddress a;
    size_t n = length < SocketAddress::kCapacity ? length : SocketAddress::kCapacity;
    std::memcpy(a.storage, addr, n);
    a.length = static_cast<uint32_t>(n);
    sa_family_t family = AF_UNSPEC;
    if (n >= offsetof(sockaddr, sa_family) + sizeof family)
        std::memcpy(&family, a.storage + offsetof(sockaddr, sa_family), sizeof family);
    a.family = n > 0 ? FromSystemFamily(family) : AddressFamily::Other;
    *out = a;
}

// The pointer is valid only while the SocketAddress lives; pass address.length with it, not the
// storage capacity.
const sockaddr *AsSockaddr(const SocketAddress &a) { return reinterpret_cast<const sockaddr *>(a.storage); }

// Linger is not mapped because it takes a linger struct rather than an int; SetOption and
// GetOption handle it before calling here, so false reaches their EINVAL only for values outside
// the enum.
bool LevelAndName(SocketOption option, int *level, int *name) {
    switch (option) {
        case SocketOption::SendBuffer:
            *level = SOL_SOCKET, *name = SO_SNDBUF;
            return true;
        case SocketOption::ReceiveBuffer:
            *level = SOL_SOCKET, *name = SO_RCVBUF;
            return true;
        case SocketOption::SendLowWater:
            *level = SOL_SOCKET, *name = SO_SNDLOWAT;
            return true;
        case SocketOption::KeepAlive:
            *level = SOL_SOCKET, *name = SO_KEEPALIVE;
            return true;
        case SocketOption::KeepAliveIdle:
            *level = IPPROTO_TCP, *name = TCP_KEEPIDLE;
            return true;
        case SocketOption::KeepAliveInterval:
            *level = IPPROTO_TCP, *name = TCP_KEEPINTVL;
            return true;
        case SocketOption::ReuseAddress:
            *level = SOL_SOCKET, *name = SO_REUSEADDR;
            return true;
        case SocketOption::V6Only:
            *level = IPPROTO_IPV6, *name = IPV6_V6ONLY;
            return true;
        case SocketOption::NoDelay:
            *level = IPPROTO_TCP, *name = TCP_NODELAY;
            return true;
        case SocketOption::PendingError:
            *level = SOL_SOCKET, *name = SO_ERROR;
            return true;
        case SocketOption::Linger:
            break;
    }
    return false;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left of timeoutMs since start; -1 (no limit) stays -1, never below 0.
int Remaining(int timeoutMs, Clock::time_point start) {
    // Example: timeoutMs 500 with 180 ms spent gives 320; with 600 ms spent it gives 0, so the
    // next poll returns at once.
    if (timeoutMs < 0) return -1;
    int64_t spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    int64_t left = static_cast<int64_t>(timeoutMs) - spent;
    return left > 0 ? static_cast<int>(left) : 0;
}

// Restarts after EINTR with only the time left. A timeout returns true with revents 0, which
// callers read as timed out; POLLNVAL, meaning the descriptor is not open, becomes an EBADF
// failure.
bool PollOne(int socket, short events, int timeoutMs, short *revents, SysError *error) {
    Clock::time_point start = Clock::now();
    int wait = timeoutMs;
    for (;;) {
        pollfd p{socket, events, 0};
        int rc = ::poll(&p, 1, wait);
        if (rc >= 0) {
            *revents = rc > 0 ? p.revents : 0;
            if (rc > 0 && (p.revents & POLLNVAL)) return Fail(error, EBADF);
            return true;
        }
        // Recomputing the wait keeps repeated signals from stretching the total past timeoutMs.
        if (errno != EINTR) return Fail(error);
        wait = Remaining(timeoutMs, start);
    }
}

// Has no fields; every method works only on its arguments and the system.
class PosixSockets final : public Sockets {
public:
    bool Resolve(const char *host, const char *port, AddressFamily family, int flags,
                 std::vector<SocketAddress> *out, SysError *error) override {
        addrinfo hints;
        std::memset(&hints, 0, sizeof hints);
        hints.ai_family = ToSystemFamily(family);
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = ToSystemResolveFlags(flags);
        addrinfo *list = nullptr;
        // Empty texts are passed as null, which getaddrinfo reads as no host or no port; it fails
        // when both are absent.
        int rc = ::getaddrinfo(host && *host ? host : nullptr, port && *port ? port : nullptr, &hints, &list);
        // Resolver codes are stored as they are; only EAI_SYSTEM is replaced by the errno behind
        // it.
        if (rc != 0) return Fail(error, rc == EAI_SYSTEM ? errno : rc);
        // Frees the list on every return path from here on.
        std::unique_ptr<addrinfo, void (*)(addrinfo *)> owner(list, ::freeaddrinfo);
        // out is cleared only after a successful lookup, so a failure leaves its old contents in
        // place.
        out->clear();
        for (addrinfo *a = list; a; a = a->ai_next) {
            // Only IPv4 and IPv6 entries are kept, so a successful lookup can still return an
            // empty list.
            if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
            SocketAddress s;
            Store(&s, a->ai_addr, a->ai_addrlen);
            out->push_back(s);
        }
        return true;
    }

    bool HostName(const SocketAddress &address, int flags, std::string *name, SysError *error) override {
        char host[NI_MAXHOST];
        int sys = 0;
        // Only these two flags are translated; others are ignored. Only the host is asked for,
        // since the service buffer is null.
        if (flags & NameInfoNameRequired) sys |= NI_NAMEREQD;
        if (flags & NameInfoNumericHost) sys |= NI_NUMERICHOST;
        int rc = ::getnameinfo(AsSockaddr(address), address.length, host, sizeof host, nullptr, 0, sys);
        if (rc != 0) return Fail(error, rc == EAI_SYSTEM ? errno : rc);
        name->assign(host);
        return true;
    }

    bool Open(AddressFamily family, int *socket, SysError *error) override {
        // Every socket is TCP, non-blocking and close-on-exec from creation, so connect returns at
        // once and later child processes do not inherit it.
        int fd = ::socket(ToSystemFamily(family), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) return Fail(error);
        *socket = fd;
        return true;
    }

    bool SetOption(int socket, SocketOption option, int value, SysError *error) override {
        // Linger is given in seconds: 0 or more turns it on with that timeout, and a negative
        // value turns it off. For example, 5 gives l_onoff 1 and l_linger 5, while -1 gives
        // l_onoff 0.
        if (option == SocketOption::Linger) {
            linger l;
            l.l_onoff = value >= 0 ? 1 : 0;
            l.l_linger = value >= 0 ? value : 0;
            if (::setsockopt(socket, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) return Fail(error);
            return true;
        }
        int level = 0, name = 0;
        if (!LevelAndName(option, &level, &name)) return Fail(error, EINVAL);
        if (::setsockopt(socket, level, name, &value, sizeof value) != 0) return Fail(error);
        return true;
    }

    bool GetOption(int socket, SocketOption option, int *value, SysError *error) override {
        if (option == SocketOption::Linger) {
            linger l;
            socklen_t len = sizeof l;
            // Reverses SetOption's encoding: off reads back as -1, on as its seconds.
            if (::getsockopt(socket, SOL_SOCKET, SO_LINGER, &l, &len) != 0) return Fail(error);
            *value = l.l_onoff ? l.l_linger : -1;
            return true;
        }
        int level = 0, name = 0;
        if (!LevelAndName(option, &level, &name)) return Fail(error, EINVAL);
        int v = 0;
        socklen_t len = sizeof v;
        // Every other option is read as one int, the same form SetOption writes.
        if (::getsockopt(socket, level, name, &v, &len) != 0) return Fail(error);
        *value = v;
        return true;
    }

    bool Bind(int socket, const SocketAddress &address, SysError *error) override {
        if (::bind(socket, AsSockaddr(address), address.length) != 0) return Fail(error);
        return true;
    }

    bool Listen(int socket, int backlog, SysError *error) override {
        if (::listen(socket, backlog) != 0) return Fail(error);
        return true;
    }

    bool Accept(int socket, int *accepted, SocketAddress *peer, SysError *error) override {
        sockaddr_storage ss;
        for (;;) {
            socklen_t len = sizeof ss;
            // len is reset on each pass because accept4 overwrites it. The accepted socket gets
            // the same non-blocking and close-on-exec flags that Open sets.
            int fd = ::accept4(socket, reinterpret_cast<sockaddr *>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                *accepted = fd;
                // peer is optional; null skips the copy.
                if (peer) Store(peer, &ss, len);
                return true;
            }
            // Only EINTR is retried; on a non-blocking listener an empty queue fails with EAGAIN,
            // which IsSocketRetry recognises.
            if (errno != EINTR) return Fail(error);
        }
    }

    bool Connect(int socket, const SocketAddress &address, int timeoutMs, SysError *error) override {
        // An immediate 0 needs no wait.
        if (::connect(socket, AsSockaddr(address), address.length) == 0) return true;
        // EINTR on a non-blocking connect leaves the attempt running, like EINPROGRESS; its
        // outcome is read from SO_ERROR once the socket is writable.
        if (errno != EINPROGRESS && errno != EINTR) return Fail(error);
        short revents = 0;
        // Writability marks the end of the attempt, whether it succeeded or failed.
        if (!PollOne(socket, POLLOUT, timeoutMs, &revents, error)) return false;
        // revents 0 means PollOne timed out; a timeoutMs of -1 waits without limit.
        if (revents == 0) return Fail(error, ETIMEDOUT);
        int pending = 0;
        socklen_t len = sizeof pending;
        // SO_ERROR holds the attempt's outcome; for example, a refused connection yields
        // ECONNREFUSED, which becomes the failure code.
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &len) != 0) return Fail(error);
        if (pending != 0) return Fail(error, pending);
        return true;
    }

    bool Send(int socket, const void *data, size_t size, size_t *sent, SysError *error) override {
        // MSG_NOSIGNAL makes sending to a closed peer fail with EPIPE instead of raising SIGPIPE.
        // A short send is still success, with sent below size, and the caller sends the rest.
        ssize_t n = ::send(socket, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            *sent = 0;
            return Fail(error);
        }
        *sent = static_cast<size_t>(n);
        return true;
    }

    bool Receive(int socket, void *buffer, size_t size, bool peek, size_t *got, SysError *error) override {
        // A result of 0 when size is above 0 means the peer closed its side. With peek, the bytes
        // stay queued for the next read.
        ssize_t n = ::recv(socket, buffer, size, peek ? MSG_PEEK : 0);
        if (n < 0) {
            *got = 0;
            return Fail(error);
        }
        *got = static_cast<size_t>(n);
        return true;
    }

    bool LocalAddress(int socket, SocketAddress *address, SysError *error) override {
        sockaddr_storage ss;
        socklen_t len = sizeof ss;
        // len comes back as the address's real size, which Store keeps as the length.
        if (::getsockname(socket, reinterpret_cast<sockaddr *>(&ss), &len) != 0) return Fail(error);
        Store(address, &ss, len);
        return true;
    }

    bool PeerAddress(int socket, SocketAddress *address, SysError *error) override {
        sockaddr_storage ss;
        socklen_t len = sizeof ss;
        if (::getpeername(socket, reinterpret_cast<sockaddr *>(&ss), &len) != 0) return Fail(error);
        Store(address, &ss, len);
        return true;
    }

    bool SetBlocking(int socket, bool blocking, SysError *error) override {
        // Reads the flags first so only O_NONBLOCK changes; the second fcntl is skipped when the
        // mode already matches.
        int flags = ::fcntl(socket, F_GETFL);
        if (flags < 0) return Fail(error);
        int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
        if (wanted != flags && ::fcntl(socket, F_SETFL, wanted) != 0) return Fail(error);
        return true;
    }

    bool Wait(int socket, bool wantRead, bool wantWrite, int timeoutMs, int *ready,
              SysError *error) override {
        // With both wants false, poll still reports errors and hangups, but neither bit is set in
        // ready.
        short events = static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
        short revents = 0;
        if (!PollOne(socket, events, timeoutMs, &revents, error)) return false;
        int r = WaitNone;
        // An error or hangup counts as ready in each requested direction, so the caller's next
        // recv or send reports the condition. A timeout leaves ready as WaitNone.
        bool trouble = (revents & (POLLERR | POLLHUP)) != 0;
        if (wantRead && ((revents & POLLIN) || trouble)) r |= WaitReadable;
        if (wantWrite && ((revents & POLLOUT) || trouble)) r |= WaitWritable;
        *ready = r;
        return true;
    }

    bool Close(int socket, SysError *error) override {
        // Never retried after EINTR: the descriptor is released either way on Linux, and a
        // second close could hit a descriptor another thread has just opened.
        if (::close(socket) != 0) return Fail(error);
        return true;
    }
};

}  // namespace

// A function-local static is built on the first call, with initialisation thread-safe since C++11,
// and every caller gets the same object.
Sockets &SystemSockets() {
    static PosixSockets sockets;
    return sockets;
}

// Copies into an aligned struct instead of casting the byte storage, then converts the port to
// host order. Returns -1 when the address is not IPv4 or IPv6, or is shorter than its struct.
int AddressPort(const SocketAddress &address) {
    if (address.family == AddressFamily::IPv4 && address.length >= sizeof(sockaddr_in)) {
        sockaddr_in in;
        std::memcpy(&in, address.storage, sizeof in);
        return ntohs(in.sin_port);
    }
    if (address.family == AddressFamily::IPv6 && address.length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 in6;
        std::memcpy(&in6, address.storage, sizeof in6);
        return ntohs(in6.sin6_port);
    }
    return -1;
}

bool SetAddressPort(SocketAddress &address, int port) {
    // The port is cut to 16 bits before conversion to network order. For other families or short
    // addresses it returns false and leaves the address unchanged.
    uint16_t p = htons(static_cast<uint16_t>(port));
    if (address.family == AddressFamily::IPv4 && address.length >= sizeof(sockaddr_in)) {
        std::memcpy(address.storage + offsetof(sockaddr_in, sin_port), &p, sizeof p);
        return true;
    }
    if (address.family == AddressFamily::IPv6 && address.length >= sizeof(sockaddr_in6)) {
        std::memcpy(address.storage + offsetof(sockaddr_in6, sin6_port), &p, sizeof p);
        return true;
    }
    return false;
}

// True only when every byte of the IPv4 or IPv6 address field is zero; the port is not examined.
bool AddressIsUnspecified(const SocketAddress &address) {
    const unsigned char *bytes = nullptr;
    size_t n = 0;
    if (address.family == AddressFamily::IPv4 && address.length >= sizeof(sockaddr_in)) {
        bytes = address.storage + offsetof(sockaddr_in, sin_addr);
        n = sizeof(in_addr);
    } else if (address.family == AddressFamily::IPv6 && address.length >= sizeof(sockaddr_in6)) {
        bytes = address.storage + offsetof(sockaddr_in6, sin6_addr);
        n = sizeof(in6_addr);
    } else {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

bool NumericAddressText(const SocketAddress &address, std::string *text) {
    // INET6_ADDRSTRLEN is large enough for the text of either family.
    char buf[INET6_ADDRSTRLEN];
    const void *src = nullptr;
    int family = 0;
    if (address.family == AddressFamily::IPv4 && address.length >= sizeof(sockaddr_in)) {
        src = address.storage + offsetof(sockaddr_in, sin_addr);
        family = AF_INET;
    } else if (address.family == AddressFamily::IPv6 && address.length >= sizeof(sockaddr_in6)) {
        src = address.storage + offsetof(sockaddr_in6, sin6_addr);
        family = AF_INET6;
    } else {
        return false;
    }
    // inet_ntop wants an aligned address; copy the bytes out of the opaque storage first.
    unsigned char aligned[sizeof(in6_addr)];
    std::memcpy(aligned, src, family == AF_INET ? sizeof(in_addr) : sizeof(in6_addr));
    // On failure, text is left unchanged.
    if (!::inet_ntop(family, aligned, buf, sizeof buf)) return false;
    text->assign(buf);
    return true;
}

// EWOULDBLOCK may equal EAGAIN; both are tested for systems where they differ. EINTR counts
// because the same call can simply be repeated.
bool IsSocketRetry(const SysError &error) {
    return error.code == EAGAIN || error.code == EWOULDBLOCK || error.code == EINTR;
}

// EPIPE comes from Send after the peer closed; ECONNRESET comes from a reset connection.
bool IsPeerGone(const SysError &error) { return error.code == EPIPE || error.code == ECONNRESET; }

// These are resolver codes as stored by Resolve and HostName; on glibc they are negative and so
// never collide with errno values.
bool IsResolverBadFlags(const SysError &error) {
    return error.code == EAI_BADFLAGS || error.code == EAI_FAMILY;
}

// EAI_NODATA and EAI_ADDRFAMILY exist only on some systems, hence the guards.
bool IsResolverNotFound(const SysError &error) {
    if (error.code == EAI_NONAME) return true;
#ifdef EAI_NODATA
    if (error.code == EAI_NODATA) return true;
#endif
#ifdef EAI_ADDRFAMILY
    if (error.code == EAI_ADDRFAMILY) return true;
#endif
    return false;
}

// Matches both Connect's poll timeout and ETIMEDOUT reported by the kernel.
bool IsTimedOut(const SysError &error) { return error.code == ETIMEDOUT; }

// For faults in exchanged data rather than in a system call.
SysError ProtocolError() { return SysError{EPROTO}; }

}  // namespace clientlib::platform
