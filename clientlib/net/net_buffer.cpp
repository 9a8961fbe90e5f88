/*
 * Implements NetBuffer's buffering. Output waits in sendBuffer_ between sendStart_ and sendEnd_,
 * and input waits in recvBuffer_ between readPos_ and recvPos_. Exchange offers both ranges at
 * once to the wrapped transport's SendOrReceive and moves the offsets by what it reports. Send,
 * Flush and ReceiveAtLeast sit on top of Exchange, with optional raw deflate and inflate streams
 * in Streams placed between the caller's bytes and the buffers. The other transport queries are
 * forwarded, with fixed answers when no transport is held.
 */
#include "clientlib/net/net_buffer.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/text_ops.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {

namespace {

// zlib counts in unsigned int; longer runs are fed in pieces of at most this size.
constexpr size_t kMaxZlibRun = UINT_MAX;

// The least room a full flush is given: more than a flush marker and a pending partial
// byte (zlib asks for more than 6), so that every flush ends.
constexpr size_t kMinFlushRoom = 16;

// Values below 1 become 1, so a zero or negative setting still gives a one-byte buffer and a
// threshold of 1; for example, -5 gives 1.
size_t ConfiguredSize(ConfigPosition position) {
    int32_t value = ConfigValue(position);
    return value < 1 ? 1 : static_cast<size_t>(value);
}

}  // namespace

// Both zlib streams; each exists only once started.
struct NetBuffer::Streams {
    z_stream deflater{};
    z_stream inflater{};
    bool deflating = false;
    bool inflating = false;

    // A stream is ended only after its Init succeeded, since the flags are set only then.
    ~Streams() {
        if (deflating) deflateEnd(&deflater);
        if (inflating) inflateEnd(&inflater);
    }
};

NetBuffer::NetBuffer(std::unique_ptr<NetTransportBase> transport)
    : transport_(std::move(transport)), streams_(std::make_unique<Streams>()) {
    // The initial sizes come from the configurables, are at least one byte and are capped at
    // kMaxBufferSize.
    recvBuffer_.Alloc(std::min<uint64_t>(ConfiguredSize(NetRcvbufsize), kMaxBufferSize));
    sendBuffer_.Alloc(std::min<uint64_t>(ConfiguredSize(NetBufsize), kMaxBufferSize));
}

NetBuffer::~NetBuffer() = default;

// ---- forwarded operations ----

bool NetBuffer::IsAlive() {
    // Input the peer sent before it closed is still ours to read.
    if (!inflateEnded_ && (BufferedInput() > 0 || inflateHasOutput_)) return true;
    return transport_ && transport_->IsAlive();
}

void NetBuffer::CheckPeerProtocol(ErrorSet &errors) {
    if (transport_) transport_->CheckPeerProtocol(errors);
}

void NetBuffer::DoHandshake(ErrorSet &errors) {
    if (transport_) transport_->DoHandshake(errors);
}

bool NetBuffer::IsSocket() { return transport_ ? transport_->IsSocket() : false; }

TextSpan NetBuffer::GetAddress(int flags) { return transport_ ? transport_->GetAddress(flags) : "unknown"; }

TextSpan NetBuffer::GetPeerAddress(int flags) {
    return transport_ ? transport_->GetPeerAddress(flags) : "unknown";
}

int NetBuffer::GetPortNum() { return transport_ ? transport_->GetPortNum() : -1; }

bool NetBuffer::IsSockIPv6() { return transport_ ? transport_->IsSockIPv6() : false; }

bool NetBuffer::IsAccepted() { return transport_ ? transport_->IsAccepted() : false; }

void NetBuffer::Close() {
    if (transport_) transport_->Close();
}

void NetBuffer::SetBreak(BreakCallback *callback) {
    if (transport_) transport_->SetBreak(callback);
}

int NetBuffer::GetSendBuffering() { return transport_ ? transport_->GetSendBuffering() : 0; }

