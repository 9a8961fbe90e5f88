// Fuzzes RpcTransport::ReceiveMessage with a peer's byte stream. Input: one byte that picks
// the piece size and one that picks the receive buffer size, then the stream, delivered in
// pieces of that size and read message by message until the end or a failure. Every
// outcome is a whole message (whose body is then parsed) or a failed or ended receive, and
// the memory taken for a body stays near what actually arrived, whatever its header
// announced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "clientlib/net/scripted_transport.h"
#include "clientlib/rpc/rpc_recv_buffer.h"
#include "clientlib/rpc/rpc_transport.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/error_set.h"

using clientlib::ErrorSet;
using clientlib::RpcRecvBuffer;
using clientlib::RpcTransport;
using clientlib::ScriptedTransport;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    static const size_t pieceSizes[] = {1, 2, 5, 11, 64, 4096, 1 << 20};
    static const int32_t bufferSizes[] = {1, 5, 64, 4096, 65536};
    const size_t piece = pieceSizes[data[0] % 7];
    clientlib::Configurables[clientlib::NetAutotune].value = 0;
    clientlib::Configurables[clientlib::NetRcvbufsize].value = bufferSizes[data[1] % 5];
    data += 2;
    size -= 2;

    auto script = std::make_unique<ScriptedTransport>();
    for (size_t p = 0; p < size; p += piece)
        script->AddInput(std::string(reinterpret_cast<const char *>(data) + p, std::min(piece, size - p)));
    script->AddEndOfStream();
    RpcTransport transport(std::move(script));

    ErrorSet recvErrors, sendErrors;
    RpcRecvBuffer buffer;
    size_t received = 0;
    for (;;) {
        buffer.Reset();
        int result = transport.ReceiveMessage(buffer.Data(), recvErrors, sendErrors);
        // The body doubles only once what it holds has arrived, and its buffer grows by half
        // again beyond what is asked: never more than three times what arrived, or one and a
        // half first chunks.
        if (buffer.Data().Capacity() > 3 * size + 2 * RpcTransport::kFirstReceiveChunk) std::abort();
        if (result == 1) {
            if (buffer.Data().Length() < RpcTransport::kMinBody) std::abort();
            received += buffer.Data().Length() + 5;
            if (received > size) std::abort();
            ErrorSet parseErrors;
            buffer.Parse(parseErrors);
            continue;
        }
        if (result == 0) {
            if (recvErrors.Failed()) std::abort();  // the scripted stream only ends
            break;
        }
        if (result != -1 || !recvErrors.Failed()) std::abort();
        break;
    }
    return 0;
}
