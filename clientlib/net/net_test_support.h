// Test helpers for the network folder: configurables restored after each test, trace
// capture, a break callback with a deadline, and small loopback peers built on the
// platform sockets. Every wait here is bounded; nothing leaves loopback.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "clientlib/net/break_callback.h"
#include "clientlib/platform/socket.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/trace_output.h"
#include "testing/trace_capture.h"

namespace net_test {

using Clock = std::chrono::steady_clock;

inline int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Snapshots the whole configurables table and puts it back when the test ends.
class ConfigScope {
public:
    ConfigScope() { std::memcpy(saved_, clientlib::Configurables, sizeof saved_); }
    ~ConfigScope() { std::memcpy(clientlib::Configurables, saved_, sizeof saved_); }
    void Set(const char *text) { clientlib::ApplySettingText(text); }
    void Set(clientlib::ConfigPosition position, int value) {
        clientlib::Configurables[position].value = value;
        clientlib::Configurables[position].isSet = 1;
    }

private:
    clientlib::ConfigEntry saved_[clientlib::ConfigurableCount + 1];
};

using TraceCapture = testing_support::TraceCapture;

// Alive until its deadline, asked every pollMs.
class DeadlineBreak : public clientlib::BreakCallback {
public:
    explicit DeadlineBreak(int ms, int pollMs = 50)
        : deadline_(Clock::now() + std::chrono::milliseconds(ms)), pollMs_(pollMs) {}
    bool IsAlive() override { return Clock::now() < deadline_; }
    int PollInterval(int) override { return pollMs_; }

private:
    Clock::time_point deadline_;
    int pollMs_;
};

inline clientlib::platform::Sockets &Sys() { return clientlib::platform::SystemSockets(); }

inline bool LoopbackAddress(clientlib::platform::AddressFamily family, int port,
                            clientlib::platform::SocketAddress *out) {
    std::vector<clientlib::platform::SocketAddress> found;
    const char *host = family == clientlib::platform::AddressFamily::IPv6 ? "::1" : "127.0.0.1";
    if (!Sys().Resolve(host, std::to_string(port).c_str(), family, clientlib::platform::ResolveNumericHost,
                       &found, nullptr) ||
        found.empty())
        return false;
    *out = found[0];
    return true;
}

// A listening loopback socket with a kernel-chosen port; -1 when it cannot be made.
inline int ListenLoopback(clientlib::platform::AddressFamily family, int *port) {
    clientlib::platform::SocketAddress a;
    int fd = -1;
    if (!LoopbackAddress(family, 0, &a) || !Sys().Open(family, &fd, nullptr)) return -1;
    if (!Sys().Bind(fd, a, nullptr) || !Sys().Listen(fd, 8, nullptr) ||
        !Sys().LocalAddress(fd, &a, nullptr)) {
        Sys().Close(fd, nullptr);
        return -1;
    }
    *port = clientlib::platform::AddressPort(a);
    return fd;
}

// A port on which nothing listens right now (bound once, then released).
inline int RefusingPort(clientlib::platform::AddressFamily family) {
    clientlib::platform::SocketAddress a;
    int fd = -1;
    if (!LoopbackAddress(family, 0, &a) || !Sys().Open(family, &fd, nullptr)) return -1;
    int port = -1;
    if (Sys().Bind(fd, a, nullptr) && Sys().LocalAddress(fd, &a, nullptr))
        port = clientlib::platform::AddressPort(a);
    Sys().Close(fd, nullptr);
    return port;
}

inline bool Ipv6LoopbackAvailable() {
    int port = 0;
    int fd = ListenLoopback(clientlib::platform::AddressFamily::IPv6, &port);
    if (fd < 0) return false;
    Sys().Close(fd, nullptr);
    return true;
}

// Accepts one connection within ms; -1 otherwise.
inline int AcceptWithin(int listenFd, int ms) {
    int ready = 0, fd = -1;
    if (!Sys().Wait(listenFd, true, false, ms, &ready, nullptr) || !ready) return -1;
    return Sys().Accept(listenFd, &fd, nullptr, nullptr) ? fd : -1;
}

// Connects a socket to 127.0.0.1 / ::1 port within 2 s; -1 otherwise.
inline int ConnectLoopback(clientlib::platform::AddressFamily family, int port) {
    clientlib::platform::SocketAddress a;
    int fd = -1;
    if (!LoopbackAddress(family, port, &a) || !Sys().Open(family, &fd, nullptr)) return -1;
    if (!Sys().Connect(fd, a, 2000, nullptr)) {
        Sys().Close(fd, nullptr);
        return -1;
    }
    return fd;
}

// Sends all of data within ms.
inline bool SendAll(int fd, const std::string &data, int ms) {
    Clock::time_point start = Clock::now();
    size_t done = 0;
    while (done < data.size() && MsSince(start) < ms) {
        size_t sent = 0;
        clientlib::platform::SysError e;
        if (Sys().Send(fd, data.data() + done, data.size() - done, &sent, &e)) {
            done += sent;
        } else if (clientlib::platform::IsSocketRetry(e)) {
            int ready = 0;
            Sys().Wait(fd, false, true, 50, &ready, nullptr);
        } else {
            return false;
        }
    }
    return done == data.size();
}

// Reads until the peer closes, max bytes arrive or ms pass.
inline std::string ReceiveAll(int fd, size_t max, int ms) {
    std::string out;
    Clock::time_point start = Clock::now();
    char buf[65536];
    while (out.size() < max && MsSince(start) < ms) {
        int ready = 0;
        if (!Sys().Wait(fd, true, false, 50, &ready, nullptr)) break;
        if (!ready) continue;
        size_t got = 0;
        clientlib::platform::SysError e;
        if (!Sys().Receive(fd, buf, sizeof buf, false, &got, &e)) {
            if (clientlib::platform::IsSocketRetry(e)) continue;
            break;
        }
        if (got == 0) break;
        out.append(buf, got);
    }
    return out;
}

// A thread that is always joined; the function it runs must end by itself in bounded time.
class PeerThread {
public:
    template <typename F>
    explicit PeerThread(F f) : thread_(std::move(f)) {}
    ~PeerThread() { Join(); }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

}  // namespace net_test