int NetBuffer::GetRecvBuffering() { return transport_ ? transport_->GetRecvBuffering() : 0; }

void NetBuffer::GetEncryptionType(TextBuffer &out) {
    if (transport_) {
        transport_->GetEncryptionType(out);
    } else {
        out.Clear();
    }
}

void NetBuffer::GetPeerFingerprint(TextBuffer &out) {
    if (transport_) {
        transport_->GetPeerFingerprint(out);
    } else {
        out.Clear();
    }
}

bool NetBuffer::ShouldAwaitReplies() {
    // Input already buffered counts as a reply waiting to be read.
    if (BufferedInput() > 0) return true;
    return transport_ && transport_->ShouldAwaitReplies();
}

int NetBuffer::GetFd() { return transport_ ? transport_->GetFd() : -1; }

// One set serves as both the receive and send errors, so a failure in either direction lands in
// the same set.
void NetBuffer::Send(const char *bytes, size_t n, ErrorSet &errors) { Send(bytes, n, errors, errors); }

int NetBuffer::Receive(char *buffer, size_t n, ErrorSet &errors) {
    return Receive(buffer, n, errors, errors);
}

// ---- buffers ----

void NetBuffer::ResizeBuffer(TextBuffer &buffer, uint64_t size) {
    size = std::min(size, kMaxBufferSize);
    // A size no larger than the current one leaves the buffer as it is, so buffers never shrink.
    if (size <= buffer.Length()) return;
    // A fresh buffer of exactly this size: growing in place would over-allocate by half.
    TextBuffer larger;
    larger.Alloc(static_cast<size_t>(size));
    // Every byte is copied to the same offset, so the offsets stay valid in the new buffer.
    std::memcpy(larger.Data(), buffer.Data(), buffer.Length());
    buffer = std::move(larger);
}

void NetBuffer::SetBufferSizes(size_t recvMin, size_t sendMin) {
    ResizeBuffer(recvBuffer_, recvMin);
    ResizeBuffer(sendBuffer_, sendMin);
}

// When the buffer is empty, the offsets rewind to 0. When output reaches the buffer's end with a
// gap in front, it slides down: for length 8 with start 5 and end 8, three bytes move to 0..3 and
// the end becomes 3. Otherwise room remains at the end and nothing moves.
void NetBuffer::CompactSend() {
    if (sendStart_ == sendEnd_) {
        sendStart_ = sendEnd_ = 0;
    } else if (sendEnd_ == sendBuffer_.Length() && sendStart_ != 0) {
        std::memmove(sendBuffer_.Data(), sendBuffer_.Data() + sendStart_, sendEnd_ - sendStart_);
        sendEnd_ -= sendStart_;
        sendStart_ = 0;
    }
}

void NetBuffer::CompactRecv() {
    // Nothing has been read, so there is no room at the front to reclaim.
    if (readPos_ == 0) return;
    if (readPos_ == recvPos_) {
        readPos_ = recvPos_ = 0;
    } else if (recvPos_ == recvBuffer_.Length()) {
        std::memmove(recvBuffer_.Data(), recvBuffer_.Data() + readPos_, recvPos_ - readPos_);
        recvPos_ -= readPos_;
        readPos_ = 0;
    }
}

