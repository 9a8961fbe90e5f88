// Throughput of NetBuffer over the TCP transport on loopback, against a plain blocking socket
// loop moving the same messages: 1 GiB per iteration in 4 KiB and 64 KiB messages. The
// sender writes whole messages and flushes at the end; the receiver asks for whole messages,
// as the framing layer does. The ratio of the two bytes_per_second figures is NetBuffer's
// and the transport's overhead (goal: at least 80%).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>

#include "bench/loopback_pair.h"
#include "clientlib/net/net_buffer.h"
#include "clientlib/net/net_end_point_factory.h"
#include "clientlib/platform/socket.h"

namespace {

using namespace clientlib;

// 1 GiB divides evenly by both message sizes: 262144 messages of 4 KiB or 16384 of 64 KiB per
// iteration, so the last message is always whole.
constexpr size_t kBatch = size_t{1} << 30;  // bytes moved per iteration

void BM_NetBufferOverTcp(benchmark::State &state) {
    const size_t message = static_cast<size_t>(state.range(0));
    ErrorSet errors;
    auto listening = CreateEndPoint("127.0.0.1:0", errors);
    listening->Listen(errors);
    platform::SocketAddress bound;
    // The listener was created on port 0, so the kernel picked a free port; reading the bound
    // address back gives the port the client must dial.
    platform::SystemSockets().LocalAddress(listening->GetFd(), &bound, nullptr);
    auto connecting =
        CreateEndPoint(("127.0.0.1:" + std::to_string(platform::AddressPort(bound))).c_str(), errors);
    // Connect runs before Accept on the same thread; the listen backlog holds the pending
    // connection until Accept takes it.
    auto connected = connecting->Connect(errors);
    auto accepted = listening->Accept(errors);
    if (!connected || !accepted || errors.Failed()) {
        state.SkipWithError("no connection");
        return;
    }
    NetBuffer client(std::move(connected));
    NetBuffer server(std::move(accepted));
    std::string out(message, 'x');
    for (auto _ : state) {
        bool complete = true;
        // The reader runs concurrently with the sending loop below. It writes complete by
        // reference, which is only read after join, so join orders the access.
        std::thread reader([&] {
            std::string in(message, '\0');
            ErrorSet recvErrors, sendErrors;
            for (size_t total = 0; total < kBatch; total += message) {
                // Anything other than a full message, whether a short count, zero or an error,
                // ends the batch as a failure.
                if (server.Receive(&in[0], message, recvErrors, sendErrors) != static_cast<int>(message)) {
                    complete = false;
                    break;
                }
            }
        });
        ErrorSet recvErrors, sendErrors;
        // The return value of Send is not checked per message; failures gather in sendErrors and
        // are judged once after the batch.
        for (size_t sent = 0; sent < kBatch; sent += message)
            client.Send(out.data(), message, recvErrors, sendErrors);
        // Flush pushes out whatever Send still holds, so the reader gets the tail of the batch and
        // join can return.
        client.Flush(recvErrors, sendErrors);
        reader.join();
        if (!complete || sendErrors.Failed()) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    // Counted as whole batches per iteration, which is the figure compared with
    // BM_PlainSocketLoop.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBatch));
    client.Close();
    server.Close();
}

bool WriteAll(int fd, const char *bytes, size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
        // A call interrupted by a signal is retried, and a partial write advances and loops.
        ssize_t done = send(fd, bytes, n, MSG_NOSIGNAL);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

bool ReadAll(int fd, char *bytes, size_t n) {
    while (n > 0) {
        // A return of 0 means the peer closed before n bytes arrived, which counts as failure like
        // an error does.
        ssize_t done = recv(fd, bytes, n, 0);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

// The reference: blocking sockets, one send per message, receives of one message each.
void BM_PlainSocketLoop(benchmark::State &state) {
    const size_t message = static_cast<size_t>(state.range(0));
    int clientFd = -1, serverFd = -1;
    if (!bench::LoopbackPair(&clientFd, &serverFd)) {
        state.SkipWithError("no connection");
        return;
    }
    std::string out(message, 'x');
    for (auto _ : state) {
        bool complete = true;
        std::thread reader([&] {
            std::string in(message, '\0');
            for (size_t total = 0; total < kBatch; total += message) {
                if (!ReadAll(serverFd, &in[0], message)) {
                    complete = false;
                    break;
                }
            }
        });
        bool sent = true;
        // The sending loop stops at the first failed write rather than running through the whole
        // batch.
        for (size_t done = 0; done < kBatch && sent; done += message)
            sent = WriteAll(clientFd, out.data(), message);
        reader.join();
        if (!complete || !sent) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBatch));
    close(clientFd);
    close(serverFd);
}

// Real time is used because the work is split between two threads; the main thread's CPU time
// alone would miss the reader.
BENCHMARK(BM_NetBufferOverTcp)->Arg(4 << 10)->Arg(64 << 10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSocketLoop)->Arg(4 << 10)->Arg(64 << 10)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
