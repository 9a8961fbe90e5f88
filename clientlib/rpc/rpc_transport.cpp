/*
 * Frames outgoing bodies behind a five-byte header and reads incoming ones back. The header is
 * validated before any body memory is taken. The body is then received in growing chunks, so the
 * announced length alone never sets the allocation.
 */
#include "clientlib/rpc/rpc_transport.h"

#include <algorithm>

#include "clientlib/support/catalogue/messages.h"

namespace clientlib {

void RpcTransport::SendMessage(const RpcSendBuffer &body, ErrorSet &recvErrors, ErrorSet &sendErrors) {
    const uint32_t length = body.Length();
    // Checked before anything is written, so a refused body leaves the stream untouched.
    if (length > kMaxSendBody) {
        sendErrors.Raise(MsgRpc::BufferTooBig);
        return;
    }
    char header[5];
    header[1] = static_cast<char>(length & 0xFF);
    header[2] = static_cast<char>((length >> 8) & 0xFF);
    header[3] = static_cast<char>((length >> 16) & 0xFF);
    header[4] = static_cast<char>((length >> 24) & 0xFF);
    header[0] = static_cast<char>(header[1] ^ header[2] ^ header[3] ^ header[4]);
    Send(header, sizeof header, recvErrors, sendErrors);
    // The body is passed straight from its own buffer. After a failed header it is not sent.
    if (sendErrors.Failed()) return;
    Send(body.Data().Data(), length, recvErrors, sendErrors);
}

int RpcTransport::ReceiveMessage(TextBuffer &body, ErrorSet &recvErrors, ErrorSet &sendErrors) {
    unsigned char header[5];
    // A failed or short header read returns 0 without raising an error here.
    if (Receive(reinterpret_cast<char *>(header), sizeof header, recvErrors, sendErrors) <= 0) return 0;
    const uint32_t length = static_cast<uint32_t>(header[1]) | static_cast<uint32_t>(header[2]) << 8 |
                            static_cast<uint32_t>(header[3]) << 16 | static_cast<uint32_t>(header[4]) << 24;
    if (header[0] != (header[1] ^ header[2] ^ header[3] ^ header[4]) || length < kMinBody ||
        length > kMaxReceiveBody) {
        recvErrors.Raise(MsgRpc::NotAPartner);
        return -1;
    }
    // Grown as the bytes arrive: start at min(length, 1 MiB), then double up to length.
    uint32_t received = 0;
    uint32_t goal = std::min(length, kFirstReceiveChunk);
    while (received < length) {
        const uint32_t chunk = goal - received;
        char *room = body.Alloc(chunk);
        if (Receive(room, chunk, recvErrors, sendErrors) <= 0) {
            recvErrors.Raise(MsgRpc::PartialMessage);
            return -1;
        }
        received = goal;
        // A positive Receive counts as filling the chunk. Doubling happens only while at least
        // goal bytes remain, so goal * 2 never passes length. For 3 MiB + 7 the chunks are 1 MiB,
        // 1 MiB, then 1 MiB + 7.
        goal = length - goal < goal ? length : goal * 2;
    }
    return 1;
}

}  // namespace clientlib
