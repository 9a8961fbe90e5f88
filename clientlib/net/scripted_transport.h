// ScriptedTransport: an in-memory NetTransportBase for tests, fuzz targets and benchmarks of
// the layers above a transport. Input is a script of pieces, each delivered in as few
// SendOrReceive calls as the offered room allows and never merged with the next piece, then
// optionally the end of the stream or a receive error. Output is recorded per call, with the
// address it was taken from, so a test can tell a buffered write from one made straight from
// the caller's memory.
//
// Where a socket would wait (nothing scripted and nothing to send) the call returns false
// at once after giving the idle hook a chance to add input; nothing here ever blocks.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "clientlib/net/net_transport_base.h"

namespace clientlib {

class ScriptedTransport : public NetTransportBase {
public:
    // What one SendOrReceive call was offered and what it moved.
    struct Call {
        const char *sendFrom = nullptr;  // the offered send range's start (null: none)
        size_t sendOffered = 0;
        size_t recvOffered = 0;
        std::string sent;  // empty when recording is off
        size_t sentCount = 0;
        size_t received = 0;
    };

    ScriptedTransport() = default;

    // Script.
    void AddInput(std::string bytes);
    void AddEndOfStream();
    // Reaching it adds "TCP receive failed." to the receive errors.
    void AddReceiveError();
    // Takes at most this many bytes per call (0: no limit).
    void SetSendLimitPerCall(size_t limit) { sendLimitPerCall_ = limit; }
    // Takes this many more bytes in all, then silently nothing (SIZE_MAX: no limit).
    void SetSendCapacity(size_t capacity) { sendCapacity_ = capacity; }
    // Whether sent bytes are kept (Calls()[i].sent, Sent()); on by default.
    void SetRecording(bool on) { recording_ = on; }
    // After this many calls every call moves nothing and returns false: a bound for tests
    // of loops (0: no limit).
    void SetCallLimit(size_t calls) { callLimit_ = calls; }
    // Called when receive room is offered and the script is empty, before giving up.
    void SetIdleHook(std::function<void(ScriptedTransport &)> hook) { idleHook_ = std::move(hook); }

    // Record.
    const std::vector<Call> &Calls() const { return calls_; }
    std::string Sent() const;
    size_t SentCount() const { return sentCount_; }
    bool PendingInput() const { return !script_.empty(); }
    int CloseCount() const { return closeCount_; }

    bool IsAlive() override { return !ended_ && !closeCount_; }
    TextSpan GetAddress(int) override { return "127.0.0.1:1"; }
    TextSpan GetPeerAddress(int) override { return "127.0.0.1:2"; }
    bool IsAccepted() override { return false; }
    void Send(const char *bytes, size_t n, ErrorSet &errors) override;
    int Receive(char *buffer, size_t n, ErrorSet &errors) override;
    void Close() override { ++closeCount_; }
    void SetBreak(BreakCallback *) override {}
    int GetSendBuffering() override { return 65536; }
    int GetRecvBuffering() override { return 65536; }
    bool SendOrReceive(IoWindow &window, ErrorSet &sendErrors, ErrorSet &recvErrors) override;
    bool ShouldAwaitReplies() override { return false; }

private:
    enum class Kind { Bytes, End, Error };
    struct Piece {
        Kind kind;
        std::string bytes;
        size_t offset = 0;
    };

    std::deque<Piece> script_;
    std::vector<Call> calls_;
    std::function<void(ScriptedTransport &)> idleHook_;
    size_t sendLimitPerCall_ = 0;
    size_t callLimit_ = 0;
    size_t sendCapacity_ = static_cast<size_t>(-1);
    size_t sentCount_ = 0;
    bool recording_ = true;
    bool ended_ = false;
    int closeCount_ = 0;
};

}  // namespace clientlib
