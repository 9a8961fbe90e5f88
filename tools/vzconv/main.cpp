// vzconv: converts files between any two of the client library's 38 character sets with
// the library's own tables.
//
//   vzconv -f FROM -t TO [-q] [FILE ...]
//
// Reads the files in turn (standard input when none is named, or for "-") and writes the
// converted text to standard output. Each file is a text of its own: a byte order mark at
// its start is honoured and positions restart. Exit status: 0 done; 1 an untranslatable
// or truncated character (a message names the file, line and column; the output holds
// everything before it) or a file that cannot be read or written; 2 a bad option or name.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clientlib/support/charset/charset_id.h"
#include "tools/vzconv/stream_converter.h"

namespace {

constexpr size_t kPieceSize = 64 * 1024;

int Usage(const char *problem) {
    if (problem) std::fprintf(stderr, "vzconv: %s\n", problem);
    std::fprintf(stderr,
                 "usage: vzconv -f FROM -t TO [-q] [FILE ...]\n"
                 "  Converts FILEs (or standard input) from character set FROM to TO.\n"
                 "  -q  write \"?\" for each untranslatable character and go on\n"
                 "  Character sets:");
    for (int id = 0; id < clientlib::CharsetCount(); ++id)
        std::fprintf(stderr, "%s %s", id % 8 == 0 ? "\n   " : "", clientlib::CharsetName(id));
    std::fprintf(stderr, "\n");
    return 2;
}

bool WriteAll(const std::string &bytes) {
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
}

// Converts one file; returns the exit status so far (0 or 1).
int ConvertFile(vzconv::StreamConverter &conv, const char *path) {
    const bool isStdin = std::strcmp(path, "-") == 0;
    const char *shown = isStdin ? "(standard input)" : path;
    FILE *in = isStdin ? stdin : std::fopen(path, "rb");
    if (!in) {
        std::fprintf(stderr, "vzconv: %s: %s\n", shown, std::strerror(errno));
        return 1;
    }
    conv.Begin();
    std::vector<char> buf(kPieceSize);
    std::string out;
    int rc = 0;
    for (;;) {
        size_t n = std::fread(buf.data(), 1, buf.size(), in);
        if (n == 0 && std::ferror(in)) {
            std::fprintf(stderr, "vzconv: %s: %s\n", shown, std::strerror(errno));
            rc = 1;
            break;
        }
        const bool last = n == 0;
        out.clear();
        vzconv::StreamConverter::Status st = conv.Feed(buf.data(), n, last, &out);
        if (!WriteAll(out)) {
            std::fprintf(stderr, "vzconv: writing: %s\n", std::strerror(errno));
            rc = 1;
            break;
        }
        if (st != vzconv::StreamConverter::kOk) {
            std::fflush(stdout);
            std::fprintf(stderr, "vzconv: %s: line %lld, column %lld: %s\n", shown,
                         static_cast<long long>(conv.Line()), static_cast<long long>(conv.Column()),
                         st == vzconv::StreamConverter::kUntranslatable ? "untranslatable character"
                                                                        : "incomplete character at the end");
            rc = 1;
            break;
        }
        if (last) break;
    }
    if (!isStdin) std::fclose(in);
    return rc;
}

}  // namespace

int main(int argc, char **argv) {
    const char *from = nullptr;
    const char *to = nullptr;
    bool questionMarks = false;
    std::vector<const char *> files;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (optionsDone || a[0] != '-' || a[1] == '\0') {
            files.push_back(a);
        } else if (std::strcmp(a, "--") == 0) {
            optionsDone = true;
        } else if (std::strcmp(a, "-q") == 0) {
            questionMarks = true;
        } else if (a[1] == 'f' || a[1] == 't') {
            const char *value = a[2] ? a + 2 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!value) return Usage("option needs a character set name");
            (a[1] == 'f' ? from : to) = value;
        } else {
            std::string problem = std::string("unknown option ") + a;
            return Usage(problem.c_str());
        }
    }
    if (!from || !to) return Usage("both -f and -t are required");
    clientlib::CharsetId fromId = clientlib::CharsetByName(from);
    clientlib::CharsetId toId = clientlib::CharsetByName(to);
    for (auto [name, id] : {std::pair{from, fromId}, std::pair{to, toId}}) {
        if (id == clientlib::CharsetUnknown) {
            std::string problem = std::string("unknown character set '") + name + "'";
            return Usage(problem.c_str());
        }
    }
    auto conv = vzconv::StreamConverter::Create(fromId, toId, questionMarks);
    if (!conv) return Usage("no converter for this pair");
    if (files.empty()) files.push_back("-");
    for (const char *f : files) {
        int rc = ConvertFile(*conv, f);
        if (rc != 0) return rc;
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "vzconv: writing: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
