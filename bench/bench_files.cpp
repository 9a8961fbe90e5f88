// Throughput of the file objects against the programs that do the same job, on the same
// files in one run: GzipFile writing and reading against gzip and zcat, TextFile line-end
// translation against cat (and tr), TranslatedTextFile conversion against iconv, Digest against
// sha256sum. Each case runs once over the whole file (wall time; the programs' time
// includes starting them, which is negligible at this size).
//
// The file is generated in a temporary folder (BENCH_FILES_MIB mebibytes of text with
// CR LF line ends, 256 by default) and removed at the end. The file objects use buffers of
// filesys.bufsize bytes (BENCH_FILES_BUFSIZE, 262144 by default).
//
//   bench_files [--benchmark_filter=Gzip]
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "clientlib/files/file_factory.h"
#include "clientlib/support/charset/charset_id.h"
#include "clientlib/support/charset/converter_factory.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/error_set.h"
#include "testing/temp_dir.h"

namespace {

using namespace clientlib;

size_t FileBytes() {
    const char *mib = std::getenv("BENCH_FILES_MIB");
    return (mib ? std::strtoul(mib, nullptr, 10) : 256) << 20;
}

struct Fixture {
    testing_support::TempDir dir;
    std::string crlf;      // text with CR LF line ends
    std::string gz;        // crlf compressed by gzip
    std::string utf16;     // crlf converted to UTF-16LE with a BOM
    size_t bytes = 0;

    Fixture() {
        const char *bufsize = std::getenv("BENCH_FILES_BUFSIZE");
        ApplySettingText((std::string("filesys.bufsize=") + (bufsize ? bufsize : "262144")).c_str());
        bytes = FileBytes();
        crlf = dir.file("text.crlf");
        std::mt19937 rng(1);
        const char *words[] = {"change ", "revision ", "depot ", "workspace ", "file ",
                               "Gr\xc3\xbc\xc3\x9f" "e ", "\xe2\x82\xac" "42 ", "merge "};
        FILE *out = std::fopen(crlf.c_str(), "wb");
        std::string line;
        size_t written = 0;
        while (written < bytes) {
            line.clear();
            int n = 3 + rng() % 12;
            for (int i = 0; i < n; ++i) line += words[rng() % 8];
            line += std::to_string(rng() % 100000) + "\r\n";
            std::fwrite(line.data(), 1, line.size(), out);
            written += line.size();
        }
        std::fclose(out);
        bytes = written;
        gz = dir.file("text.gz");
        utf16 = dir.file("text.utf16");
        Run("gzip -c " + crlf + " > " + gz);
        Run("printf '\\377\\376' > " + utf16 + " && iconv -f UTF-8 -t UTF-16LE " + crlf + " >> " + utf16);
    }

    static void Run(const std::string &command) {
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    }
};

Fixture &Files() {
    static Fixture fixture;
    return fixture;
}

// CPU seconds (user + system) of this process or of its finished children: on a busy
// machine the wall time says more about the neighbours than about the code.
double CpuSeconds(int who) {
    struct rusage u;
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times a shell command as one iteration.
void Tool(benchmark::State &state, const std::string &command) {
    Fixture &f = Files();
    double cpu = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        double before = CpuSeconds(RUSAGE_CHILDREN);
        Fixture::Run(command);
        cpu += CpuSeconds(RUSAGE_CHILDREN) - before;
        state.SetIterationTime(Seconds(start));
    }
    state.counters["cpu_s"] = cpu;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}

std::unique_ptr<FileObject> Open(FileKind kind, const std::string &path, int mode) {
    std::unique_ptr<FileObject> file = CreateFileObject(kind);
    file->SetPath(TextSpan(path.data(), path.size()));
    ErrorSet e;
    file->Open(mode, e);
    if (e.Failed()) std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return file;
}

// Reads `from` through a file object of `kind` to its end; with `to`, writes each block
// to a file object of kind `toKind`.
void Copy(benchmark::State &state, FileKind kind, const std::string &from, FileKind toKind,
          const std::string &to, CharsetConverter *converter = nullptr) {
    Fixture &f = Files();
    std::vector<char> buffer(static_cast<size_t>(ConfigValue(FilesysBufsize)));
    double cpu = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        double before = CpuSeconds(RUSAGE_SELF);
        auto in = CreateFileObject(kind);
        in->SetPath(TextSpan(from.data(), from.size()));
        if (converter) in->SetContentConverter(converter);
        ErrorSet e;
        in->Open(FileOpenRead, e);
        std::unique_ptr<FileObject> out;
        if (!to.empty()) out = Open(toKind, to, FileOpenWrite);
        while (!e.Failed()) {
            size_t got = in->Read(buffer.data(), buffer.size(), e);
            if (got == 0) break;
            if (out) out->Write(buffer.data(), got, e);
        }
        in->Close(e);
        if (out) out->Close(e);
        if (e.Failed()) state.SkipWithError("file object failed");
        cpu += CpuSeconds(RUSAGE_SELF) - before;
        state.SetIterationTime(Seconds(start));
    }
    state.counters["cpu_s"] = cpu;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}

