// RPC throughput over loopback TCP, with the raw NetBuffer moving the same bytes as the
// yardstick, all in one run:
//   Raw/<size>                 NetBuffer to NetBuffer, the frames of the messages as plain bytes
//   RawCompressed/<size>       the same with both directions compressed
//   Channel/<size>             RpcChannel Invoke to a receiving RpcChannel's Dispatch
//   ChannelFlow/<size>         the same in duplex sending (flush1/flush2) with the default
//                              marks (rpc.himark 2000, rpc.lowmark 700)
//   ChannelFlowWide/<size>     duplex sending with rpc.himark 2m, rpc.lowmark 512k
//   ChannelFlowWideCompressed  duplex sending, wide marks, compression switched on by the
//                              receiver with "compress1"
// <size>: 0 = one 100-byte variable plus "func"; 4096 and 65536 = one "data" variable of that
// size. An iteration sends one message; the receiver takes everything as it comes. What is
// still in flight when the timed loop ends (bounded by the socket buffers, and by the high
// mark under flow control) is drained untimed, so long runs are end to end within a few
// percent. Items are messages; bytes are frame bytes on the stream (before compression).
//
// The transports turn Nagle's algorithm off (TCP_NODELAY), so a small "flush1" behind a large
// message goes out at once; with the default marks the cost left is the flush2 round trip.
//
// Encode/<n> and Parse/<n>: the cost per variable of building and of taking apart a body of n
// variables (8-byte names, 20-byte values), in memory.
//
//   bench_rpc --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "clientlib/net/net_buffer.h"
#include "clientlib/net/net_end_point_factory.h"
#include "clientlib/platform/socket.h"
#include "clientlib/rpc/rpc_channel.h"
#include "clientlib/rpc/rpc_recv_buffer.h"
#include "clientlib/rpc/rpc_send_buffer.h"
#include "clientlib/rpc/rpc_transport.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/error_set.h"

namespace {

using namespace clientlib;

// ---- message contents ----

// Protocol-like text, so that compression has something realistic to work on.
std::string Payload(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    const char *words[] = {"//depot/main/src/", "file", ".c#", "edit", "change ", "text ", "digest ", "\n"};
    std::string s;
    while (s.size() < n) {
        s += words[rng() % 8];
        s += std::to_string(rng() % 100000);
    }
    s.resize(n);
    return s;
}

struct Shape {
    const char *name;  // the variable
    size_t size;
};
Shape ShapeOf(int64_t arg) {
    return arg == 0 ? Shape{"value", 100} : Shape{"data", static_cast<size_t>(arg)};
}

// The frame the channel sends for one message of this shape.
std::string FrameOf(const Shape &shape, const std::string &payload) {
    RpcSendBuffer body;
    body.Store(shape.name, TextSpan(payload.data(), shape.size));
    body.Store("func", "bench-data");
    const uint32_t b = body.Length();
    std::string frame(5, '\0');
    for (int i = 0; i < 4; ++i) frame[1 + i] = static_cast<char>((b >> (8 * i)) & 0xFF);
    frame[0] = static_cast<char>(frame[1] ^ frame[2] ^ frame[3] ^ frame[4]);
    return frame + body.Data().ToString();
}

// ---- loopback ----

// A port on 127.0.0.1 that nobody listens on right now.
int FreePort() {
    platform::Sockets &s = platform::SystemSockets();
    std::vector<platform::SocketAddress> found;
    if (!s.Resolve("127.0.0.1", "0", platform::AddressFamily::IPv4, platform::ResolveNumericHost, &found,
                   nullptr) ||
        found.empty())
        return -1;
    int fd = -1, port = -1;
    if (!s.Open(platform::AddressFamily::IPv4, &fd, nullptr)) return -1;
    platform::SocketAddress a = found[0];
    if (s.Bind(fd, a, nullptr) && s.LocalAddress(fd, &a, nullptr)) port = platform::AddressPort(a);
    s.Close(fd, nullptr);
    return port;
}

// Saves and restores the configurables a benchmark changes.
class ConfigScope {
public:
    ConfigScope() { std::memcpy(saved_, Configurables, sizeof saved_); }
    ~ConfigScope() { std::memcpy(Configurables, saved_, sizeof saved_); }

private:
    ConfigEntry saved_[ConfigurableCount + 1];
};

// ---- raw NetBuffer ----

void Raw(benchmark::State &state, bool compressed) {
    const Shape shape = ShapeOf(state.range(0));
    const std::string payload = Payload(shape.size, 1);
    const std::string frame = FrameOf(shape, payload);
    const std::string port = "127.0.0.1:" + std::to_string(FreePort());

    ErrorSet errors;
    std::unique_ptr<NetEndPointBase> listener = CreateEndPoint(port.c_str(), errors);
    listener->Listen(errors);
    std::unique_ptr<NetEndPointBase> connector = CreateEndPoint(port.c_str(), errors);
    std::unique_ptr<NetTransportBase> out = connector->Connect(errors);
    std::unique_ptr<NetTransportBase> in = listener->Accept(errors);
    if (errors.Failed() || !out || !in) {
        state.SkipWithError("no loopback connection");
        return;
    }
    NetBuffer sender(std::move(out));
    // The receiver takes frame after frame until the sender closes.
    std::thread receiver([&, transport = std::move(in)]() mutable {
        NetBuffer nb(std::move(transport));
        ErrorSet e;
        if (compressed) nb.StartRecvCompression(e);
        std::string buffer(frame.size(), '\0');
        while (nb.Receive(&buffer[0], buffer.size(), e, e) > 0) {
        }
    });
    ErrorSet e;
    if (compressed) sender.StartSendCompression(e);
    for (auto _ : state) sender.Send(frame.data(), frame.size(), e, e);
    sender.Flush(e, e);
    if (e.Failed()) state.SkipWithError("send failed");
    sender.Close();
    receiver.join();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
}

void RawPlain(benchmark::State &state) { Raw(state, false); }
void RawCompressed(benchmark::State &state) { Raw(state, true); }

// ---- channels ----

enum class Flow { None, Default, Wide };

// The receiving side's functions. "bench-start" puts the sender into duplex sending (and,
// when asked, switches on compression); "bench-sync" answers a batch with "release".
bool g_compressStart = false;
bool g_duplexStart = false;
const RpcFunction kReceiverFunctions[] = {
    {"bench-data", [](RpcChannel &, ErrorSet &) {}},
    {"bench-start",
     [](RpcChannel &c, ErrorSet &e) {
         if (g_compressStart) {
             c.InvokeOne("compress1");
             c.StartSendCompression(e);
         }
         if (g_duplexStart) {
             c.Store("rseq", "1");
             c.InvokeOne("flush2");
         }
         c.InvokeOne("release");
     }},
    {"bench-sync", [](RpcChannel &c, ErrorSet &) { c.InvokeOne("release"); }},
    {nullptr, nullptr},
};

void Channel(benchmark::State &state, Flow flow, bool compressed) {
    ConfigScope config;
    if (flow == Flow::Wide) {
        Configurables[RpcHimark].value = 2 << 20;
        Configurables[RpcLowmark].value = 512 << 10;
    }
    g_compressStart = compressed;
    g_duplexStart = flow != Flow::None;
    const Shape shape = ShapeOf(state.range(0));
    const std::string payload = Payload(shape.size, 1);
    const size_t frameSize = FrameOf(shape, payload).size();
    const std::string port = "127.0.0.1:" + std::to_string(FreePort());

    InterruptHandlers interrupts;
    RpcServiceHost receiverHost;
    receiverHost.AddFunctions(kReceiverFunctions);
    receiverHost.SetMode(RpcServiceHost::kAccept);
    ErrorSet errors;
    receiverHost.SetEndpoint(port.c_str(), errors);
    receiverHost.Endpoint()->Listen(errors);
    RpcServiceHost senderHost;
    senderHost.SetEndpoint(port.c_str(), errors);
    RpcChannel sender(&senderHost, RpcChannel::kClient, &interrupts);
    sender.Connect(errors);
    if (errors.Failed()) {
        state.SkipWithError("no loopback connection");
        return;
    }
    std::thread receiver([&] {
        RpcChannel channel(&receiverHost, RpcChannel::kPlain, &interrupts);
        ErrorSet e;
        channel.Connect(e);
        // Runs until the sender goes away.
        while (!channel.RecvErrors().Failed() && channel.IsConnected())
            channel.Dispatch(RpcChannel::kUntilReleased);
        channel.Disconnect();
    });
    sender.Invoke("bench-start");
    sender.Dispatch(RpcChannel::kUntilReleased);

    const TextSpan value(payload.data(), shape.size);
    for (auto _ : state) {
        sender.Store(shape.name, value);
        sender.Invoke("bench-data");
    }
    // What is still on its way is bounded by the socket buffers and the high mark.
    sender.Invoke("bench-sync");
    sender.Dispatch(RpcChannel::kUntilReleased);
    if (sender.RecvErrors().Failed() || sender.SendErrors().Failed())
        state.SkipWithError("the conversation failed");
    sender.Disconnect();
    receiver.join();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frameSize));
}

