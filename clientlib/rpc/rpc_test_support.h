// Test helpers for the RPC folder: message bytes built independently of the code under test,
// an endpoint that hands out a prepared transport, a loopback peer that plays the server
// side of a conversation frame by frame, and a watchdog. Every wait here is bounded; nothing
// leaves loopback.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "clientlib/net/net_end_point_base.h"
#include "clientlib/net/net_test_support.h"
#include "clientlib/platform/socket.h"

namespace rpc_test {

using net_test::Clock;
using net_test::MsSince;

// ---- message bytes ----

inline std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// One variable as it lies in a body.
inline std::string Var(const std::string &name, const std::string &value) {
    return name + std::string(1, '\0') + Le32(static_cast<uint32_t>(value.size())) + value +
           std::string(1, '\0');
}

using Vars = std::vector<std::pair<std::string, std::string>>;

// A body of the variables in order, then "func" = func (none when func is empty).
inline std::string Body(const Vars &vars, const std::string &func = "") {
    std::string body;
    for (const auto &v : vars) body += Var(v.first, v.second);
    if (!func.empty()) body += Var("func", func);
    return body;
}

// The header (check byte, length) and the body.
inline std::string Frame(const std::string &body) {
    std::string length = Le32(static_cast<uint32_t>(body.size()));
    char check = static_cast<char>(length[0] ^ length[1] ^ length[2] ^ length[3]);
    return std::string(1, check) + length + body;
}

inline std::string Message(const std::string &func, const Vars &vars = {}) { return Frame(Body(vars, func)); }

// Hex digits, white space ignored ("0B 0B 00 00 00").
inline std::string FromHex(const std::string &hex) {
    std::string out;
    int high = -1;
    for (char c : hex) {
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    return out;
}

inline std::string ToHex(const std::string &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A decoded message: its variables in order (positional ones with an empty name).
struct Decoded {
    Vars vars;
    std::string Get(const std::string &name) const {
        for (const auto &v : vars)
            if (v.first == name) return v.second;
        return "<absent>";
    }
    std::string Func() const { return Get("func"); }
};

// Decodes a well-formed body; false on anything else.
inline bool DecodeBody(const std::string &body, Decoded *out) {
    out->vars.clear();
    size_t p = 0;
    while (p < body.size()) {
        size_t nul = body.find('\0', p);
        if (nul == std::string::npos || body.size() - nul - 1 < 4) return false;
        uint32_t l = 0;
        for (int i = 3; i >= 0; --i)
            l = l << 8 | static_cast<unsigned char>(body[nul + 1 + static_cast<size_t>(i)]);
        size_t value = nul + 5;
        if (body.size() - value < static_cast<size_t>(l) + 1 || body[value + l] != '\0') return false;
        out->vars.emplace_back(body.substr(p, nul - p), body.substr(value, l));
        p = value + l + 1;
    }
    return true;
}

// Splits a byte stream into frames; false when it does not end at a frame boundary.
inline bool SplitFrames(const std::string &stream, std::vector<Decoded> *out) {
    size_t p = 0;
    while (p < stream.size()) {
        if (stream.size() - p < 5) return false;
        uint32_t l = 0;
        for (int i = 4; i >= 1; --i)
            l = l << 8 | static_cast<unsigned char>(stream[p + static_cast<size_t>(i)]);
        if (stream.size() - p - 5 < l) return false;
        Decoded d;
        if (!DecodeBody(stream.substr(p + 5, l), &d)) return false;
        out->push_back(d);
        p += 5 + l;
    }
    return true;
}

// ---- an endpoint with a prepared transport ----

class PreparedEndPoint : public clientlib::NetEndPointBase {
public:
    explicit PreparedEndPoint(std::unique_ptr<clientlib::NetTransportBase> transport)
        : transport_(std::move(transport)) {}
    clientlib::TextSpan GetAddress(int) override { return "unknown"; }
    clientlib::TextSpan GetHost() override { return "prepared"; }
    clientlib::TextSpan GetPrintableHost() override { return "prepared"; }
    bool IsListening() override { return false; }
    void Listen(clientlib::ErrorSet &) override {}
    void ListenCheck(clientlib::ErrorSet &) override {}
    void Unlisten() override {}
    std::unique_ptr<clientlib::NetTransportBase> Connect(clientlib::ErrorSet &) override {
        return std::move(transport_);
    }
    std::unique_ptr<clientlib::NetTransportBase> Accept(clientlib::ErrorSet &) override {
        return std::move(transport_);
    }

private:
    std::unique_ptr<clientlib::NetTransportBase> transport_;
};

// ---- a loopback peer ----

// The server side of one connection, driven step by step from a peer thread. Every read
// waits at most timeoutMs.
class LoopbackPeer {
public:
    LoopbackPeer() { listenFd_ = net_test::ListenLoopback(clientlib::platform::AddressFamily::IPv4, &port_); }
    ~LoopbackPeer() {
        Close();
        if (listenFd_ >= 0) net_test::Sys().Close(listenFd_, nullptr);
    }
    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;

    bool Listening() const { return listenFd_ >= 0; }
    std::string PortString() const { return "127.0.0.1:" + std::to_string(port_); }

    bool Accept(int ms = 5000) {
        fd_ = net_test::AcceptWithin(listenFd_, ms);
        return fd_ >= 0;
    }
    bool Send(const std::string &bytes) { return fd_ >= 0 && net_test::SendAll(fd_, bytes, 5000); }

    // Reads exactly n bytes (false at the end of the stream or after ms).
    bool ReadExactly(size_t n, std::string *out, int ms = 5000) {
        Clock::time_point start = Clock::now();
        while (buffered_.size() < n && MsSince(start) < ms) {
            if (!Fill(50)) break;
        }
        if (buffered_.size() < n) return false;
        *out = buffered_.substr(0, n);
        buffered_.erase(0, n);
        raw_ += *out;
        return true;
    }

    // Reads one frame and decodes its body; false on anything else.
    bool ReadMessage(Decoded *out, int ms = 5000) {
        std::string header, body;
        if (!ReadExactly(5, &header, ms)) return false;
        uint32_t l = 0;
        for (int i = 4; i >= 1; --i) l = l << 8 | static_cast<unsigned char>(header[static_cast<size_t>(i)]);
        if (!ReadExactly(l, &body, ms)) return false;
        return DecodeBody(body, out);
    }
    // The function name of the next message, "<none>" when none came.
    std::string NextFunc(int ms = 5000) {
        Decoded d;
        return ReadMessage(&d, ms) ? d.Func() : "<none>";
    }

    // Reads until the client closes (or ms pass); the bytes that came, including what was
    // read ahead. Sets *closed when the end of the stream was seen.
    std::string ReadToEnd(int ms, bool *closed = nullptr) {
        Clock::time_point start = Clock::now();
        bool ended = false;
        while (!ended && MsSince(start) < ms) ended = !Fill(50) && eof_;
        if (closed) *closed = eof_;
        std::string rest = buffered_;
        raw_ += rest;
        buffered_.clear();
        return rest;
    }
    // Nothing arrives within ms (the client buffers rather than sends).
    bool Silent(int ms) {
        Clock::time_point start = Clock::now();
        while (MsSince(start) < ms && buffered_.empty() && !eof_) Fill(20);
        return buffered_.empty();
    }

    void Close() {
        if (fd_ >= 0) net_test::Sys().Close(fd_, nullptr);
        fd_ = -1;
    }
    // Everything read so far, in order.
    const std::string &Raw() const { return raw_; }

private:
    // One bounded read into buffered_; false when nothing came.
    bool Fill(int ms) {
        if (fd_ < 0 || eof_) return false;
        int ready = 0;
        if (!net_test::Sys().Wait(fd_, true, false, ms, &ready, nullptr) || !ready) return false;
        char buf[65536];
        size_t got = 0;
        clientlib::platform::SysError e;
        if (!net_test::Sys().Receive(fd_, buf, sizeof buf, false, &got, &e)) {
            if (clientlib::platform::IsSocketRetry(e)) return false;
            eof_ = true;
            return false;
        }
        if (got == 0) {
            eof_ = true;
            return false;
        }
        buffered_.append(buf, got);
        return true;
    }

    int listenFd_ = -1;
    int port_ = 0;
    int fd_ = -1;
    bool eof_ = false;
    std::string buffered_;
    std::string raw_;
};

// Ends the test process when a bounded wait has regressed into a hang.
class Watchdog {
public:
    explicit Watchdog(int seconds)
        : thread_([this, seconds] {
              std::unique_lock<std::mutex> hold(lock_);
              if (done_.wait_for(hold, std::chrono::seconds(seconds), [this] { return disarmed_; })) return;
              std::fprintf(stderr, "test still running after %d s: a wait is not bounded\n", seconds);
              std::_Exit(3);
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            disarmed_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable done_;
    bool disarmed_ = false;
    std::thread thread_;
};

}  // namespace rpc_test