void BM_GzipWrite_GzipFile(benchmark::State &state) {
    Fixture &f = Files();
    Copy(state, FileKindBinary, f.crlf, FileKindBinary | FileKindGzipOnDisk, f.dir.file("ours.gz"));
}
void BM_GzipWrite_gzip(benchmark::State &state) {
    Fixture &f = Files();
    Tool(state, "gzip -c " + f.crlf + " > " + f.dir.file("theirs.gz"));
}
void BM_GzipRead_GzipFile(benchmark::State &state) {
    Copy(state, FileKindBinary | FileKindGzipOnDisk, Files().gz, 0, "");
}
void BM_GzipRead_zcat(benchmark::State &state) { Tool(state, "zcat " + Files().gz + " > /dev/null"); }

void BM_LineEnds_TextFile(benchmark::State &state) {
    Copy(state, FileKindText | FileKindLineEndCrLf, Files().crlf, 0, "");
}
void BM_LineEnds_cat(benchmark::State &state) { Tool(state, "cat " + Files().crlf + " > /dev/null"); }
// cat only copies; tr deleting every CR is the nearest program that translates.
void BM_LineEnds_tr(benchmark::State &state) {
    Tool(state, "tr -d '\\r' < " + Files().crlf + " > /dev/null");
}

void BM_Convert_TranslatedTextFile(benchmark::State &state) {
    auto converter = NewConverter(CharsetUtf16, CharsetUtf8);
    Copy(state, FileKindUnicode | FileKindLineEndLf, Files().utf16, 0, "", converter.get());
}
void BM_Convert_iconv(benchmark::State &state) {
    Tool(state, "iconv -f UTF-16 -t UTF-8 " + Files().utf16 + " > /dev/null");
}

void BM_Digest_Sha256(benchmark::State &state) {
    Fixture &f = Files();
    double cpu = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        double before = CpuSeconds(RUSAGE_SELF);
        auto file = CreateFileObject(FileKindBinary);
        file->SetPath(TextSpan(f.crlf.data(), f.crlf.size()));
        ErrorSet e;
        TextBuffer out;
        file->Digest(DigestSha256, out, e);
        benchmark::DoNotOptimize(out.Data());
        cpu += CpuSeconds(RUSAGE_SELF) - before;
        state.SetIterationTime(Seconds(start));
    }
    state.counters["cpu_s"] = cpu;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}
void BM_Digest_sha256sum(benchmark::State &state) { Tool(state, "sha256sum " + Files().crlf + " > /dev/null"); }

#define FILES_BENCH(fn) BENCHMARK(fn)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)
FILES_BENCH(BM_GzipWrite_GzipFile);
FILES_BENCH(BM_GzipWrite_gzip);
FILES_BENCH(BM_GzipRead_GzipFile);
FILES_BENCH(BM_GzipRead_zcat);
FILES_BENCH(BM_LineEnds_TextFile);
FILES_BENCH(BM_LineEnds_cat);
FILES_BENCH(BM_LineEnds_tr);
FILES_BENCH(BM_Convert_TranslatedTextFile);
FILES_BENCH(BM_Convert_iconv);
FILES_BENCH(BM_Digest_Sha256);
FILES_BENCH(BM_Digest_sha256sum);

}  // namespace

BENCHMARK_MAIN();
