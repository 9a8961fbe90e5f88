// libFuzzer target: two arbitrary files compared in every line mode and written in every
// form. Reads must stay inside the files (the sanitizers watch), every comparison must end
// (libFuzzer's time-out watches), and in exact-lines mode the unified result, as standard
// output gets it, must turn the first file into the second.
//
// Input: byte 0 picks the context count (and a tiny cost bound when its top bit is set),
// byte 1 where the rest is cut into the two files, byte 2 the form and the line mode (one
// of the 36 pairs per input; the exact-lines unified check runs for every input).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "clientlib/files/diff/diff_appliers.h"
#include "clientlib/files/diff/diff_test_util.h"
#include "clientlib/support/configurables.h"

namespace {

const std::string &Folder() {
    static const std::string folder = [] {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/diff_fuzz.XXXXXX";
        if (!mkdtemp(&pattern[0])) std::abort();
        return pattern;
    }();
    return folder;
}

void WriteFile(const std::string &path, const std::string &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
}

// What standard-output mode makes of exact lines: CR LF becomes LF.
std::string AsWritten(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace clientlib;
    if (size < 3) return 0;
    const int context = data[0] & 0x0F;  // 10-15: none given
    const bool tinyBound = (data[0] & 0x80) != 0;
    const std::string rest(reinterpret_cast<const char *>(data + 3), size - 3);
    const size_t cut = rest.size() * data[1] / 255;
    const std::string a = rest.substr(0, cut), b = rest.substr(cut);
    const std::string pathA = Folder() + "/a", pathB = Folder() + "/b";
    WriteFile(pathA, a);
    WriteFile(pathB, b);

    Configurables[DiffSlimit1].value = tinyBound ? 1 : Configurables[DiffSlimit1].firstValue;
    Configurables[DiffSlimit2].value = tinyBound ? 1 : Configurables[DiffSlimit2].firstValue;

    static const char *const kForms[] = {"", "c", "u", "n", "h", "s"};
    static const char *const kModes[] = {"", "h", "l", "b", "w", "v"};
    const std::string digits = context < 10 ? std::to_string(context) : "";
    // h and v set the line mode with the HTML form: the form letter comes after them.
    const int pick = data[2] % 36;
    const std::string flags = std::string(kModes[pick % 6]) + kForms[pick / 6] + digits;
    diff_test::DiffResult r = diff_test::RunDiff(pathA, pathB, flags.c_str());
    if (r.errors.Failed()) std::abort();

    diff_test::DiffResult u = diff_test::RunDiff(pathA, pathB, ("u" + digits).c_str());
    std::string rebuilt;
    if (u.errors.Failed() || !diff_test::ApplyUnified(AsWritten(a), u.output, &rebuilt) ||
        rebuilt != AsWritten(b))
        std::abort();
    return 0;
}
