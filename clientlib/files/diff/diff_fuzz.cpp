// libFuzzer target: two arbitrary files compared in every line mode and written in every
// form. Reads must stay inside the files (the sanitizers watch), every comparison must end
// (libFuzzer's time-out watches), and in exact-lines mode the unified result, as standard
// output gets it, must turn the first file into the second.
//
// Input: byte 0 picks the context count (and a tiny cost bound when its top bit is set),
// byte 1 where the rest is cut into the two files.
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
    if (size < 2) return 0;
    const int context = data[0] & 0x0F;  // 10-15: none given
    const bool tinyBound = (data[0] & 0x80) != 0;
    const std::string rest(reinterpret_cast<const char *>(data + 2), size - 2);
    const size_t cut = rest.size() * data[1] / 255;
    const std::string a = rest.substr(0, cut), b = rest.substr(cut);
    const std::string pathA = Folder() + "/a", pathB = Folder() + "/b";
    WriteFile(pathA, a);
    WriteFile(pathB, b);

    Configurables[DiffSlimit1].value = tinyBound ? 1 : Configurables[DiffSlimit1].firstValue;
    Configurables[DiffSlimit2].value = tinyBound ? 1 : Configurables[DiffSlimit2].firstValue;

    static const char *const kForms[] = {"", "c", "u", "n", "h", "s"};
    static const char *const kModes[] = {"", "W", "l", "b", "w", "V"};  // W, V: placeholders below
    for (const char *form : kForms) {
        for (int mode = 0; mode < 6; ++mode) {
            std::string flags = form;
            // h and v choose their own line mode; the others take the mode's letter.
            if (mode == 1)
                flags = std::string("h") + (form[0] ? form : "");
            else if (mode == 5)
                flags = std::string("v") + (form[0] ? form : "");
            else
                flags += kModes[mode];
            if (context < 10) flags += std::to_string(context);
            diff_test::DiffResult r = diff_test::RunDiff(pathA, pathB, flags.c_str());
            if (r.errors.Failed()) std::abort();
            if (form[0] == 'u' && mode == 0) {
                std::string rebuilt;
                if (!diff_test::ApplyUnified(AsWritten(a), r.output, &rebuilt) || rebuilt != AsWritten(b))
                    std::abort();
            }
        }
    }
    return 0;
}
