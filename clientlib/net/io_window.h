// IoWindow: one step of work for a transport's SendOrReceive. The bytes still to send are
// [sendPtr, sendEnd) and the free room for incoming bytes is [recvPtr, recvEnd); the
// transport advances sendPtr past what it sent and recvPtr past what it received. An empty
// range means nothing to do in that direction.
#pragma once

#include <cstddef>

namespace clientlib {

struct IoWindow {
    const char *sendPtr = nullptr;
    const char *sendEnd = nullptr;
    char *recvPtr = nullptr;
    char *recvEnd = nullptr;

    size_t SendLength() const { return static_cast<size_t>(sendEnd - sendPtr); }
    size_t RecvRoom() const { return static_cast<size_t>(recvEnd - recvPtr); }
    bool WantsSend() const { return sendPtr < sendEnd; }
    bool WantsRecv() const { return recvPtr < recvEnd; }
};

}  // namespace clientlib
