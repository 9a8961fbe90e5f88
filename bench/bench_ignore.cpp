// Ignore rules: 100,000 paths tested against a list built from 200 ignore lines, per path,
// compared in the same run with `git check-ignore --no-index --stdin` on the same rules in
// git's language; and the matcher's worst cases (20 wildcards against a 4 KiB path, the
// ignore line "**a**a**a**a**a**a**a**a**b**" against 200 a's).
//
// The 200 lines and how they map to git (one .gitignore at the root, one ignore file here):
//   60  *.eN          the same: a suffix at any depth (and a directory of that name)
//   40  dirN/         the same: a directory at any depth
//   20  /topN/        the same: a directory at the root only
//   30  nameN         the same: a file or directory named so at any depth
//   30  subN/*.tN     git: **/subN/*.tN (git anchors a pattern with an inner '/')
//   20  !keepN.eN     the same: a later negated line keeps the file
// Both compare exactly here (git's default; the library folds letters unless told not to).
// The counts of ignored paths differ by the files named keepN.eN below an excluded folder:
// git never includes anything below an excluded folder again, here the later negated line
// keeps them (a check of 20,000 such paths with vzignore -v and git check-ignore -v found no
// other difference).
// The paths: depth 1 to 5 below the root, folders from a pool that contains the named ones,
// 5 in 6 names with an extension from the pool. "Grouped" tests them folder by folder, as a
// tree walk offers files; "Shuffled" in random order, so the list is rebuilt for nearly
// every path (each rebuild looks for the ignore file in every ancestor folder).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "clientlib/files/map/ignore_list.h"
#include "clientlib/files/map/path_pattern.h"
#include "clientlib/support/case_mode.h"
#include "testing/temp_dir.h"

namespace {

using namespace clientlib;

constexpr int kPaths = 100000;

struct Fixture {
    testing_support::TempDir dir;
    std::string root;
    std::vector<std::string> grouped, shuffled;  // relative paths
    std::string groupedFile, shuffledFile;       // one path a line, for git

    Fixture() {
        root = dir.file("tree");
        mkdir(root.c_str(), 0755);
        std::string ours, theirs;
        auto rule = [&](const std::string &o, const std::string &t) {
            ours += o + "\n";
            theirs += t + "\n";
        };
        for (int i = 0; i < 60; ++i) rule("*.e" + std::to_string(i), "*.e" + std::to_string(i));
        for (int i = 0; i < 40; ++i) rule("dir" + std::to_string(i) + "/", "dir" + std::to_string(i) + "/");
        for (int i = 0; i < 20; ++i) rule("/top" + std::to_string(i) + "/", "/top" + std::to_string(i) + "/");
        for (int i = 0; i < 30; ++i) rule("name" + std::to_string(i), "name" + std::to_string(i));
        for (int i = 0; i < 30; ++i) {
            std::string s = "sub" + std::to_string(i) + "/*.t" + std::to_string(i);
            rule(s, "**/" + s);
        }
        for (int i = 0; i < 20; ++i) {
            std::string s = "!keep" + std::to_string(i) + ".e" + std::to_string(i);
            rule(s, s);
        }
        testing_support::WriteWholeFile(root + "/.vzignore", ours);
        chmod((root + "/.vzignore").c_str(), 0644);
        testing_support::WriteWholeFile(root + "/.gitignore", theirs);
        if (system(("cd '" + root + "' && git init -q . >/dev/null 2>&1").c_str()) != 0) abort();

        // Folder names: plain ones and the ones the rules name.
        std::vector<std::string> folders;
        for (int i = 0; i < 60; ++i) folders.push_back("src" + std::to_string(i));
        for (int i = 0; i < 40; i += 4) folders.push_back("dir" + std::to_string(i));
        for (int i = 0; i < 20; i += 4) folders.push_back("top" + std::to_string(i));
        for (int i = 0; i < 30; i += 3) folders.push_back("sub" + std::to_string(i));
        for (int i = 0; i < 30; i += 6) folders.push_back("name" + std::to_string(i));
        std::mt19937 rng(1216);
        // A few hundred folders, each holding a share of the paths.
        std::vector<std::string> places;
        for (int i = 0; i < 400; ++i) {
            std::string p;
            int depth = 1 + static_cast<int>(rng() % 5);
            for (int d = 0; d < depth; ++d) p += folders[rng() % folders.size()] + "/";
            places.push_back(p);
        }
        for (int i = 0; i < kPaths; ++i) {
            std::string name;
            switch (rng() % 12) {
                case 0:
                    name = "keep" + std::to_string(rng() % 20) + ".e" + std::to_string(rng() % 20);
                    break;
                case 1:
                    name = "name" + std::to_string(rng() % 40);
                    break;
                case 2:
                    name = "file" + std::to_string(rng() % 1000) + ".t" + std::to_string(rng() % 40);
                    break;
                case 3:
                    name = "README";
                    break;
                default:
                    name = "file" + std::to_string(rng() % 1000) + ".e" + std::to_string(rng() % 120);
                    break;
            }
            shuffled.push_back(places[rng() % places.size()] + name);
        }
        grouped = shuffled;
        std::stable_sort(grouped.begin(), grouped.end(), [](const std::string &a, const std::string &b) {
            return a.substr(0, a.rfind('/')) < b.substr(0, b.rfind('/'));
        });
        groupedFile = dir.file("grouped");
        shuffledFile = dir.file("shuffled");
        std::string g, s;
        for (int i = 0; i < kPaths; ++i) {
            g += grouped[i] + "\n";
            s += shuffled[i] + "\n";
        }
        testing_support::WriteWholeFile(groupedFile, g);
        testing_support::WriteWholeFile(shuffledFile, s);
    }
};

Fixture &Shared() {
    static Fixture f;
    return f;
}

// Wall-clock time per path (git's work happens in a child process) and the paths ignored.
void Report(benchmark::State &state, std::chrono::steady_clock::time_point start, int64_t ignored) {
    const double ns = static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
            .count());
    state.counters["ns_per_path"] = ns / (static_cast<double>(state.iterations()) * kPaths);
    state.counters["ignored"] = static_cast<double>(ignored);
}

