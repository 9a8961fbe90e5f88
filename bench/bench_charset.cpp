// Throughput of the character set converters against glibc iconv on the same buffers:
// for each set, a text of its own repertoire (about 1 MB of UTF-8) is encoded from UTF-8
// and decoded back, by the library's converter and by iconv, in one call each; and the
// unchecked UTF-8 copy against memcpy. Bytes processed are bytes of input.
//
//   bench_charset [--benchmark_filter=winansi] [--benchmark_format=json]
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clientlib/support/charset/converter_factory.h"

namespace {

using clientlib::CharsetConverter;
using clientlib::CharsetId;

// Sample paragraphs, in UTF-8.
const char kGerman[] =
    "Die Bürger der Stadt trafen sich am Freitag auf dem Marktplatz, um über die Zukunft "
    "des alten Rathauses zu sprechen. Größere Veränderungen wären nötig, sagte die "
    "Bürgermeisterin, aber man müsse behutsam vorgehen. « C'est déjà l'été », répondit un "
    "Gast aus Genève, während die Kinder Eis für 2,50 € kauften.\n";
// The same without the euro sign, for the code pages that lack it.
const char kGermanDm[] =
    "Die Bürger der Stadt trafen sich am Freitag auf dem Marktplatz, um über die Zukunft "
    "des alten Rathauses zu sprechen. Größere Veränderungen wären nötig, sagte die "
    "Bürgermeisterin, aber man müsse behutsam vorgehen. « C'est déjà l'été », répondit un "
    "Gast aus Genève, während die Kinder Eis für 2,50 DM kauften.\n";
// Cyrillic sample, used by the ISO-8859-5, KOI8-R and CP1251 cases.
const char kRussian[] =
    "Вчера вечером в городе прошёл сильный дождь, и многие жители остались дома. "
    "Синоптики обещают, что завтра погода улучшится, а к выходным станет совсем тепло. "
    "Цены на билеты выросли на 5%, сообщает \"Новая газета\".\n";
// Greek sample for CP1253, CP737 and ISO-8859-7.
const char kGreek[] =
    "Η Αθήνα είναι η πρωτεύουσα της Ελλάδας και μία από τις αρχαιότερες πόλεις του κόσμου. "
    "Οι επισκέπτες θαυμάζουν την Ακρόπολη και τα μουσεία της, ενώ το βράδυ γεμίζουν οι "
    "ταβέρνες της Πλάκας.\n";
// Sample for CP1250, IBM852 and ISO-8859-2.
const char kPolish[] =
    "Zażółć gęślą jaźń. Wczoraj w Krakowie odbył się koncert, na który przyszło ponad "
    "dwa tysiące słuchaczy. Příliš žluťoučký kůň úpěl ďábelské ódy.\n";
// Mixes CJK text, a euro sign and a character outside the Basic Multilingual Plane, so the UTF-8
// check and the UTF-16 and UTF-32 converters see every UTF-8 sequence length from one to four
// bytes.
const char kMixed[] =
    "Release notes: the client now handles 日本語のファイル名, 中文路径 and 한국어 text; "
    "Grüße € and emoji 😀 work too. Paths like C:\\Users\\dev\\file.txt are unchanged.\n";
// Plain ASCII sample for ISO-8859-1, WinOem and MacOsRoman.
const char kEnglish[] =
    "The quick brown fox jumps over the lazy dog. Version control keeps every revision of "
    "every file, so that changes can be reviewed, merged and, when needed, undone.\n";

// One benchmarked set: the library's id, the iconv name for the same code page, and the UTF-8
// sample repeated to build its text.
struct SetCase {
    CharsetId id;
    const char *iconvName;  // nullptr: no exact counterpart in iconv
    const char *sample;
};

// Each row registers an encode and a decode benchmark for the library and, given an iconv name,
// for iconv. The chosen sample must encode wholly into the set, or RegisterSet aborts.
const SetCase kSets[] = {
    {clientlib::CharsetUtf8Bom, "UTF-8", kMixed},  // decoding checks the UTF-8
    {clientlib::CharsetIso8859_1, "ISO-8859-1", kEnglish},
    {clientlib::CharsetWinAnsi, "CP1252", kGerman},
    {clientlib::CharsetWinOem, "IBM437", kEnglish},
    {clientlib::CharsetMacOsRoman, "MACINTOSH", kEnglish},
    {clientlib::CharsetIso8859_15, "ISO-8859-15", kGerman},
    {clientlib::CharsetCp850, "IBM850", kGermanDm},
    {clientlib::CharsetCp858, "IBM858", kGerman},
    {clientlib::CharsetIso8859_5, "ISO-8859-5", kRussian},
    {clientlib::CharsetKoi8R, "KOI8-R", kRussian},
    {clientlib::CharsetCp1251, "CP1251", kRussian},
    {clientlib::CharsetCp1253, "CP1253", kGreek},
    {clientlib::CharsetCp737, "CP737", kGreek},
    {clientlib::CharsetIso8859_7, "ISO-8859-7", kGreek},
    {clientlib::CharsetCp1250, "CP1250", kPolish},
    {clientlib::CharsetCp852, "IBM852", kPolish},
    {clientlib::CharsetIso8859_2, "ISO-8859-2", kPolish},
    {clientlib::CharsetUtf16Le, "UTF-16LE", kMixed},
    {clientlib::CharsetUtf16Be, "UTF-16BE", kMixed},
    {clientlib::CharsetUtf32Le, "UTF-32LE", kMixed},
    {clientlib::CharsetUtf32Be, "UTF-32BE", kMixed},
};

// Appends whole samples until at least bytes are reached, so the text may overshoot by up to one
// sample but never ends inside a multi-byte sequence.
std::string Repeat(const char *sample, size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += sample;
    return s;
}

// Converts all of `in` with the converter; returns the output length (0 on a stop).
size_t Ours(CharsetConverter &c, const std::string &in, std::vector<char> &out) {
    // Resetting state and clearing the error first keeps every iteration independent of the
    // previous one's shift state or stop.
    c.ResetState();
    c.ClearError();
    const char *src = in.data();
    char *dst = out.data();
    c.Convert(src, in.data() + in.size(), dst, out.data() + out.size());
    // Success means all input was consumed; any stop, whether on an error or a full output buffer,
    // reports 0.
    return src == in.data() + in.size() ? static_cast<size_t>(dst - out.data()) : 0;
}

size_t Theirs(iconv_t cd, const std::string &in, std::vector<char> &out) {
    // Null arguments return the descriptor to its initial shift state, as ResetState does for the
    // library's converter.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *src = const_cast<char *>(in.data());
    size_t left = in.size();
    char *dst = out.data();
    size_t room = out.size();
    // Only the (size_t)-1 failure return is treated as a stop; a count of irreversible conversions
    // still yields the written length.
    if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1)) return 0;
    return out.size() - room;
}

