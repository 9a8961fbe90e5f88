// vzdiff -f u against GNU diff -u on the same files in one run: (a) 100,000 lines with 1%
// of them changed, (b) 1,000,000 lines with 0.1% changed, (c) two unrelated 20,000-line
// files. Each program runs as a child with its output in a file; a case reports the wall
// time of one run, the child's peak resident memory (getrusage through wait4) and the size
// of what it wrote. At the end the ratios vzdiff / GNU diff are printed per input.
//
//   bench_diff [--benchmark_filter=Large]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

extern char **environ;

namespace {

struct Input {
    const char *name;
    std::string a, b;
};

struct Measure {
    double seconds = 0;
    long maxRssKib = 0;
    long long outputBytes = 0;
    int runs = 0;
};

testing_support::TempDir &Dir() {
    static testing_support::TempDir dir;
    return dir;
}

std::map<std::string, Measure> &Results() {
    static std::map<std::string, Measure> results;
    return results;
}

std::string Line(std::mt19937 &rng, const char *prefix) {
    return std::string(prefix) + " " + std::to_string(rng() % 1000000) +
           " of the text that a depot file holds, " + std::to_string(rng() % 1000) + "\n";
}

// n lines, and a copy with one line in every `every` replaced (or, every == 0, unrelated).
// Written line by line: the children inherit this process's peak memory as their own
// starting point (Linux keeps the high-water mark across exec), so it must stay small.
Input Make(const char *name, size_t n, size_t every, unsigned seed) {
    std::mt19937 rng(seed);
    Input in{name, Dir().file(std::string(name) + ".a"), Dir().file(std::string(name) + ".b")};
    std::FILE *a = std::fopen(in.a.c_str(), "wb");
    std::FILE *b = std::fopen(in.b.c_str(), "wb");
    for (size_t i = 0; i < n; ++i) {
        const std::string line = Line(rng, "line");
        std::fputs(line.c_str(), a);
        if (every == 0) {
            std::fputs(Line(rng, "other").c_str(), b);
        } else if (rng() % every == 0) {
            std::fputs(Line(rng, "changed").c_str(), b);
        } else {
            std::fputs(line.c_str(), b);
        }
    }
    std::fclose(a);
    std::fclose(b);
    return in;
}

const std::vector<Input> &Inputs() {
    static const std::vector<Input> inputs = {
        Make("a_100k_1pct", 100000, 100, 1),
        Make("b_1m_0.1pct", 1000000, 1000, 2),
        Make("c_unrelated_20k", 20000, 0, 3),
    };
    return inputs;
}

// Runs argv with standard output into outPath; fills the measure of this run.
bool RunChild(const std::vector<std::string> &argv, const std::string &outPath, Measure *m) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    struct rusage usage = {};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    m->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m->maxRssKib = usage.ru_maxrss;
    struct stat st = {};
    m->outputBytes = ::stat(outPath.c_str(), &st) == 0 ? st.st_size : -1;
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

void BM_Diff(benchmark::State &state, bool ours, size_t input) {
    const Input &in = Inputs()[input];
    const std::vector<std::string> argv = ours ? std::vector<std::string>{VZDIFF, "-f", "u", in.a, in.b}
                                               : std::vector<std::string>{"diff", "-u", in.a, in.b};
    const std::string out = Dir().file(std::string(ours ? "vzdiff." : "gnu.") + in.name);
    Measure total;
    for (auto _ : state) {
        Measure m;
        if (!RunChild(argv, out, &m)) {
            state.SkipWithError("the program failed");
            return;
        }
        state.SetIterationTime(m.seconds);
        total.seconds += m.seconds;
        total.maxRssKib = std::max(total.maxRssKib, m.maxRssKib);
        total.outputBytes = m.outputBytes;
        ++total.runs;
    }
    state.counters["peak_rss_KiB"] = static_cast<double>(total.maxRssKib);
    state.counters["output_bytes"] = static_cast<double>(total.outputBytes);
    Results()[std::string(in.name) + (ours ? "|vzdiff" : "|gnu")] = total;
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    Inputs();
    for (size_t i = 0; i < Inputs().size(); ++i) {
        for (bool ours : {false, true}) {
            benchmark::RegisterBenchmark(
                (std::string(ours ? "vzdiff_u/" : "gnu_diff_u/") + Inputs()[i].name).c_str(),
                [=](benchmark::State &s) { BM_Diff(s, ours, i); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->MinTime(2.0);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    struct rusage self = {};
    getrusage(RUSAGE_SELF, &self);
    std::printf("\n%-18s %12s %12s %12s\n", "input", "time ratio", "memory ratio", "size ratio");
    for (const Input &in : Inputs()) {
        const auto g = Results().find(std::string(in.name) + "|gnu"),
                   v = Results().find(std::string(in.name) + "|vzdiff");
        if (g == Results().end() || v == Results().end() || !g->second.runs || !v->second.runs) continue;
        const double tg = g->second.seconds / g->second.runs, tv = v->second.seconds / v->second.runs;
        std::printf(
            "%-18s %12.2f %12.2f %12.2f   (vzdiff / GNU diff: %.1f / %.1f ms, %ld / %ld KiB, %lld / %lld "
            "bytes)\n",
            in.name, tv / tg, static_cast<double>(v->second.maxRssKib) / g->second.maxRssKib,
            static_cast<double>(v->second.outputBytes) / g->second.outputBytes, tv * 1000, tg * 1000,
            v->second.maxRssKib, g->second.maxRssKib, v->second.outputBytes, g->second.outputBytes);
    }
    std::printf("(peak memory of this process, a floor for the children's figures: %ld KiB)\n",
                self.ru_maxrss);
    return 0;
}
