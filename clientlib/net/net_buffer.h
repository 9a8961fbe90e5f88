// NetBuffer: the buffering, optionally compressing layer between the RPC framing and a
// transport. It is itself a NetTransportBase and owns the transport it wraps. Small writes
// collect in a send buffer ("net.bufsize") until a write reaches the threshold (the smaller
// of the send buffer size and "net.sendlimit"), Flush, or a Receive that has to wait for
// input; reads fill a large receive buffer ("net.rcvbufsize") ahead of the caller. Writes of
// at least the threshold and reads of at least the receive buffer size move straight between
// the caller's memory and the transport. Every wait offers both directions to the wrapped
// transport's SendOrReceive, so two peers that both write a lot cannot deadlock.
//
// Compression: StartSendCompression / StartRecvCompression switch a direction to one raw
// deflate stream (no zlib header, 32 KiB window) for the rest of the connection. Before a
// Receive waits for input it full-flushes the deflate stream, since the peer may be waiting
// for the bytes still held here.
//
// Contract details callers rely on:
// - Receive returns n only when all n bytes were written to the caller's memory; at the end
//   of the peer's stream (or of its deflate stream) it returns 0 and adds no error of its
//   own, and keeps returning 0 once the deflate stream has ended.
// - Input already buffered is never discarded: after the peer's end of stream it can still
//   be read, and IsAlive stays true while some is left.
// - A Send or Flush that cannot put all its bytes on the wire fails: the transport's error,
//   or "TCP send failed." when the transport stopped without one.
// - The destructor does not flush.
//
// Single-threaded: one thread uses a NetBuffer at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "clientlib/net/net_transport_base.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/text_buffer.h"

namespace clientlib {

class NetBuffer : public NetTransportBase {
public:
    // Takes ownership of transport (which may be null: every operation then fails or
    // answers as for a closed connection).
    explicit NetBuffer(std::unique_ptr<NetTransportBase> transport);
    ~NetBuffer() override;

    bool IsAlive() override;
    void CheckPeerProtocol(ErrorSet &errors) override;
    void DoHandshake(ErrorSet &errors) override;
    bool IsSocket() override;
    TextSpan GetAddress(int flags) override;
    TextSpan GetPeerAddress(int flags) override;
    int GetPortNum() override;
    bool IsSockIPv6() override;
    bool IsAccepted() override;
    // The interface forms use one set for both directions.
    void Send(const char *bytes, size_t n, ErrorSet &errors) override;
    int Receive(char *buffer, size_t n, ErrorSet &errors) override;
    void Close() override;
    void SetBreak(BreakCallback *callback) override;
    int GetSendBuffering() override;
    int GetRecvBuffering() override;
    void GetEncryptionType(TextBuffer &out) override;
    void GetPeerFingerprint(TextBuffer &out) override;
    // For a NetBuffer wrapped once more: sends the whole send range (true once it is all
    // accepted); otherwise receives what is available into the receive range, waiting only
    // when nothing is (true when at least one byte arrived).
    bool SendOrReceive(IoWindow &window, ErrorSet &sendErrors, ErrorSet &recvErrors) override;
    bool ShouldAwaitReplies() override;
    int GetFd() override;

    // The framing layer's forms: receive errors first, then send errors.
    void Send(const char *bytes, size_t n, ErrorSet &recvErrors, ErrorSet &sendErrors);
    // Returns n once all n bytes are in buffer, else 0. n is capped at INT_MAX.
    int Receive(char *buffer, size_t n, ErrorSet &recvErrors, ErrorSet &sendErrors);
    // Pushes out all buffered output, full-flushing the deflate stream first when bytes
    // went into it since its last flush. Input that arrives meanwhile is kept.
    void Flush(ErrorSet &recvErrors, ErrorSet &sendErrors);

    // Grows the buffers to at least these sizes (never shrinks them); buffered bytes keep
    // their places.
    void SetBufferSizes(size_t recvMin, size_t sendMin);
    // With "net.autotune": when the receive buffer is (nearly) full, enlarges it by
    // "net.rcvbufsize", up to "net.rcvbufmaxsize". Also compacts the receive side.
    void GrowRecvBuffer();

    // Once on, compression stays on for the life of the connection. Failures are fatal.
    void StartSendCompression(ErrorSet &errors);
    void StartRecvCompression(ErrorSet &errors);

    // Introspection.
    size_t RecvBufferSize() const { return recvBuffer_.Length(); }
    size_t SendBufferSize() const { return sendBuffer_.Length(); }
    size_t BufferedInput() const { return recvPos_ - readPos_; }
    size_t BufferedOutput() const { return sendEnd_ - sendStart_; }
    NetTransportBase *Transport() { return transport_.get(); }

private:
    struct Streams;

    // The largest buffer size (the buffers are TextBuffers, whose length is 32-bit).
    static constexpr uint64_t kMaxBufferSize = TextSpan::kMaxLength;

    void CompactSend();
    void CompactRecv();
    // One SendOrReceive of the wrapped transport offering the buffered output and the free
    // receive room (or, with target, the n bytes at target); takes back what moved into the
    // offsets. *received (when given) is the count that arrived.
    bool Exchange(ErrorSet &sendErrors, ErrorSet &recvErrors, char *target = nullptr, size_t n = 0,
                  size_t *received = nullptr);
    // Receives between minimum and n bytes (minimum >= 1), waiting only while fewer than
    // minimum have arrived; returns the count, or 0 at the end or on failure.
    size_t ReceiveAtLeast(char *buffer, size_t n, size_t minimum, ErrorSet &recvErrors, ErrorSet &sendErrors);
    // Adds "TCP send failed." unless the set already holds the transport's reason.
    static void ReportUnsent(ErrorSet &sendErrors);
    static void ResizeBuffer(TextBuffer &buffer, uint64_t size);
    static void TraceBytes(const char *label, const char *bytes, size_t n);

    std::unique_ptr<NetTransportBase> transport_;
    TextBuffer recvBuffer_;
    TextBuffer sendBuffer_;
    // Offsets into recvBuffer_: unread input is [readPos_, recvPos_), the free room runs
    // from recvPos_ to the buffer's end.
    size_t readPos_ = 0;
    size_t recvPos_ = 0;
    // Offsets into sendBuffer_: buffered output is [sendStart_, sendEnd_).
    size_t sendStart_ = 0;
    size_t sendEnd_ = 0;
    // Bytes went into the deflate stream since its last full flush.
    bool compressPending_ = false;
    // The inflate stream may hold output it could not deliver for want of room.
    bool inflateHasOutput_ = false;
    // The peer's deflate stream has ended: no more input can be delivered.
    bool inflateEnded_ = false;
    std::unique_ptr<Streams> streams_;
};

}  // namespace clientlib