void RegisterSet(const SetCase &s) {
    const std::string name = clientlib::CharsetName(s.id);
    // Shared pointers let the by-value lambdas below share one text, one encoded text and the
    // converters, all of which outlive this function.
    auto text = std::make_shared<std::string>(Repeat(s.sample, 1 << 20));
    auto encoder = std::shared_ptr<CharsetConverter>(clientlib::NewConverter(clientlib::CharsetUtf8, s.id));
    auto decoder = std::shared_ptr<CharsetConverter>(clientlib::NewConverter(s.id, clientlib::CharsetUtf8));
    auto encoded = std::make_shared<std::string>();
    {
        // Four output bytes per input byte cover UTF-8 to UTF-32, where a one-byte ASCII character
        // becomes four bytes.
        std::vector<char> out(4 * text->size() + 16);
        size_t n = Ours(*encoder, *text, out);
        // A 0 means the encoder stopped, so the sample does not fit the set; the benchmarks cannot
        // run on a partial text.
        if (n == 0) {
            std::fprintf(stderr, "bench_charset: %s cannot encode its sample\n", name.c_str());
            std::abort();
        }
        // The decode benchmarks read this encoder output, so both directions work on the same
        // text.
        encoded->assign(out.data(), n);
    }
    benchmark::RegisterBenchmark(("encode/" + name + "/ours").c_str(), [=](benchmark::State &st) {
        std::vector<char> out(4 * text->size() + 16);
        for (auto _ : st) benchmark::DoNotOptimize(Ours(*encoder, *text, out));
        // Bytes processed count input: UTF-8 bytes here, encoded bytes for decoding.
        st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text->size()));
    });
    benchmark::RegisterBenchmark(("decode/" + name + "/ours").c_str(), [=](benchmark::State &st) {
        std::vector<char> out(4 * encoded->size() + 16);
        for (auto _ : st) benchmark::DoNotOptimize(Ours(*decoder, *encoded, out));
        st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * encoded->size()));
    });
    // A set without an iconv name gets only the two library benchmarks.
    if (!s.iconvName) return;
    const std::string iconvName = s.iconvName;
    benchmark::RegisterBenchmark(("encode/" + name + "/iconv").c_str(), [=](benchmark::State &st) {
        // The descriptor is opened once per benchmark run, outside the timed loop.
        iconv_t cd = iconv_open(iconvName.c_str(), "UTF-8");
        std::vector<char> out(4 * text->size() + 16);
        for (auto _ : st) benchmark::DoNotOptimize(Theirs(cd, *text, out));
        st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text->size()));
        iconv_close(cd);
    });
    benchmark::RegisterBenchmark(("decode/" + name + "/iconv").c_str(), [=](benchmark::State &st) {
        iconv_t cd = iconv_open("UTF-8", iconvName.c_str());
        std::vector<char> out(4 * encoded->size() + 16);
        for (auto _ : st) benchmark::DoNotOptimize(Theirs(cd, *encoded, out));
        st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * encoded->size()));
        iconv_close(cd);
    });
}

void RegisterCopy() {
    auto text = std::make_shared<std::string>(Repeat(kMixed, 1 << 20));
    auto copy = std::shared_ptr<CharsetConverter>(
        clientlib::NewConverter(clientlib::CharsetUtf8, clientlib::CharsetUtf8Unchecked));
    benchmark::RegisterBenchmark("copy/utf8unchecked/ours", [=](benchmark::State &st) {
        // The output buffer is the input's size, the same room memcpy gets.
        std::vector<char> out(text->size());
        for (auto _ : st) benchmark::DoNotOptimize(Ours(*copy, *text, out));
        st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text->size()));
    });
    benchmark::RegisterBenchmark("copy/utf8unchecked/memcpy", [=](benchmark::State &st) {
        std::vector<char> out(text->size());
        for (auto _ : st) {
            std::memcpy(out.data(), text->data(), text->size());
            // Forces the copied bytes to count as used, so the memcpy is not removed.
            benchmark::ClobberMemory();
        }
        st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text->size()));
    });
}

}  // namespace

// Every benchmark is registered before Initialize, so --benchmark_filter can match any of their
// names.
int main(int argc, char **argv) {
    for (const SetCase &s : kSets) RegisterSet(s);
    RegisterCopy();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
