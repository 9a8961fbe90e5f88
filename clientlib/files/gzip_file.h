// GzipFile: a binary file that may be stored compressed. The kind's gzip bits pick the
// direction: 0x800, the disk holds gzip and the caller sees plain bytes; 0xC00, the disk
// holds plain bytes and the caller sees gzip; neither, bytes pass unchanged (and the
// text classes build on that). Reading gzip checks every member's CRC-32 and length, so a
// corrupt or truncated file is an error, never data. Seek works only without gzip.
#pragma once

#include <memory>
#include <vector>

#include "clientlib/files/gzip_codec.h"
#include "clientlib/files/plain_file.h"

namespace clientlib {

class GzipFile : public PlainFile {
public:
    explicit GzipFile(FileKind kind);
    ~GzipFile() override;

    void Open(int mode, ErrorSet &errors) override;
    // With bytes null (and count 0) in direction 1, finishes the compressed stream.
    void Write(const char *bytes, size_t count, ErrorSet &errors) override;
    size_t Read(char *buffer, size_t room, ErrorSet &errors) override;
    void Close(ErrorSet &errors) override;
    void Seek(int64_t offset, ErrorSet &errors) override;
    int64_t Tell() override;

protected:
    // The layer below the text classes: gzip translation without the digest-on-write.
    void GzWrite(const char *bytes, size_t count, ErrorSet &errors);
    size_t GzRead(char *buffer, size_t room, ErrorSet &errors);
    void GzClose(ErrorSet &errors);
    bool Writing() const { return mode_ != FileOpenRead; }

private:
    void FlushZ(ErrorSet &errors);
    void FinishEncoding(ErrorSet &errors);
    void RaiseDecodeError(GzipDecoder::Status status, ErrorSet &errors);
    void FreeState();

    int direction_ = 0;
    std::unique_ptr<GzipEncoder> encoder_;
    std::unique_ptr<GzipDecoder> decoder_;
    std::vector<char> zbuf_;
    size_t zpos_ = 0, zlen_ = 0;
    bool zeof_ = false;
    bool finished_ = false;
    int64_t tell_ = 0;  // bytes the caller has read or written
};

}  // namespace clientlib
