// Latency from starting a program to its command frame arriving complete at a listener on
// 127.0.0.1:7999, for oskin and for two yardsticks that send the same frame: a minimal C
// program (socket, connect, write) and a minimal Qt program (QCoreApplication, QTcpSocket).
// Each iteration starts the program, takes the time when the last byte of the frame has been
// read, and then ends the program (oskin's half-second quit delay is not part of the latency).
// Needs port 7999 free; the counters report the medians and oskin's ratios to both.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "clientlib/platform/loopback_service.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string> kOskinArgs = {"-p", "ssl:depot:1666", "-u", "alice", "-c", "ws1", "submit", "-c", "42"};

int ListenOnServicePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(7999);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

pid_t Start(const std::string &program, const std::vector<std::string> &args) {
    std::vector<std::string> text = {program};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Accepts one connection and reads one whole frame; returns it, or "" after 5 s.
std::string ReceiveFrame(int listener, Clock::time_point *arrived) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return "";
    int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return "";
    std::string got;
    while (Clock::now() < deadline) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 100) <= 0) continue;
        char buf[65536];
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
        if (got.size() >= 4) {
            const auto *b = reinterpret_cast<const unsigned char *>(got.data());
            size_t length = size_t{b[0]} << 24 | size_t{b[1]} << 16 | size_t{b[2]} << 8 | b[3];
            if (got.size() >= 4 + length) {
                *arrived = Clock::now();
                break;
            }
        }
    }
    close(c);
    return got;
}

void Stop(pid_t pid) {
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
}

// The frame oskin sends for kOskinArgs, which the yardsticks send too.
const std::string &OskinPayload(int listener) {
    static std::string payload;
    if (payload.empty()) {
        pid_t pid = Start(OSKIN_BINARY, kOskinArgs);
        Clock::time_point t;
        std::string frame = ReceiveFrame(listener, &t);
        Stop(pid);
        if (frame.size() > 4) payload = frame.substr(4);
    }
    return payload;
}

// One delivery: start the program, wait for its frame, end it. Returns the seconds from
// start to arrival, or a negative value when the frame did not arrive or differs.
double DeliverOnce(int listener, const std::string &program, const std::vector<std::string> &args,
                   const std::string &payload) {
    const auto start = Clock::now();
    pid_t pid = Start(program, args);
    Clock::time_point arrived;
    std::string frame = ReceiveFrame(listener, &arrived);
    Stop(pid);
    if (frame.size() != payload.size() + 4 || frame.compare(4, std::string::npos, payload) != 0) return -1;
    return std::chrono::duration<double>(arrived - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The three programs take turns within each iteration, so that a busy machine slows them
// alike; the iteration time is oskin's, and the counters give each program's median in
// milliseconds and oskin's ratios to the yardsticks.
void BM_DeliveryLatency(benchmark::State &state) {
    int listener = ListenOnServicePort();
    if (listener < 0) {
        state.SkipWithError("127.0.0.1:7999 is in use");
        return;
    }
    const std::string payload = OskinPayload(listener);
    if (payload.empty()) {
        close(listener);
        state.SkipWithError("oskin delivered no frame");
        return;
    }
    std::vector<double> c, qt, oskin;
    for (auto _ : state) {
        double tc = DeliverOnce(listener, YARDSTICK_C, {payload}, payload);
        double tq = DeliverOnce(listener, YARDSTICK_QT, {payload}, payload);
        double to = DeliverOnce(listener, OSKIN_BINARY, kOskinArgs, payload);
        if (tc < 0 || tq < 0 || to < 0) {
            state.SkipWithError("a frame did not arrive or differs from oskin's");
            break;
        }
        c.push_back(tc);
        qt.push_back(tq);
        oskin.push_back(to);
        state.SetIterationTime(to);
    }
    close(listener);
    const double mc = Median(c), mq = Median(qt), mo = Median(oskin);
    state.counters["c_ms"] = mc * 1e3;
    state.counters["qt_ms"] = mq * 1e3;
    state.counters["oskin_ms"] = mo * 1e3;
    state.counters["oskin/qt"] = mq > 0 ? mo / mq : 0;
    state.counters["oskin/c"] = mc > 0 ? mo / mc : 0;
}

// The owner check oskin makes before writing, through sock_diag (what oskin uses) and
// through the /proc tables (the fallback), against a listener and connection of our own.
void BM_ServiceOwnerCheck(benchmark::State &state) {
    clientlib::platform::UseProcTcpTableForTesting(state.range(0) == 1);
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
    listen(listener, 4);
    getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
    const std::uint16_t servicePort = ntohs(a.sin_port);
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(client, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(client, reinterpret_cast<sockaddr *>(&a), &len);
    const std::uint16_t clientPort = ntohs(a.sin_port);
    for (auto _ : state) {
        clientlib::platform::ServiceOwner owner;
        clientlib::platform::SysError error;
        if (clientlib::platform::FindLoopbackServiceOwner(clientPort, servicePort, &owner, &error) !=
            clientlib::platform::OwnerLookup::Found) {
            state.SkipWithError("owner not found");
            break;
        }
    }
    close(client);
    close(listener);
    clientlib::platform::UseProcTcpTableForTesting(false);
    state.SetLabel(state.range(0) == 1 ? "proc tables" : "sock_diag");
}

BENCHMARK(BM_ServiceOwnerCheck)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_DeliveryLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
