// RpcTransport: a NetBuffer that carries whole RPC messages. Each message travels as a
// five-byte header and its body:
//   byte 0     check byte: byte 1 ^ byte 2 ^ byte 3 ^ byte 4
//   bytes 1-4  body length B, little-endian
//   B bytes    the body (see rpc_send_buffer.h)
// A sender refuses a body of kMaxSendBody + 1 bytes or more; a receiver accepts
// kMinBody <= B <= kMaxReceiveBody.
//
// Neither operation flushes: output stays buffered until the NetBuffer's send buffer fills,
// a Flush, or a Receive that has to wait for input pushes it out.
#pragma once

#include <cstdint>
#include <memory>

#include "clientlib/net/net_buffer.h"
#include "clientlib/rpc/rpc_send_buffer.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/text_buffer.h"

namespace clientlib {

class RpcTransport : public NetBuffer {
public:
    // The smallest body that can carry "func" with a one-byte value.
    static constexpr uint32_t kMinBody = 11;
    static constexpr uint32_t kMaxReceiveBody = 0x1FFFFFFE;
    static constexpr uint32_t kMaxSendBody = 0x1FFFFFFE;
    // A body is received into memory grown as its bytes arrive, starting at this size and
    // doubling: a header alone never makes the receiver allocate the length it announces.
    static constexpr uint32_t kFirstReceiveChunk = 1024 * 1024;

    explicit RpcTransport(std::unique_ptr<NetTransportBase> transport) : NetBuffer(std::move(transport)) {}

    // Frames and sends the body, straight from its buffer. The caller closes an open value
    // first. A body that is too big adds "Rpc buffer too big to send!" (fatal) to sendErrors
    // and sends nothing.
    void SendMessage(const RpcSendBuffer &body, ErrorSet &recvErrors, ErrorSet &sendErrors);

    // Reads one message and appends its body to body. Returns 1 for a whole message, 0 when
    // the stream ended or failed before a header (no error of its own), -1 for a bad header
    // ("RpcTransport: partner is not a Morvanti client/server.") or a body cut short
    // ("RpcTransport: partial message read"); after -1 body's length is unspecified.
    int ReceiveMessage(TextBuffer &body, ErrorSet &recvErrors, ErrorSet &sendErrors);
};

}  // namespace clientlib
