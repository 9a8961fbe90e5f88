/*
 * Plays back the scripted input pieces and records one Call per SendOrReceive. Send and Receive
 * are built on SendOrReceive with a window that has only one direction, so every byte passes
 * through the same limits and the same record. Send loops until its window is drained or a call
 * moves nothing. Receive makes exactly one call, so a read returns at most the rest of the front
 * piece.
 */
#include "clientlib/net/scripted_transport.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "clientlib/support/catalogue/messages.h"

namespace clientlib {

void ScriptedTransport::AddInput(std::string bytes) {
    // Empty input is not queued, because such a piece would cost a call that moves nothing and
    // returns false.
    if (!bytes.empty()) script_.push_back(Piece{Kind::Bytes, std::move(bytes)});
}

void ScriptedTransport::AddEndOfStream() { script_.push_back(Piece{Kind::End, {}}); }

void ScriptedTransport::AddReceiveError() { script_.push_back(Piece{Kind::Error, {}}); }

std::string ScriptedTransport::Sent() const {
    std::string all;
    for (const Call &c : calls_) all += c.sent;
    return all;
}

bool ScriptedTransport::SendOrReceive(IoWindow &window, ErrorSet &sendErrors, ErrorSet &recvErrors) {
    Call call;
    bool moved = false;
    // Past the call limit the call is not recorded either, so Calls().size() stops at the limit.
    if (callLimit_ && calls_.size() >= callLimit_) return false;
    // The offer is recorded even when sendErrors has already failed, so a test can see what the
    // caller offered.
    if (window.WantsSend()) {
        call.sendFrom = window.sendPtr;
        call.sendOffered = window.SendLength();
    }
    if (window.WantsSend() && !sendErrors.Failed()) {
        // n is capped by the remaining capacity and the per-call limit; for example, with 10 bytes
        // offered, capacity 6 and limit 4, successive calls take 4, then 2, then 0.
        size_t n = std::min(window.SendLength(), sendCapacity_);
        if (sendLimitPerCall_) n = std::min(n, sendLimitPerCall_);
        if (recording_) call.sent.assign(window.sendPtr, n);
        call.sentCount = n;
        sendCapacity_ -= n;
        sentCount_ += n;
        window.sendPtr += n;
        moved = n > 0;
    }
    // After the end of the stream (or a receive error) the receive direction is over.
    if (window.WantsRecv() && !recvErrors.Failed() && !ended_) {
        call.recvOffered = window.RecvRoom();
        // The hook runs only if this call sent nothing, so a call that made send progress never
        // triggers new input.
        if (script_.empty() && !moved && idleHook_) idleHook_(*this);
        if (!script_.empty()) {
            Piece &piece = script_.front();
            if (piece.kind == Kind::Bytes) {
                size_t n = std::min(window.RecvRoom(), piece.bytes.size() - piece.offset);
                std::memcpy(window.recvPtr, piece.bytes.data() + piece.offset, n);
                piece.offset += n;
                window.recvPtr += n;
                call.received = n;
                moved = moved || n > 0;
                // A piece is popped only when fully delivered, so a 5-byte piece with 3 bytes of
                // room takes two calls (3, then 2) and never shares a call with the next piece.
                if (piece.offset == piece.bytes.size()) script_.pop_front();
            } else {
                // End and Error pieces move no bytes; both mark the stream ended, so IsAlive turns
                // false and later calls skip the receive branch.
                if (piece.kind == Kind::Error) recvErrors.Raise(MsgRpc::TcpReceiveFailed);
                ended_ = true;
                script_.pop_front();
            }
        }
    }
    calls_.push_back(std::move(call));
    return moved;
}

void ScriptedTransport::Send(const char *bytes, size_t n, ErrorSet &errors) {
    IoWindow window;
    window.sendPtr = bytes;
    window.sendEnd = bytes + n;
    // The window has no receive range, so only the send branch runs; one ErrorSet serves both
    // directions.
    while (window.WantsSend() && SendOrReceive(window, errors, errors)) {
    }
    // Bytes left over with no error means capacity or the call limit ran out; that is reported as
    // a send failure.
    if (window.WantsSend() && !errors.Failed()) errors.Raise(MsgRpc::TcpSendFailed);
}

int ScriptedTransport::Receive(char *buffer, size_t n, ErrorSet &errors) {
    IoWindow window;
    window.recvPtr = buffer;
    // Clamped to INT_MAX so the byte count fits the int result.
    window.recvEnd = buffer + std::min<size_t>(n, INT_MAX);
    SendOrReceive(window, errors, errors);
    // Returns 0 both at end of stream and when the script is empty; only errors tells a receive
    // error apart.
    return static_cast<int>(window.recvPtr - buffer);
}

}  // namespace clientlib
