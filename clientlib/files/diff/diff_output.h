// DiffOutput: where a comparison is written. Either a C stream the caller owns (standard
// output), or a file this object creates through the platform file system and closes.
//
// Writes are buffered and never report anything on their own: the first failure sticks,
// later writes are dropped, and Close reports it. A named file is opened close-on-exec
// (the platform file system's contract), so a program started while a diff is written
// does not inherit it.
#pragma once

#include <cstdio>
#include <string>

#include "clientlib/platform/file_system.h"

namespace clientlib {

class ErrorSet;

class DiffOutput {
public:
    DiffOutput() = default;
    // Closes a file it opened, without reporting anything.
    ~DiffOutput();
    DiffOutput(const DiffOutput &) = delete;
    DiffOutput &operator=(const DiffOutput &) = delete;

    // Writes to stream (not owned, never closed; flushed by Close).
    void UseStream(std::FILE *stream);
    // Creates or truncates the file at path (UTF-8) through fs; a failure raises the
    // "write" system error with the path and leaves no output.
    void OpenFile(const std::string &path, platform::FileSystem &fs, ErrorSet &errors);
    bool HasTarget() const { return stream_ != nullptr || fd_ >= 0; }
    bool OwnsFile() const { return fd_ >= 0; }
    // The descriptor of an opened file, -1 otherwise.
    int Descriptor() const { return fd_; }

    void Write(const char *bytes, size_t count);
    void Write(const char *text) { Write(text, std::char_traits<char>::length(text)); }
    void Printf(const char *format, ...) __attribute__((format(printf, 2, 3)));

    // Hands the buffered bytes to the stream or the file.
    void Flush();
    // Flushes; for an opened file also closes it. A failure seen at any time raises the
    // "write" system error for "diff", unless errors already holds a failure.
    void Close(ErrorSet &errors);

private:
    std::FILE *stream_ = nullptr;
    platform::FileSystem *fs_ = nullptr;
    int fd_ = -1;
    std::string pending_;
    bool failed_ = false;
    platform::SysError error_;
};

}  // namespace clientlib