void ChannelPlain(benchmark::State &state) { Channel(state, Flow::None, false); }
void ChannelFlow(benchmark::State &state) { Channel(state, Flow::Default, false); }
void ChannelFlowWide(benchmark::State &state) { Channel(state, Flow::Wide, false); }
void ChannelFlowWideCompressed(benchmark::State &state) { Channel(state, Flow::Wide, true); }

// ---- encoding and parsing ----

void Encode(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    RpcSendBuffer body;
    const std::string value = Payload(20, 2);
    for (auto _ : state) {
        body.Clear();
        for (int i = 0; i < n; ++i) body.Store("variable", TextSpan(value.data(), value.size()));
        benchmark::DoNotOptimize(body.Data().Data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void Parse(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    RpcSendBuffer body;
    const std::string value = Payload(20, 2);
    for (int i = 0; i < n; ++i)
        body.Store(("name" + std::to_string(1000 + i)).c_str(), TextSpan(value.data(), value.size()));
    RpcRecvBuffer recv;
    recv.Data().Set(body.Data());
    ErrorSet errors;
    for (auto _ : state) {
        recv.Parse(errors);
        benchmark::DoNotOptimize(recv.Vars().Lookup("func"));
    }
    if (errors.Failed()) state.SkipWithError("parse failed");
    state.SetItemsProcessed(state.iterations() * n);
}

#define RPC_SIZES ->Arg(0)->Arg(4096)->Arg(65536)->UseRealTime()->MinTime(1.0)
BENCHMARK(RawPlain) RPC_SIZES;
BENCHMARK(ChannelPlain) RPC_SIZES;
BENCHMARK(ChannelFlow) RPC_SIZES;
BENCHMARK(ChannelFlowWide) RPC_SIZES;
BENCHMARK(RawCompressed) RPC_SIZES;
BENCHMARK(ChannelFlowWideCompressed) RPC_SIZES;
BENCHMARK(Encode)->Arg(16)->Arg(256);
BENCHMARK(Parse)->Arg(16)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
