// PlainFile: a file read and written byte for byte through a descriptor. The path "-"
// stands for standard input (reading) or standard output (writing), which Close leaves
// open. ResourceFile (kind 7) behaves exactly as a PlainFile.
#pragma once

#include "clientlib/files/file_object.h"

namespace clientlib {

class PlainFile : public FileObject {
public:
    explicit PlainFile(FileKind kind);
    ~PlainFile() override;

    void Open(int mode, ErrorSet &errors) override;
    void Write(const char *bytes, size_t count, ErrorSet &errors) override;
    size_t Read(char *buffer, size_t room, ErrorSet &errors) override;
    void Close(ErrorSet &errors) override;
    void Seek(int64_t offset, ErrorSet &errors) override;
    int64_t Tell() override { return position_; }
    void Sync(ErrorSet &errors) override;
    int Descriptor() const override { return fd_; }

protected:
    // The open flags for a mode; AppendLockedFile has its own row.
    virtual uint32_t FlagsFor(int mode) const;
    // Descriptor I/O without the digest-on-write (classes above feed what their caller
    // gave, not what reaches the disk).
    void RawWrite(const char *bytes, size_t count, ErrorSet &errors);
    size_t RawRead(char *buffer, size_t room, ErrorSet &errors);
    void RawSeek(int64_t offset, ErrorSet &errors);
    // Closes the descriptor and applies time and permissions after writing.
    void RawClose(ErrorSet &errors);

    int fd_ = -1;
    bool stdStream_ = false;
    int64_t position_ = 0;

private:
    bool OpenStandardStream(ErrorSet &errors);
    void MoveAboveStandardSlots();
};

class ResourceFile : public PlainFile {
public:
    explicit ResourceFile(FileKind kind) : PlainFile(kind) {}
};

}  // namespace clientlib