// If bytes have been read, compacting frees room and this call does not grow the buffer. Growth
// happens only when the free tail is at most the low mark. For example, with length 1000, recvPos_
// 990, low mark 16, rcvbufsize 1000 and max 1500: the tail of 10 qualifies, growth is capped to
// 500, and the new size is 1500.
void NetBuffer::GrowRecvBuffer() {
    if (readPos_ != 0) {
        CompactRecv();
        return;
    }
    if (ConfigValue(NetAutotune) == 0) return;
    uint64_t current = recvBuffer_.Length();
    int64_t lowMark = ConfigValue(NetRcvbuflowmark);
    // recvPos_ never exceeds the length, so the unsigned difference does not wrap.
    if (static_cast<int64_t>(current - recvPos_) > lowMark) return;
    // 64-bit: "net.rcvbufsize" may be close to 2 GiB, and the sum must not wrap.
    int64_t growth = ConfigValue(NetRcvbufsize);
    int64_t maxSize = ConfigValue(NetRcvbufmaxsize);
    // Already at or past the maximum, the growth becomes zero or negative, and the next line
    // returns.
    if (static_cast<int64_t>(current) + growth > maxSize) growth = maxSize - static_cast<int64_t>(current);
    if (growth < 1) return;
    ResizeBuffer(recvBuffer_, current + static_cast<uint64_t>(growth));
    if (ConfigValue(DebugNet) >= 2) TraceOutput("NetBuffer grow to %u\n", recvBuffer_.Length());
}

// ---- moving bytes ----

bool NetBuffer::Exchange(ErrorSet &sendErrors, ErrorSet &recvErrors, char *target, size_t n,
                         size_t *received) {
    // Set first so that callers see 0 even on the early return with no transport.
    if (received) *received = 0;
    if (!transport_) return false;
    IoWindow window;
    window.sendPtr = sendBuffer_.Data() + sendStart_;
    window.sendEnd = sendBuffer_.Data() + sendEnd_;
    // With a target, input goes straight to the caller's memory and recvPos_ is left alone; only
    // the buffered path advances it below.
    if (target) {
        window.recvPtr = target;
        window.recvEnd = target + n;
    } else {
        window.recvPtr = recvBuffer_.Data() + recvPos_;
        window.recvEnd = recvBuffer_.Data() + recvBuffer_.Length();
    }
    // The count received is how far the transport advanced recvPtr from here.
    char *recvStart = window.recvPtr;
    bool moved = transport_->SendOrReceive(window, sendErrors, recvErrors);
    // The transport may have sent only part, so the offset is read back from where sendPtr
    // stopped.
    sendStart_ = static_cast<size_t>(window.sendPtr - sendBuffer_.Data());
    size_t got = static_cast<size_t>(window.recvPtr - recvStart);
    if (!target) recvPos_ += got;
    if (received) *received = got;
    // A drained send buffer rewinds so the next Send has all of it as room.
    if (sendStart_ == sendEnd_) sendStart_ = sendEnd_ = 0;
    return moved;
}

void NetBuffer::ReportUnsent(ErrorSet &sendErrors) {
    // An error already in the set is the transport's reason and is kept in place of the generic
    // one.
    if (!sendErrors.Failed()) sendErrors.Raise(MsgRpc::TcpSendFailed);
}

void NetBuffer::TraceBytes(const char *label, const char *bytes, size_t n) {
    TraceOutput("NetBuffer %s %zu: ", label, n);
    // The dump is capped at TextSpan::kMaxLength, the longest span a TextSpan holds.
    TextOps::DumpBytes(TextSpan(bytes, std::min<size_t>(n, TextSpan::kMaxLength)));
}

