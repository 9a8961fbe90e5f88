// Fuzzes the receive side of a compressing NetBuffer with a peer's bytes. Input: one byte
// that picks the receive buffer size, one that picks the piece size and one that picks the
// receive size, then the compressed stream. The stream is delivered in pieces of that size
// (each in a heap block of its exact size) and read back in receives of that size until the
// buffer reports the end or a failure. Output lands in an exact-size block too, so any read
// or write outside the buffers is caught. Memory stays bounded: the buffer never grows
// (autotune is off) and the output of one run is capped.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clientlib/net/net_buffer.h"
#include "clientlib/net/scripted_transport.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/error_set.h"

using clientlib::ConfigurableCount;
using clientlib::Configurables;
using clientlib::ErrorSet;
using clientlib::NetBuffer;
using clientlib::ScriptedTransport;

namespace {

constexpr size_t kMaxOutput = 8 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    static const int32_t bufferSizes[] = {1, 2, 7, 64, 4096, 65536};
    static const size_t pieceSizes[] = {1, 2, 3, 7, 64, 1000, 4096, 1 << 20};
    static const size_t receiveSizes[] = {1, 5, 100, 4096, 70000};
    Configurables[clientlib::NetAutotune].value = 0;
    Configurables[clientlib::NetRcvbufsize].value = bufferSizes[data[0] % 6];
    size_t piece = pieceSizes[data[1] % 8];
    size_t receive = receiveSizes[data[2] % 5];
    data += 3;
    size_t length = size - 3;

    auto transport = std::make_unique<ScriptedTransport>();
    for (size_t off = 0; off < length; off += piece) {
        size_t n = length - off < piece ? length - off : piece;
        transport->AddInput(std::string(reinterpret_cast<const char *>(data) + off, n));
    }
    transport->AddEndOfStream();
    NetBuffer nb(std::move(transport));
    ErrorSet errors;
    nb.StartRecvCompression(errors);
    if (errors.Failed()) __builtin_trap();

    size_t total = 0;
    while (total < kMaxOutput) {
        std::unique_ptr<char[]> out(new char[receive]);
        int got = nb.Receive(out.get(), receive, errors, errors);
        if (got == 0) break;
        if (static_cast<size_t>(got) != receive) __builtin_trap();
        total += receive;
    }
    // Once it has stopped, it stays stopped.
    char one;
    if (nb.Receive(&one, 1, errors, errors) != 0) __builtin_trap();
    return 0;
}
