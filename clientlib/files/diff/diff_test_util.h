// Test helpers shared by the diff engine's tests: binary file objects on paths, and one
// comparison written to a string, through standard-output mode (an in-memory stream
// stands in for standard output) or through a named file.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "clientlib/files/diff/file_diff.h"
#include "clientlib/files/file_factory.h"
#include "clientlib/support/error_set.h"

namespace clientlib::diff_test {

inline std::unique_ptr<FileObject> BinaryFile(const std::string &path, platform::FileSystem *fs = nullptr) {
    std::unique_ptr<FileObject> f = CreateFileObject(FileKindBinary);
    f->SetPath(TextSpan(path.data(), path.size()));
    if (fs) f->SetFileSystem(fs);
    return f;
}

enum class Target { StandardOutput, NamedFile };

struct DiffResult {
    std::string output;
    ErrorSet errors;
    bool changed = false;
};

// Compares the files at pathA and pathB with the flag text. outputPath is used for a named
// file (it must lie in a temporary folder).
inline DiffResult RunDiff(const std::string &pathA, const std::string &pathB, const char *flagText,
                          Target target = Target::StandardOutput, const std::string &outputPath = "") {
    DiffResult r;
    DiffFlags flags;
    flags.Parse(flagText);
    auto a = BinaryFile(pathA), b = BinaryFile(pathB);
    char *memory = nullptr;
    size_t memorySize = 0;
    std::FILE *stream = nullptr;
    {
        FileDiff diff;
        if (target == Target::StandardOutput) {
            stream = open_memstream(&memory, &memorySize);
            diff.UseStandardOutput(stream);
        } else {
            diff.OpenOutput(outputPath.c_str(), r.errors);
        }
        diff.CompareFiles(*a, *b, flags, r.errors);
        if (!r.errors.Failed()) diff.WriteForm(flags);
        r.changed = diff.HasChanges();
        diff.CloseOutput(r.errors);
    }
    if (stream) {
        std::fclose(stream);
        r.output.assign(memory, memorySize);
        std::free(memory);
    } else {
        std::FILE *in = std::fopen(outputPath.c_str(), "rb");
        if (in) {
            char piece[4096];
            size_t n;
            while ((n = std::fread(piece, 1, sizeof piece, in)) > 0) r.output.append(piece, n);
            std::fclose(in);
        }
    }
    return r;
}

}  // namespace clientlib::diff_test