void NetBuffer::Send(const char *bytes, size_t n, ErrorSet &recvErrors, ErrorSet &sendErrors) {
    if (sendErrors.Failed()) return;
    if (ConfigValue(DebugNet) >= 5) TraceBytes("snd", bytes, n);
    // For example, a send buffer of 4096 with "net.sendlimit" 1024 gives a threshold of 1024, so a
    // 2000-byte write into an empty buffer without compression goes straight to the transport.
    const size_t threshold = std::min<size_t>(sendBuffer_.Length(), ConfiguredSize(NetSendlimit));
    const bool deflating = streams_->deflating;
    while (n > 0 && !sendErrors.Failed()) {
        // Going direct only when nothing is buffered keeps the bytes in order. Compressed bytes
        // must pass through the deflater, so they never go direct.
        if (BufferedOutput() == 0 && n >= threshold && !deflating) {
            // Straight from the caller's memory.
            GrowRecvBuffer();
            if (!transport_) break;
            IoWindow window;
            window.sendPtr = bytes;
            window.sendEnd = bytes + n;
            window.recvPtr = recvBuffer_.Data() + recvPos_;
            window.recvEnd = recvBuffer_.Data() + recvBuffer_.Length();
            char *recvStart = window.recvPtr;
            bool moved = transport_->SendOrReceive(window, sendErrors, recvErrors);
            // Input that arrives while sending is kept in recvBuffer_ for later reads.
            recvPos_ += static_cast<size_t>(window.recvPtr - recvStart);
            size_t sent = static_cast<size_t>(window.sendPtr - bytes);
            bytes += sent;
            n -= sent;
            // If the transport moved nothing, the loop ends, and the n > 0 check below reports the
            // unsent bytes.
            if (!moved) break;
            continue;
        }
        // The buffer already holds at least the threshold, so it is pushed out before more is
        // added.
        if (BufferedOutput() >= threshold) {
            GrowRecvBuffer();
            if (!Exchange(sendErrors, recvErrors)) break;
            continue;
        }
        CompactSend();
        // roomSize is above zero here: a buffer full from offset 0 holds at least the threshold
        // and was handled above, and CompactSend slides any other full buffer down.
        char *room = sendBuffer_.Data() + sendEnd_;
        size_t roomSize = sendBuffer_.Length() - sendEnd_;
        if (deflating) {
            z_stream &z = streams_->deflater;
            // zlib's counts are uInt, so at most kMaxZlibRun goes in per pass; later passes take
            // the rest.
            size_t in = std::min(n, kMaxZlibRun);
            size_t out = std::min(roomSize, kMaxZlibRun);
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes));
            z.avail_in = static_cast<uInt>(in);
            z.next_out = reinterpret_cast<Bytef *>(room);
            z.avail_out = static_cast<uInt>(out);
            int rc = deflate(&z, Z_NO_FLUSH);
            size_t consumed = in - z.avail_in;
            size_t produced = out - z.avail_out;
            // Z_BUF_ERROR only says that no progress was possible; with input and room
            // both offered that cannot happen, so no progress at all is a failure too.
            if ((rc != Z_OK && rc != Z_BUF_ERROR) || (consumed == 0 && produced == 0)) {
                sendErrors.Raise(MsgSupport::DeflateFailed);
                break;
            }
            sendEnd_ += produced;
            bytes += consumed;
            n -= consumed;
            // deflate may hold the input without producing output, so Flush must still run a full
            // flush.
            compressPending_ = true;
        } else {
            // Copies as much as fits; once the buffer reaches the threshold, the next pass sends
            // it.
            size_t k = std::min(n, roomSize);
            std::memcpy(room, bytes, k);
            sendEnd_ += k;
            bytes += k;
            n -= k;
        }
    }
    if (n > 0) ReportUnsent(sendErrors);
}

