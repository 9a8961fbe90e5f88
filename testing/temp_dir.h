// Temporary folders for tests. Every test binary already runs with HOME, the XDG folders
// and TMPDIR inside one private folder (test_main.cpp); TempDir gives a test a fresh
// folder of its own below TMPDIR, removed with everything in it when the object dies.
#pragma once

#include <string>

namespace testing_support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string &name) const;
    // Writes bytes to path() + "/" + name and returns the full path.
    std::string write(const std::string &name, const std::string &bytes) const;

private:
    std::string path_;
};

// Writes bytes to path, replacing what was there; throws when it cannot.
void WriteWholeFile(const std::string &path, const std::string &bytes);

// Reads a whole file; an unreadable file gives an empty string.
std::string ReadWholeFile(const std::string &path);

// Removes a folder and everything below it without following symbolic links.
void RemoveTree(const std::string &path);

}  // namespace testing_support
