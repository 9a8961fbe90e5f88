/*
 * Creates a fresh directory under TMPDIR, or under /tmp when TMPDIR is unset or empty, and removes
 * the directory with everything inside it when the TempDir is destroyed. The whole-file helpers
 * read and write bytes in binary mode.
 */
#include "testing/temp_dir.h"

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace testing_support {

TempDir::TempDir() {
    const char *base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/t.XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
    // template.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed for " + templ);
    path_ = buf.data();
}

TempDir::~TempDir() { RemoveTree(path_); }

std::string TempDir::file(const std::string &name) const { return path_ + "/" + name; }

std::string TempDir::write(const std::string &name, const std::string &bytes) const {
    std::string p = file(name);
    WriteWholeFile(p, bytes);
    return p;
}

void WriteWholeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

static int RemoveOne(const char *path, const struct stat *, int, struct FTW *) {
    ::remove(path);
    return 0;
}

void RemoveTree(const std::string &path) {
    if (path.empty()) return;
    // FTW_DEPTH visits a directory's contents before the directory itself, so each directory is
    // already empty when remove reaches it. FTW_PHYS stops symbolic links from being followed.
    nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace testing_support
