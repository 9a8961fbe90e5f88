// The file classes that are not byte streams on disk: SymlinkFile reads and writes a
// symbolic link as its target text (followed by LF when read); EmptyFile stands for a file
// with no content; AppleFile is the data-plus-header pair of the Apple kinds, whose stream
// codec this platform does not have, so every use of it fails with a clear message.
#pragma once

#include <string>

#include "clientlib/files/file_object.h"

namespace clientlib {

class SymlinkFile : public FileObject {
public:
    explicit SymlinkFile(FileKind kind) : FileObject(kind) {}

    void Open(int mode, ErrorSet &errors) override;
    void Write(const char *bytes, size_t count, ErrorSet &errors) override;
    size_t Read(char *buffer, size_t room, ErrorSet &errors) override;
    // After writing: creates the link with the text up to its first LF as the target.
    void Close(ErrorSet &errors) override;
    int64_t ModTime() override;
    int64_t Size() override;
    void Chmod(int, ErrorSet &) override {}
    void Truncate(ErrorSet &) override {}
    void TruncateTo(int64_t, ErrorSet &) override {}

protected:
    bool IsSymlinkKind() const override { return true; }

private:
    std::string text_;
    size_t cursor_ = 0;
};

class EmptyFile : public FileObject {
public:
    explicit EmptyFile(FileKind kind) : FileObject(kind) {}

    void Open(int mode, ErrorSet &) override {
        mode_ = mode;
        open_ = true;
    }
    void Write(const char *, size_t, ErrorSet &) override {}
    size_t Read(char *, size_t, ErrorSet &) override { return 0; }
    void Close(ErrorSet &) override { open_ = false; }
    int Stat() override { return StatEmpty; }
};

class AppleFile : public FileObject {
public:
    explicit AppleFile(FileKind kind) : FileObject(kind) {}

    void Open(int mode, ErrorSet &errors) override;
    void Write(const char *bytes, size_t count, ErrorSet &errors) override;
    size_t Read(char *buffer, size_t room, ErrorSet &errors) override;
    void Close(ErrorSet &) override { open_ = false; }
};

}  // namespace clientlib
