// Throughput of the Japanese, Chinese and Korean converters in both directions on about
// 1 MB of running text of each set's repertoire, beside glibc's iconv on the same
// buffers in the same run. Bytes per second count the input.
//
//   bench_charset_cjk --benchmark_filter=shiftjis
#include <iconv.h>

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "clientlib/support/charset/cjk_converters.h"

using namespace clientlib;

namespace {

// One CJK set: the benchmark name prefix, the library id, the iconv name, and the UTF-8 paragraph
// that Utf8Text repeats.
struct SetInfo {
    const char *name;
    CharsetId id;
    const char *iconvName;  // glibc's closest code page (cp950: its Big5)
    const char *sample;     // UTF-8
};

// Each sample mixes the set's own script with ASCII letters and digits, so single-byte and
// multi-byte paths both run.
const SetInfo kSets[] = {
    {"shiftjis", CharsetShiftJis, "CP932",
     "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
     "ニャーニャー泣いていた事だけは記憶している。吾輩はここで始めて人間というものを見た。\n"
     "価格：１，２８０円（税込）、ｶﾀｶﾅ表記、第①章～第⑩章、Version 2.1 (2024-04-01)\n"},
    {"eucjp", CharsetEucJp, "EUC-JP-MS",
     "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
     "ニャーニャー泣いていた事だけは記憶している。吾輩はここで始めて人間というものを見た。\n"
     "価格：１，２８０円（税込）、ｶﾀｶﾅ表記、第①章～第⑩章、Version 2.1 (2024-04-01)\n"},
    {"cp936", CharsetCp936, "CP936",
     "天地玄黄，宇宙洪荒。日月盈昃，辰宿列张。寒来暑往，秋收冬藏。闰余成岁，律吕调阳。"
     "版本控制系统用于记录文件内容的变化，以便将来查阅特定版本的修订情况。\n"
     "价格：１２８０元，编号 No.42，日期 2024-04-01\n"},
    {"cp949", CharsetCp949, "CP949",
     "동해 물과 백두산이 마르고 닳도록 하느님이 보우하사 우리나라 만세. 무궁화 삼천리 화려 강산 "
     "대한 사람 대한으로 길이 보전하세. 버전 관리 시스템은 파일의 변경 내용을 기록합니다.\n"
     "가격: 1,280원 (부가세 포함), 漢字 混用, 2024-04-01\n"},
    {"cp950", CharsetCp950, "BIG5",
     "天地玄黃，宇宙洪荒。日月盈昃，辰宿列張。寒來暑往，秋收冬藏。閏餘成歲，律呂調陽。"
     "版本控制系統用於記錄檔案內容的變化，以便將來查閱特定版本的修訂情況。\n"
     "價格：１２８０元，編號 No.42，日期 2024-04-01\n"},
};

constexpr size_t kTextSize = 1 << 20;

// Appends whole samples until at least kTextSize bytes are reached, so no UTF-8 sequence is cut.
std::string Utf8Text(const SetInfo &s) {
    std::string text;
    while (text.size() < kTextSize) text += s.sample;
    return text;
}

std::string Encoded(const SetInfo &s) {
    std::string utf8 = Utf8Text(s);
    std::unique_ptr<CharsetConverter> enc = NewCjkConverter(CharsetUtf8, s.id);
    int32_t n = 0;
    // Encodes the whole text in one call; n receives the output length.
    const char *out = enc->ConvertShared(utf8.data(), utf8.size(), &n);
    // The result is copied out before enc is destroyed at return; a null result gives an empty
    // string.
    return out ? std::string(out, static_cast<size_t>(n)) : std::string();
}

void RunOurs(benchmark::State &state, const SetInfo &s, bool decode) {
    // Input and converter are built before the timed loop, so only conversion is measured.
    std::string in = decode ? Encoded(s) : Utf8Text(s);
    std::unique_ptr<CharsetConverter> cvt =
        decode ? NewCjkConverter(s.id, CharsetUtf8) : NewCjkConverter(CharsetUtf8, s.id);
    std::vector<char> out(in.size() * 2 + 16);
    for (auto _ : state) {
        // Clearing the error and the shift state makes each pass start as a fresh conversion.
        cvt->ClearError();
        cvt->ResetState();
        const char *src = in.data();
        char *dst = out.data();
        cvt->Convert(src, in.data() + in.size(), dst, out.data() + out.size());
        // Input left over means the converter stopped, so the run is marked as failed rather than
        // reporting the speed of a short conversion.
        if (src != in.data() + in.size()) {
            state.SkipWithError("conversion stopped");
            break;
        }
        // Keeps the output pointer live so the conversion cannot be optimised away.
        benchmark::DoNotOptimize(dst);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void RunIconv(benchmark::State &state, const SetInfo &s, bool decode) {
    std::string in = decode ? Encoded(s) : Utf8Text(s);
    iconv_t cd = decode ? iconv_open("UTF-8", s.iconvName) : iconv_open(s.iconvName, "UTF-8");
    // iconv_open returns (iconv_t)-1 when glibc lacks the code page; the run is then skipped
    // rather than timed.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv lacks the code page");
        return;
    }
    std::vector<char> out(in.size() * 2 + 16);
    for (auto _ : state) {
        // Returns the descriptor to its initial shift state before each pass.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // iconv takes a non-const char pointer, so the mutable string's data is passed.
        char *src = &in[0];
        size_t left = in.size();
        char *dst = out.data();
        size_t room = out.size();
        if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1)) {
            state.SkipWithError("iconv stopped");
            break;
        }
        benchmark::DoNotOptimize(dst);
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// Registers a to_utf8 and a from_utf8 run per set, each for the library and for iconv, with names
// like shiftjis/to_utf8/ours. The lambdas hold references into kSets, which lives for the whole
// program.
int Register() {
    for (const SetInfo &s : kSets) {
        for (bool decode : {true, false}) {
            std::string dir = decode ? "/to_utf8" : "/from_utf8";
            benchmark::RegisterBenchmark((std::string(s.name) + dir + "/ours").c_str(),
                                         [&s, decode](benchmark::State &st) { RunOurs(st, s, decode); })
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((std::string(s.name) + dir + "/iconv").c_str(),
                                         [&s, decode](benchmark::State &st) { RunIconv(st, s, decode); })
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return 0;
}

// Initializing this namespace-scope constant calls Register during static initialization, before
// the main from BENCHMARK_MAIN runs the benchmarks.
const int kRegistered = Register();

}  // namespace

BENCHMARK_MAIN();