// Each pass first full-flushes the deflater into the free room, then puts the buffered output on
// the wire; the loop ends when neither is left.
void NetBuffer::Flush(ErrorSet &recvErrors, ErrorSet &sendErrors) {
    if (ConfigValue(DebugNet) >= 4) TraceOutput("NetBuffer flush\n");
    if (sendErrors.Failed()) return;
    while (compressPending_ || BufferedOutput() > 0) {
        CompactSend();
        size_t roomSize = sendBuffer_.Length() - sendEnd_;
        // Each call that completes a full flush writes a flush marker; given less room than
        // a marker, zlib would fill it with new markers for ever. A smaller room is first
        // emptied onto the wire.
        if (compressPending_ && roomSize >= kMinFlushRoom) {
            z_stream &z = streams_->deflater;
            size_t out = std::min(roomSize, kMaxZlibRun);
            z.next_in = nullptr;
            z.avail_in = 0;
            z.next_out = reinterpret_cast<Bytef *>(sendBuffer_.Data() + sendEnd_);
            z.avail_out = static_cast<uInt>(out);
            // A full flush with no new input emits everything deflate still holds, so the peer can
            // decode every byte sent so far.
            int rc = deflate(&z, Z_FULL_FLUSH);
            // Z_BUF_ERROR: the flush had already been completed, nothing more to write.
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                sendErrors.Raise(MsgSupport::DeflateFailed);
                return;
            }
            sendEnd_ += out - z.avail_out;
            // Output that fills the room exactly may have more behind it.
            compressPending_ = rc == Z_OK && z.avail_out == 0;
        }
        // Even an empty buffer leaves compressPending_ to be rechecked. StartSendCompression made
        // the buffer at least kMinFlushRoom, so after CompactSend rewinds an empty buffer the
        // flush always has room.
        if (BufferedOutput() == 0) continue;
        // Compacting gives input arriving during the exchange room to land.
        CompactRecv();
        if (!Exchange(sendErrors, recvErrors) || sendErrors.Failed()) break;
    }
    if (compressPending_ || BufferedOutput() > 0) ReportUnsent(sendErrors);
}

size_t NetBuffer::ReceiveAtLeast(char *buffer, size_t n, size_t minimum, ErrorSet &recvErrors,
                                 ErrorSet &sendErrors) {
    if (recvErrors.Failed()) return 0;
    size_t got = 0;
    while (got < n) {
        if (!streams_->inflating) {
            size_t unread = BufferedInput();
            if (unread > 0) {
                size_t k = std::min(n - got, unread);
                std::memcpy(buffer + got, recvBuffer_.Data() + readPos_, k);
                readPos_ += k;
                got += k;
                continue;
            }
        } else {
            // Once the peer's deflate stream has ended nothing more can be delivered; the
            // bytes still wanted were never written.
            if (inflateEnded_) return got >= minimum ? got : 0;
            size_t unread = BufferedInput();
            if (unread > 0 || inflateHasOutput_) {
                z_stream &z = streams_->inflater;
                // in may be 0 when only inflateHasOutput_ holds; inflate then drains the output it
                // kept inside.
                size_t in = std::min(unread, kMaxZlibRun);
                size_t out = std::min(n - got, kMaxZlibRun);
                z.next_in = reinterpret_cast<Bytef *>(recvBuffer_.Data() + readPos_);
                z.avail_in = static_cast<uInt>(in);
                z.next_out = reinterpret_cast<Bytef *>(buffer + got);
                z.avail_out = static_cast<uInt>(out);
                int rc = inflate(&z, Z_NO_FLUSH);
                size_t consumed = in - z.avail_in;
                size_t produced = out - z.avail_out;
                readPos_ += consumed;
                got += produced;
                // A full output may leave output inside the stream with no input to show.
                inflateHasOutput_ = z.avail_out == 0;
                if (rc == Z_STREAM_END) {
                    inflateEnded_ = true;
                    inflateHasOutput_ = false;
                    return got >= minimum ? got : 0;
                }
                // Progress was made, so try again before waiting.
                if (rc == Z_OK && (consumed > 0 || produced > 0)) continue;
                if (rc != Z_OK && rc != Z_BUF_ERROR) {
                    recvErrors.Raise(MsgSupport::InflateFailed);
                    return 0;
                }
                // No progress: the stream needs more input than is buffered.
                inflateHasOutput_ = false;
            }
        }
        // More input is needed.
        if (got >= minimum) break;
        if (streams_->deflating) {
            // The peer may be waiting for the compressed bytes still held here.
            size_t before = BufferedInput();
            Flush(recvErrors, sendErrors);
            if (recvErrors.Failed()) return 0;
            if (BufferedInput() > before) continue;
        }
        // Reads straight into the caller's memory when the data is plain, nothing is buffered, and
        // at least a buffer's worth is still wanted, one buffer length per pass. For example, with
        // a 64 KiB buffer and 100 KiB wanted, the first exchange takes up to 64 KiB directly.
        if (!streams_->inflating && BufferedInput() == 0 && n - got >= recvBuffer_.Length()) {
            // Straight into the caller's memory.
            size_t arrived = 0;
            bool moved = Exchange(sendErrors, recvErrors, buffer + got, recvBuffer_.Length(), &arrived);
            got += arrived;
            if (!moved || recvErrors.Failed()) return 0;
            continue;
        }
        if (BufferedInput() == 0) {
            // The buffer is empty, so the whole buffer becomes free room.
            readPos_ = recvPos_ = 0;
        } else {
            CompactRecv();
            if (recvPos_ == recvBuffer_.Length()) {
                // A full buffer of input the stream cannot use.
                recvErrors.Raise(MsgSupport::InflateFailed);
                return 0;
            }
        }
        // Waits for input, and also offers whatever output is buffered.
        if (!Exchange(sendErrors, recvErrors) || recvErrors.Failed()) return 0;
    }
    return got;
}

