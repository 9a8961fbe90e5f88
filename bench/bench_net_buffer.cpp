// Throughput of a compressed NetBuffer stream against zlib alone doing the same work, in one
// run: 4 KiB messages, each followed by a full flush, deflated on the way out and inflated on
// the way in. NetBuffer runs over an in-memory transport (output counted and dropped, input
// replayed from memory), so what is measured is its own cost on top of zlib's: buffering,
// compacting and the copies in and out of its buffers. The goal is at least 90% of zlib's
// throughput in each direction.
//
// Input is replayed cyclically: a full flush makes every message's compressed bytes
// independent of what came before, so the stream of 256 messages can start over at once.
//
//   bench_net_buffer [--benchmark_filter=Inflate]
//   bench_net_buffer --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//       (on a busy machine: the two sides of each comparison then share the same noise)
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "clientlib/net/net_buffer.h"
#include "clientlib/net/scripted_transport.h"
#include "clientlib/support/error_set.h"

namespace {

using namespace clientlib;

constexpr size_t kMessageSize = 4096;
constexpr int kMessages = 256;

// Protocol-like text: tagged variables with paths, numbers and digests.
const std::vector<std::string> &Messages() {
    static const std::vector<std::string> messages = [] {
        std::mt19937 rng(7);
        const char *words[] = {
            "depotFile", "//depot/main/src/", "clientFile", "rev", "change", "action", "edit", "type", "text",
            "digest"};
        std::vector<std::string> all;
        for (int i = 0; i < kMessages; ++i) {
            std::string m;
            while (m.size() < kMessageSize) {
                m += words[rng() % 10];
                m += '\0';
                m += std::to_string(rng() % 100000);
                if (rng() % 4 == 0) {
                    for (int k = 0; k < 8; ++k) m += "0123456789ABCDEF"[rng() % 16];
                }
                m += '\0';
            }
            m.resize(kMessageSize);
            all.push_back(std::move(m));
        }
        return all;
    }();
    return messages;
}

// zlib alone: deflate each message into a 4 KiB output block, then a full flush.
void DeflateZlib(benchmark::State &state) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    char out[4096];
    size_t produced = 0;
    int i = 0;
    for (auto _ : state) {
        const std::string &m = Messages()[i++ % kMessages];
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(m.data()));
        z.avail_in = static_cast<uInt>(m.size());
        for (int flush : {Z_NO_FLUSH, Z_FULL_FLUSH}) {
            do {
                z.next_out = reinterpret_cast<Bytef *>(out);
                z.avail_out = sizeof out;
                deflate(&z, flush);
                produced += sizeof out - z.avail_out;
                benchmark::DoNotOptimize(out[0]);
            } while (z.avail_out == 0 || z.avail_in != 0);
        }
    }
    deflateEnd(&z);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessageSize));
    state.counters["ratio"] =
        static_cast<double>(produced) / static_cast<double>(state.iterations() * kMessageSize);
}

void DeflateNetBuffer(benchmark::State &state) {
    auto transport = std::make_unique<ScriptedTransport>();
    ScriptedTransport *sink = transport.get();
    sink->SetRecording(false);
    NetBuffer nb(std::move(transport));
    ErrorSet errors;
    nb.StartSendCompression(errors);
    int i = 0;
    for (auto _ : state) {
        const std::string &m = Messages()[i++ % kMessages];
        nb.Send(m.data(), m.size(), errors, errors);
        nb.Flush(errors, errors);
    }
    if (errors.Failed()) state.SkipWithError("send failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessageSize));
    state.counters["ratio"] =
        static_cast<double>(sink->SentCount()) / static_cast<double>(state.iterations() * kMessageSize);
}

// The compressed form of the 256 messages, each full-flushed.
const std::string &Stream() {
    static const std::string stream = [] {
        z_stream z{};
        deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        std::string s;
        for (const std::string &m : Messages()) {
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(m.data()));
            z.avail_in = static_cast<uInt>(m.size());
            char out[16384];
            do {
                z.next_out = reinterpret_cast<Bytef *>(out);
                z.avail_out = sizeof out;
                deflate(&z, Z_FULL_FLUSH);
                s.append(out, sizeof out - z.avail_out);
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
        return s;
    }();
    return stream;
}

// zlib alone: inflate message after message from the stream in memory.
void InflateZlib(benchmark::State &state) {
    const std::string &stream = Stream();
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    char out[kMessageSize];
    for (auto _ : state) {
        z.next_out = reinterpret_cast<Bytef *>(out);
        z.avail_out = sizeof out;
        while (z.avail_out > 0) {
            if (z.avail_in == 0) {
                z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.data()));
                z.avail_in = static_cast<uInt>(stream.size());
            }
            if (inflate(&z, Z_NO_FLUSH) != Z_OK) {
                state.SkipWithError("inflate failed");
                break;
            }
        }
        benchmark::DoNotOptimize(out[0]);
    }
    inflateEnd(&z);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessageSize));
}

void InflateNetBuffer(benchmark::State &state) {
    const std::string &stream = Stream();
    auto transport = std::make_unique<ScriptedTransport>();
    transport->SetIdleHook([&stream](ScriptedTransport &t) { t.AddInput(stream); });
    NetBuffer nb(std::move(transport));
    ErrorSet errors;
    nb.StartRecvCompression(errors);
    char out[kMessageSize];
    for (auto _ : state) {
        if (nb.Receive(out, sizeof out, errors, errors) != static_cast<int>(sizeof out)) {
            state.SkipWithError("receive failed");
            break;
        }
        benchmark::DoNotOptimize(out[0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessageSize));
}

BENCHMARK(DeflateZlib);
BENCHMARK(DeflateNetBuffer);
BENCHMARK(InflateZlib);
BENCHMARK(InflateNetBuffer);

}  // namespace

BENCHMARK_MAIN();
