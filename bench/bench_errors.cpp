// Error sets: what a failure costs when nobody reads it (Raise with arguments, then Clear)
// and when it is shown (Format), against snprintf of the same text as the reference; and
// reading a peer's packed set.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/text_buffer.h"

namespace {

using clientlib::ErrorSet;
using clientlib::MsgRpc;
using clientlib::MsgSupport;
using clientlib::TextBuffer;

// The failure is recorded and handled silently: no text is ever made.
void BM_RaiseUnread(benchmark::State& state) {
    ErrorSet errors;
    for (auto _ : state) {
        errors.Raise(MsgSupport::NoTranslation).AddArg("VZCLIENT").AddArg("C3A9C3A9");
        benchmark::DoNotOptimize(errors.Failed());
        errors.Clear();
    }
}
BENCHMARK(BM_RaiseUnread);

// Recorded and formatted.
void BM_RaiseAndFormat(benchmark::State& state) {
    ErrorSet errors;
    TextBuffer out;
    for (auto _ : state) {
        errors.Raise(MsgSupport::NoTranslation).AddArg("VZCLIENT").AddArg("C3A9C3A9");
        errors.Format(out);
        benchmark::DoNotOptimize(out.Data());
        errors.Clear();
    }
}
BENCHMARK(BM_RaiseAndFormat);

// Reference: the same text with snprintf into a stack buffer.
void BM_SnprintfReference(benchmark::State& state) {
    char out[256];
    for (auto _ : state) {
        int n = std::snprintf(out, sizeof out, "No Translation for parameter '%s' value '%s'!",
                              "VZCLIENT", "C3A9C3A9");
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_SnprintfReference);

// A two-message set as a peer sends it, read and formatted.
void BM_UnmarshalPackedAndFormat(benchmark::State& state) {
    ErrorSet source;
    source.Raise(MsgRpc::TcpConnectFailed).AddArg("server.example:1666");
    source.Raise(MsgRpc::OperationFailed).AddArg("user-sync");
    TextBuffer bytes;
    source.MarshalPacked(bytes);
    ErrorSet errors;
    TextBuffer out;
    for (auto _ : state) {
        errors.UnmarshalPacked(bytes);
        errors.Format(out);
        benchmark::DoNotOptimize(out.Data());
    }
}
BENCHMARK(BM_UnmarshalPackedAndFormat);

}  // namespace

BENCHMARK_MAIN();