int NetBuffer::Receive(char *buffer, size_t n, ErrorSet &recvErrors, ErrorSet &sendErrors) {
    // The capped count is returned as an int, so it has to fit in one.
    if (n > INT_MAX) n = INT_MAX;
    // All or nothing: minimum equals n, so a short read returns 0.
    if (n == 0 || ReceiveAtLeast(buffer, n, n, recvErrors, sendErrors) != n) return 0;
    if (ConfigValue(DebugNet) >= 5) TraceBytes("rcv", buffer, n);
    return static_cast<int>(n);
}

bool NetBuffer::SendOrReceive(IoWindow &window, ErrorSet &sendErrors, ErrorSet &recvErrors) {
    // Sending takes precedence; after a successful send the call returns without receiving.
    if (window.WantsSend() && !sendErrors.Failed()) {
        Send(window.sendPtr, window.SendLength(), recvErrors, sendErrors);
        if (!sendErrors.Failed()) {
            // Send either buffers or sends every byte or fails, so the whole range counts as
            // accepted.
            window.sendPtr = window.sendEnd;
            return true;
        }
    }
    if (window.WantsRecv() && !recvErrors.Failed()) {
        size_t got = ReceiveAtLeast(window.recvPtr, window.RecvRoom(), 1, recvErrors, sendErrors);
        if (got > 0) {
            window.recvPtr += got;
            return true;
        }
    }
    return false;
}

// ---- compression ----

void NetBuffer::StartSendCompression(ErrorSet &errors) {
    // Calling this again once compression is on changes nothing.
    if (streams_->deflating) return;
    if (ConfigValue(DebugNet) >= 4) TraceOutput("NetBuffer send compressing\n");
    z_stream &z = streams_->deflater;
    z = z_stream{};
    // Window bits of -15 select raw deflate with no zlib header and a 32 KiB window; memLevel 8 is
    // zlib's default.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        errors.Raise(MsgSupport::DeflateInitFailed);
        return;
    }
    streams_->deflating = true;
    // Guarantees the room Flush needs to write a flush marker into an empty buffer.
    ResizeBuffer(sendBuffer_, kMinFlushRoom);
}

void NetBuffer::StartRecvCompression(ErrorSet &errors) {
    if (streams_->inflating) return;
    if (ConfigValue(DebugNet) >= 4) TraceOutput("NetBuffer recv compressing\n");
    z_stream &z = streams_->inflater;
    z = z_stream{};
    // -15 expects the raw stream that the peer's matching deflate produces.
    if (inflateInit2(&z, -15) != Z_OK) {
        errors.Raise(MsgSupport::InflateInitFailed);
        return;
    }
    streams_->inflating = true;
}

}  // namespace clientlib