void RunLibrary(benchmark::State &state, const std::vector<std::string> &paths) {
    Fixture &f = Shared();
    SetCaseMode(CaseSensitive);
    std::vector<std::string> full;
    for (const auto &p : paths) full.push_back(f.root + "/" + p);
    int64_t ignored = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        IgnoreList list;
        ignored = 0;
        for (const auto &p : full)
            ignored += list.IsIgnoredFile(TextSpan(p.data(), p.size()), ".vzignore", "", nullptr);
    }
    Report(state, start, ignored);
    SetCaseMode(CaseInsensitive);
}

// git prints each ignored path: the count of its lines is the number ignored.
void RunGit(benchmark::State &state, const std::string &pathFile) {
    Fixture &f = Shared();
    const std::string cmd =
        "cd '" + f.root + "' && git check-ignore --no-index --stdin < '" + pathFile + "' | wc -l";
    int64_t ignored = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        FILE *p = popen(cmd.c_str(), "r");
        if (!p) abort();
        long n = 0;
        if (fscanf(p, "%ld", &n) != 1) abort();
        pclose(p);
        ignored = n;
    }
    Report(state, start, ignored);
}

void BM_IgnoreList_Grouped(benchmark::State &state) { RunLibrary(state, Shared().grouped); }
void BM_IgnoreList_Shuffled(benchmark::State &state) { RunLibrary(state, Shared().shuffled); }
void BM_GitCheckIgnore_Grouped(benchmark::State &state) { RunGit(state, Shared().groupedFile); }
void BM_GitCheckIgnore_Shuffled(benchmark::State &state) { RunGit(state, Shared().shuffledFile); }
BENCHMARK(BM_IgnoreList_Grouped)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GitCheckIgnore_Grouped)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IgnoreList_Shuffled)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GitCheckIgnore_Shuffled)->Unit(benchmark::kMillisecond)->UseRealTime();

// The matcher's worst cases: no match, so every span of every wildcard is in play.
void MatchWorstCase(benchmark::State &state, const std::string &pattern, const std::string &path) {
    PathPattern p;
    p.Parse(TextSpan(pattern.data(), pattern.size()));
    if (p.WildcardCount() > PathPattern::kMaxWildcards) abort();
    for (auto _ : state) benchmark::DoNotOptimize(p.Matches(TextSpan(path.data(), path.size())));
    state.counters["wildcards"] = p.WildcardCount();
    state.counters["path_bytes"] = static_cast<double>(path.size());
}

void BM_Match_20Wildcards_4KiB(benchmark::State &state) {
    std::string pattern = "*a";
    for (int i = 0; i < 9; ++i) pattern += "...a*a";
    MatchWorstCase(state, pattern + "b...", std::string(4096, 'a'));
}
void BM_Match_20Stars_4KiB(benchmark::State &state) {
    std::string pattern;
    for (int i = 0; i < 18; ++i) pattern += "*a";
    MatchWorstCase(state, pattern + "*b*", std::string(4096, 'a'));
}
void BM_Match_IgnoreLine_200(benchmark::State &state) {
    // "**a**a**a**a**a**a**a**a**b**" as an ignore line compiles to this.
    MatchWorstCase(state, "...a...a...a...a...a...a...a...a...b...", std::string(200, 'a'));
}
BENCHMARK(BM_Match_20Wildcards_4KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Match_20Stars_4KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Match_IgnoreLine_200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
