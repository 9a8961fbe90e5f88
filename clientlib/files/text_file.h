// Text files: the library sees LF-terminated lines, the disk holds the kind's line-end
// style (line_ends.h). TextFile translates line ends through one buffer of
// filesys.bufsize bytes. TranslatedTextFile also converts the content between a
// character set on disk and UTF-8, with a second buffer for the raw bytes; Utf16File and
// Utf8File make their own converter. AppendLockedFile is a text file that several
// processes append to, each write under a lock.
#pragma once

#include <memory>
#include <vector>

#include "clientlib/files/gzip_file.h"
#include "clientlib/files/line_ends.h"
#include "clientlib/support/charset/charset_converter.h"

namespace clientlib {

class TextFile : public GzipFile {
public:
    explicit TextFile(FileKind kind);

    void SetBufferSize(size_t size) override;
    void Open(int mode, ErrorSet &errors) override;
    void Write(const char *bytes, size_t count, ErrorSet &errors) override;
    size_t Read(char *buffer, size_t room, ErrorSet &errors) override;
    void Close(ErrorSet &errors) override;
    void Seek(int64_t offset, ErrorSet &errors) override;
    int64_t Tell() override;
    int ReadLine(TextBuffer &out, ErrorSet &errors) override;
    // One raw write of the buffered bytes.
    void FlushBuffer(ErrorSet &errors) override;
    // One raw read of up to the buffer's size.
    void FillBuffer(ErrorSet &errors) override;

    LineEndStyle Style() const { return style_; }

protected:
    // True when Read may fill the caller's buffer straight from the layer below and
    // translate line ends in place (no conversion stands between).
    virtual bool DirectRead() const { return true; }

    // Text bytes on their way to or from the disk, before (reading) or after (writing)
    // line-end translation.
    std::vector<char> text_;
    size_t textPos_ = 0, textLen_ = 0;
    LineEndStyle style_;
    LineEndReader reader_;
    LineEndWriter writer_;
    size_t bufferSize_;
};


class TranslatedTextFile : public TextFile {
public:
    explicit TranslatedTextFile(FileKind kind);
    ~TranslatedTextFile() override;

    void SetContentConverter(CharsetConverter *converter) override { converter_ = converter; }
    void Open(int mode, ErrorSet &errors) override;
    void Close(ErrorSet &errors) override;
    void FlushBuffer(ErrorSet &errors) override;
    void FillBuffer(ErrorSet &errors) override;

protected:
    bool DirectRead() const override { return converter_ == nullptr; }
    // Utf16File and Utf8File: the converter for this open, owned by the file.
    virtual std::unique_ptr<CharsetConverter> MakeConverter(int) { return nullptr; }

    CharsetConverter *converter_ = nullptr;
    std::unique_ptr<CharsetConverter> owned_;
    std::vector<char> raw_;
    size_t rawLen_ = 0;
    bool rawEof_ = false;
};

// UTF-16 on disk: reading honours a BOM (little-endian without one) and drops it; writing
// puts a BOM first and writes little-endian.
class Utf16File : public TranslatedTextFile {
public:
    explicit Utf16File(FileKind kind);
    void SetPathChecked(const TextSpan &path, ErrorSet &errors) override;

protected:
    std::unique_ptr<CharsetConverter> MakeConverter(int mode) override;
};

// UTF-8 on disk, checked when read; written with a BOM when filesys.utf8bom is not 0.
class Utf8File : public TranslatedTextFile {
public:
    explicit Utf8File(FileKind kind);
    void SetPathChecked(const TextSpan &path, ErrorSet &errors) override;

protected:
    std::unique_ptr<CharsetConverter> MakeConverter(int mode) override;
};

class AppendLockedFile : public TextFile {
public:
    explicit AppendLockedFile(FileKind kind);

    void Write(const char *bytes, size_t count, ErrorSet &errors) override;
    void Close(ErrorSet &errors) override;
    int64_t Size() override;

protected:
    uint32_t FlagsFor(int mode) const override;
};

}  // namespace clientlib
