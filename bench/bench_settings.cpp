// Settings resolution: 50 names spread over every source (configuration files in three
// folders, the environment, the enviro file, the user's and the machine's registry, unset
// names). "Cold" is a new store resolving all 50 once (files read, environment and
// registry asked); "Cached" is each further lookup, answered from the store's cache.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "clientlib/client/settings_store.h"
#include "clientlib/platform/registry.h"
#include "testing/temp_dir.h"

namespace {

using namespace clientlib;

struct Fixture {
    testing_support::TempDir dir;
    std::vector<std::string> names;
    std::string leaf;

    Fixture() {
        // Both registry hives are redirected into the temporary directory before the user key is
        // opened below, so all registry values live under dir.
        platform::SetRegistryFolderForTesting(platform::RegistryHive::CurrentUser, dir.file("hkcu"));
        platform::SetRegistryFolderForTesting(platform::RegistryHive::LocalMachine, dir.file("hklm"));
        // a, a/b and a/b/c are nested, and leaf is the deepest one, the folder the store is
        // configured with.
        std::string a = dir.file("a"), b = a + "/b", c = b + "/c";
        for (const auto &d : {a, b, c}) mkdir(d.c_str(), 0700);
        leaf = c;
        std::string cfg[3], enviro;
        platform::RegistryKey user;
        platform::SysError err;
        user.Open(platform::RegistryHive::CurrentUser, "software\\morvanti\\environment", &err);
        for (int i = 0; i < 50; ++i) {
            std::string name = "VZBENCH" + std::to_string(i), value = "value-" + std::to_string(i);
            names.push_back(name);
            // Over i = 0..49 this gives 9 configuration-file entries, 9 environment variables, 8
            // enviro-file lines, 8 user-registry values, and 16 names left unset (remainders 4 and
            // 5).
            switch (i % 6) {
                case 0: cfg[i % 3] += name + "=" + value + "\n"; break;
                case 1: setenv(name.c_str(), value.c_str(), 1); break;
                case 2: enviro += name + "=" + value + "\n"; break;
                case 3: user.SetValue(name, value, &err); break;
                default: break;  // unset: every source is asked
            }
        }
        const std::string dirs[3] = {a, b, c};
        for (int i = 0; i < 3; ++i) {
            std::string p = dirs[i] + "/.vzconfig";
            testing_support::WriteWholeFile(p, cfg[i]);
            chmod(p.c_str(), 0600);
        }
        testing_support::WriteWholeFile(dir.file("enviro"), enviro);
        // VZENVIRO points at the enviro file just written, and VZCONFIG names the file that each
        // of the three folders holds.
        setenv("VZENVIRO", dir.file("enviro").c_str(), 1);
        setenv("VZCONFIG", ".vzconfig", 1);
    }
};

// A function-local static, so the files, variables and registry values are created once and shared
// by both benchmarks.
Fixture &Shared() {
    static Fixture f;
    return f;
}

void BM_SettingsCold(benchmark::State &state) {
    Fixture &f = Shared();
    for (auto _ : state) {
        // A fresh store each iteration means nothing is cached, so every name is looked up through
        // its sources.
        SettingsStore store;
        store.Config(TextBuffer(f.leaf.c_str()));
        for (const auto &n : f.names) benchmark::DoNotOptimize(store.Get(n.c_str()));
    }
    // kIsRate divides names resolved by elapsed time, and kInvert turns that into time per name.
    state.counters["per_name_us"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 50, benchmark::Counter::kIsRate |
                                                                              benchmark::Counter::kInvert);
}
BENCHMARK(BM_SettingsCold)->Unit(benchmark::kMicrosecond);

void BM_SettingsCached(benchmark::State &state) {
    Fixture &f = Shared();
    SettingsStore store;
    store.Config(TextBuffer(f.leaf.c_str()));
    // Resolving all 50 names before timing fills the cache, so each timed Get is a cached answer.
    // i cycles over the names and wraps at 50.
    for (const auto &n : f.names) store.Get(n.c_str());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.Get(f.names[i].c_str()));
        if (++i == f.names.size()) i = 0;
    }
}
BENCHMARK(BM_SettingsCached)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
