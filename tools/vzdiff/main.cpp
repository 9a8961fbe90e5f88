// vzdiff: compares two files with the client library's own diff engine, or picks among
// candidate files the one most like a file, as the client does for the server.
//
//   vzdiff [-f FLAGS] [-o FILE] FILE1 FILE2
//   vzdiff [-f FLAGS] --best-match FILE CANDIDATE...
//
// FLAGS is the engine's flag text (form letters c u n h v s, line-mode letters l b w,
// context digits); empty: the normal form over exact lines. Files are read as binary.
// Without -o the result goes to standard output the way the engine writes there (header
// lines end in LF, CR LF in the files becomes LF); with -o it goes to FILE in the engine's
// named-file mode (header lines end in CR LF, bytes unchanged).
//
// Exit status, as the standard diff tools: 0 no change, 1 changes, 2 trouble (a file that
// cannot be read, a directory, standard input as "-", a bad option), with a message on
// standard error. With
// --best-match: "INDEX<TAB>CANDIDATE<TAB>LOWER<TAB>UPPER" for the winner and 0, or nothing
// and 1 when no candidate has anything in common with FILE.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clientlib/files/diff/best_match.h"
#include "clientlib/files/diff/file_diff.h"
#include "clientlib/files/file_factory.h"
#include "clientlib/support/copying_var_dict.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/text_buffer.h"

using namespace clientlib;

namespace {

const char kUsage[] =
    "usage: vzdiff [-f FLAGS] [-o FILE] FILE1 FILE2\n"
    "       vzdiff [-f FLAGS] --best-match FILE CANDIDATE...\n"
    "  -f FLAGS  form: c context, u unified, n RCS, h HTML (words), v HTML (tokens), s summary;\n"
    "            lines: l ignore line ends, b ignore space changes, w ignore all space;\n"
    "            digits: context lines (default 3)\n"
    "  -o FILE   write to FILE (header lines end in CR LF, bytes unchanged)\n"
    "  --best-match  print INDEX, CANDIDATE, LOWER and UPPER of the candidate most like FILE\n"
    "Exit status: 0 no change, 1 changes (or no match), 2 trouble.\n";

int Usage(const char *problem) {
    if (problem) std::fprintf(stderr, "vzdiff: %s\n", problem);
    std::fputs(kUsage, stderr);
    return 2;
}

int Trouble(const ErrorSet &errors) {
    TextBuffer text;
    errors.Format(text);
    std::fprintf(stderr, "vzdiff: %s\n", text.ToString().c_str());
    return 2;
}

std::unique_ptr<FileObject> BinaryFile(const std::string &path) {
    std::unique_ptr<FileObject> f = CreateFileObject(FileKindBinary);
    f->SetPath(TextSpan(path.data(), path.size()));
    return f;
}

// A file the engine can read: it opens, and it is not a directory.
bool Readable(const std::string &path) {
    // A file object takes "-" for standard input, which cannot be read twice.
    if (path == "-") {
        std::fprintf(stderr,
                     "vzdiff: -: standard input cannot be compared (files are read more than once)\n");
        return false;
    }
    std::unique_ptr<FileObject> f = BinaryFile(path);
    if (f->Stat() & StatDirectory) {
        std::fprintf(stderr, "vzdiff: %s: Is a directory\n", path.c_str());
        return false;
    }
    ErrorSet errors;
    f->Open(FileOpenRead, errors);
    if (errors.Failed()) {
        Trouble(errors);
        return false;
    }
    f->Close(errors);
    return true;
}

int Compare(const DiffFlags &flags, const char *output, const std::string &first, const std::string &second) {
    std::unique_ptr<FileObject> a = BinaryFile(first), b = BinaryFile(second);
    ErrorSet errors;
    FileDiff diff;
    if (output) {
        diff.OpenOutput(output, errors);
        if (errors.Failed()) return Trouble(errors);
    } else {
        diff.UseStandardOutput();
    }
    diff.CompareFiles(*a, *b, flags, errors);
    if (errors.Failed()) {
        ErrorSet closing;
        diff.CloseOutput(closing);
        return Trouble(errors);
    }
    diff.WriteForm(flags);
    diff.CloseOutput(errors);
    if (errors.Failed()) return Trouble(errors);
    if (!output && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
        std::perror("vzdiff: writing");
        return 2;
    }
    return diff.HasChanges() ? 1 : 0;
}

int BestMatchOf(const char *flagText, const std::string &file, const std::vector<std::string> &candidates) {
    CopyingVarDict dict;
    dict.Store("diffFlags", flagText);
    for (size_t n = 0; n < candidates.size(); ++n) {
        const std::string index = std::to_string(n);
        dict.Store("toFile", static_cast<int>(n), TextSpan(candidates[n].data(), candidates[n].size()));
        dict.Store("index", static_cast<int>(n), TextSpan(index.data(), index.size()));
    }
    std::unique_ptr<FileObject> received = BinaryFile(file);
    ErrorSet errors;
    CloseMatch(
        &dict, *received, [](const TextSpan &path, ErrorSet &) { return BinaryFile(path.ToString()); },
        errors);
    if (errors.Failed()) return Trouble(errors);
    const TextSpan *index = dict.Lookup("index");
    if (!index) return 1;
    std::printf("%s\t%s\t%s\t%s\n", index->ToString().c_str(), dict.Lookup("toFile")->ToString().c_str(),
                dict.Lookup("lower")->ToString().c_str(), dict.Lookup("upper")->ToString().c_str());
    return std::fflush(stdout) == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char **argv) {
    const char *flagText = "";
    const char *output = nullptr;
    bool bestMatch = false;
    std::vector<std::string> files;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (optionsDone || a[0] != '-' || a[1] == '\0') {
            files.push_back(a);
        } else if (std::strcmp(a, "--") == 0) {
            optionsDone = true;
        } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (std::strcmp(a, "--version") == 0) {
            std::printf("vzdiff %s\n", OSKIN_VERSION);
            return 0;
        } else if (std::strcmp(a, "--best-match") == 0) {
            bestMatch = true;
        } else if (a[1] == 'f' || a[1] == 'o') {
            const char *value = a[2] ? a + 2 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!value) return Usage(a[1] == 'f' ? "-f needs the flag text" : "-o needs a file name");
            (a[1] == 'f' ? flagText : output) = value;
        } else {
            const std::string problem = std::string("unknown option ") + a;
            return Usage(problem.c_str());
        }
    }
    if (bestMatch && output) return Usage("-o does not go with --best-match");
    if (bestMatch ? files.size() < 2 : files.size() != 2)
        return Usage(bestMatch ? "--best-match needs FILE and at least one CANDIDATE"
                               : "two files are needed");
    for (const std::string &f : files)
        if (!Readable(f)) return 2;
    DiffFlags flags;
    flags.Parse(flagText);
    if (bestMatch)
        return BestMatchOf(flagText, files[0], std::vector<std::string>(files.begin() + 1, files.end()));
    return Compare(flags, output, files[0], files[1]);
}
