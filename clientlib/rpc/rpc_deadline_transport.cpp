/*
 * Bounds a send step by the deadline. Without a deadline the step is forwarded unchanged. With
 * one, it waits up to the remaining time for the socket to become writable, then hands the inner
 * transport a window that carries only the send range.
 */
#include "clientlib/rpc/rpc_deadline_transport.h"

#include <algorithm>

namespace clientlib {

bool RpcDeadlineTransport::SendOrReceive(IoWindow &window, ErrorSet &sendErrors, ErrorSet &recvErrors) {
    if (!hasDeadline_) return inner_->SendOrReceive(window, sendErrors, recvErrors);
    if (!window.WantsSend() || sendErrors.Failed()) return false;
    const int fd = inner_->GetFd();
    if (fd < 0) return false;
    // Whole milliseconds left. Zero or less means the deadline has passed, and nothing is sent.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    if (left <= 0) return false;
    int ready = platform::WaitNone;
    // The wait is capped at 60000 ms. With 90 s left, the step waits at most 60 s and returns
    // false if the socket is still not writable.
    const int timeout = static_cast<int>(std::min<long long>(left, 60000));
    if (!sockets_.Wait(fd, false, true, timeout, &ready, nullptr) || !(ready & platform::WaitWritable))
        return false;
    // Writable now and nobody else writes: the transport's own wait returns at once.
    IoWindow sendOnly;
    sendOnly.sendPtr = window.sendPtr;
    sendOnly.sendEnd = window.sendEnd;
    bool moved = inner_->SendOrReceive(sendOnly, sendErrors, recvErrors);
    // Only the send progress is copied back, so the caller's NetBuffer sees how far sending got.
    window.sendPtr = sendOnly.sendPtr;
    return moved;
}

}  // namespace clientlib
