#include "clientlib/files/text_file.h"

#include <cstring>

#include "clientlib/files/file_messages.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/charset/charset_converter.h"
#include "clientlib/support/charset/converter_factory.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/error_set.h"

namespace clientlib {

// ---- TextFile ----

TextFile::TextFile(FileKind kind)
    : GzipFile(kind),
      style_(LineEndStyleOfKind(kind)),
      reader_(style_),
      writer_(style_),
      bufferSize_(FileBufferSize()) {}

void TextFile::SetBufferSize(size_t size) {
    if (!open_ && size > 0) bufferSize_ = size;
}

void TextFile::Open(int mode, ErrorSet &errors) {
    if ((kind_ & FileKindGzipMask) == FileKindGzipToCaller) {
        errors.Raise(MsgSupport::DeflateFailed);
        return;
    }
    GzipFile::Open(mode, errors);
    text_.resize(bufferSize_);
    textPos_ = textLen_ = 0;
    reader_.Reset(style_);
    writer_.Reset(mode == FileOpenUntranslated ? LineEndStyle::Lf : style_);
}

void TextFile::FillBuffer(ErrorSet &errors) {
    textPos_ = 0;
    textLen_ = GzRead(text_.data(), text_.size(), errors);
}

void TextFile::FlushBuffer(ErrorSet &errors) {
    if (textLen_ > 0) GzWrite(text_.data(), textLen_, errors);
    textLen_ = 0;
}

size_t TextFile::Read(char *buffer, size_t room, ErrorSet &errors) {
    if (textPos_ == textLen_ && !reader_.Pending() && room >= text_.size() && DirectRead() &&
        (style_ == LineEndStyle::Lf || style_ == LineEndStyle::Cr)) {
        // A large read with nothing buffered, in a style that maps each byte to one byte:
        // read into the caller's room and translate there, saving a copy through the text
        // buffer. The styles that drop CRs translate faster from the text buffer into the
        // caller's room than in place.
        size_t got = GzRead(buffer, room, errors);
        if (got == 0) return errors.Failed() ? 0 : reader_.Finish(buffer, room);
        size_t consumed = 0;
        size_t made = reader_.Translate(buffer, got, &consumed, buffer, room);
        if (made > 0 || errors.Failed()) return made;
        // Only a CR that waits for its partner: the buffered path below resolves it.
    }
    size_t made = 0;
    while (made < room) {
        if (textPos_ == textLen_) {
            if (made > 0) break;
            FillBuffer(errors);
            if (textLen_ == 0) {
                if (!errors.Failed()) made += reader_.Finish(buffer + made, room - made);
                break;
            }
        }
        size_t consumed = 0;
        made += reader_.Translate(text_.data() + textPos_, textLen_ - textPos_, &consumed,
                                  buffer + made, room - made);
        textPos_ += consumed;
    }
    return made;
}

void TextFile::Write(const char *bytes, size_t count, ErrorSet &errors) {
    if (!open_ || !Writing()) {
        GzWrite(bytes, count, errors);  // raises the right failure
        return;
    }
    size_t done = 0;
    while (done < count) {
        size_t consumed = 0;
        size_t made = writer_.Translate(bytes + done, count - done, &consumed,
                                        text_.data() + textLen_, text_.size() - textLen_);
        textLen_ += made;
        done += consumed;
        if (textLen_ == text_.size() || (consumed == 0 && made == 0)) {
            FlushBuffer(errors);
            if (errors.Failed()) return;
        }
    }
    FeedDigest(bytes, count);
}

void TextFile::Close(ErrorSet &errors) {
    if (open_ && Writing()) {
        // A translated file may keep a tail it cannot convert yet; one flush that makes no
        // progress ends the loop.
        size_t before = textLen_ + 1;
        while (textLen_ > 0 && textLen_ < before && !errors.Failed()) {
            before = textLen_;
            FlushBuffer(errors);
        }
    }
    textPos_ = textLen_ = 0;
    GzClose(errors);
}

void TextFile::Seek(int64_t offset, ErrorSet &errors) {
    if (open_ && Writing()) FlushBuffer(errors);
    if (errors.Failed()) return;
    GzipFile::Seek(offset, errors);
    textPos_ = textLen_ = 0;
    reader_.Reset(style_);
}

int64_t TextFile::Tell() {
    int64_t raw = GzipFile::Tell();
    if (Writing()) return raw + static_cast<int64_t>(textLen_);
    return raw - static_cast<int64_t>(textLen_ - textPos_);
}

int TextFile::ReadLine(TextBuffer &out, ErrorSet &errors) {
    out.Clear();
    char c;
    int result = ReadLineEnd;
    for (;;) {
        size_t got = Read(&c, 1, errors);
        if (got == 0 || errors.Failed()) {
            result = out.IsEmpty() ? ReadLineEnd : ReadLineUnterminated;
            break;
        }
        if (c == '\n' || (c == '\r' && style_ == LineEndStyle::Cr)) {
            if (c == '\n' && style_ != LineEndStyle::Lf && style_ != LineEndStyle::Cr &&
                out.Length() > 0 && out.Data()[out.Length() - 1] == '\r')
                out.SetLength(out.Length() - 1);
            result = ReadLineComplete;
            break;
        }
        out.Extend(c);
    }
    out.Terminate();
    return result;
}

// ---- TranslatedTextFile ----

namespace {

constexpr size_t kMinTranslatedBuffer = 16;

}  // namespace

TranslatedTextFile::TranslatedTextFile(FileKind kind) : TextFile(kind) {}

TranslatedTextFile::~TranslatedTextFile() = default;

void TranslatedTextFile::Open(int mode, ErrorSet &errors) {
    if (open_) {
        ErrorSet ignored;
        Close(ignored);
    }
    owned_ = MakeConverter(mode);
    if (owned_) converter_ = owned_.get();
    if (converter_) {
        converter_->SetPosition(1, 0);
        converter_->ResetState();
        converter_->ClearError();
    }
    rawLen_ = 0;
    rawEof_ = false;
    TextFile::Open(mode, errors);
    // Both buffers must hold the longest character of any charset with room to spare, or a
    // conversion could never make progress.
    if (text_.size() < kMinTranslatedBuffer) text_.resize(kMinTranslatedBuffer);
    raw_.resize(text_.size());
    if (errors.Failed()) {
        owned_.reset();
        converter_ = nullptr;
    }
}

void TranslatedTextFile::Close(ErrorSet &errors) {
    if (open_ && Writing()) {
        size_t before = textLen_ + 1;
        while (textLen_ > 0 && textLen_ < before && !errors.Failed()) {
            before = textLen_;
            FlushBuffer(errors);
        }
        // What is left is the start of a character that never got its end.
        if (textLen_ > 0 && !errors.Failed()) errors.Raise(MsgSupport::PartialCharacter);
        textLen_ = 0;
    }
    TextFile::Close(errors);
    // The caller owns a converter it gave; ours goes with this open.
    converter_ = nullptr;
    owned_.reset();
}

void TranslatedTextFile::FillBuffer(ErrorSet &errors) {
    if (!converter_) {
        TextFile::FillBuffer(errors);
        return;
    }
    textPos_ = textLen_ = 0;
    for (;;) {
        if (!rawEof_ && rawLen_ < raw_.size()) {
            size_t got = GzRead(raw_.data() + rawLen_, raw_.size() - rawLen_, errors);
            if (errors.Failed()) return;
            if (got == 0) rawEof_ = true;
            rawLen_ += got;
        }
        if (rawLen_ == 0) return;
        converter_->ClearError();
        const char *src = raw_.data();
        char *dst = text_.data();
        converter_->Convert(src, raw_.data() + rawLen_, dst, text_.data() + text_.size());
        textLen_ = static_cast<size_t>(dst - text_.data());
        size_t used = static_cast<size_t>(src - raw_.data());
        std::memmove(raw_.data(), src, rawLen_ - used);
        rawLen_ -= used;
        if (converter_->LastError() == CvtUntranslatable) {
            errors.Raise(MsgSupport::ContentTranslationFailed)
                .AddArg(converter_->Line())
                .AddArg(path_);
            return;
        }
        if (textLen_ > 0) return;
        if (rawEof_) {
            // The data ends inside a character.
            errors.Raise(MsgSupport::PartialCharacter);
            rawLen_ = 0;
            return;
        }
    }
}

void TranslatedTextFile::FlushBuffer(ErrorSet &errors) {
    if (!converter_) {
        TextFile::FlushBuffer(errors);
        return;
    }
    const char *src = text_.data();
    const char *end = text_.data() + textLen_;
    while (src < end) {
        converter_->ClearError();
        char *dst = raw_.data();
        converter_->Convert(src, end, dst, raw_.data() + raw_.size());
        size_t made = static_cast<size_t>(dst - raw_.data());
        if (made > 0) GzWrite(raw_.data(), made, errors);
        if (errors.Failed()) break;
        if (converter_->LastError() == CvtUntranslatable) {
            errors.Raise(MsgSupport::ContentTranslationFailed)
                .AddArg(converter_->Line())
                .AddArg(path_);
            break;
        }
        if (made == 0) break;  // a character cut by the buffer's end waits for its rest
    }
    size_t rest = static_cast<size_t>(end - src);
    std::memmove(text_.data(), src, rest);
    textLen_ = rest;
}

// ---- Utf16File, Utf8File ----

Utf16File::Utf16File(FileKind kind) : TranslatedTextFile(kind) {
    contentCharset_ = CharsetUtf16;
}

void Utf16File::SetPathChecked(const TextSpan &path, ErrorSet &errors) {
    TranslatedTextFile::SetPathChecked(path, errors);
    contentCharset_ = CharsetUtf16;
}

std::unique_ptr<CharsetConverter> Utf16File::MakeConverter(int mode) {
    return mode == FileOpenRead ? NewConverter(CharsetUtf16, CharsetUtf8)
                                : NewConverter(CharsetUtf8, CharsetUtf16);
}

namespace {

int Utf8Variant() { return ConfigValue(FilesysUtf8bom) != 0 ? CharsetUtf8Bom : CharsetUtf8; }

}  // namespace

Utf8File::Utf8File(FileKind kind) : TranslatedTextFile(kind) { contentCharset_ = Utf8Variant(); }

void Utf8File::SetPathChecked(const TextSpan &path, ErrorSet &errors) {
    TranslatedTextFile::SetPathChecked(path, errors);
    contentCharset_ = Utf8Variant();
}

std::unique_ptr<CharsetConverter> Utf8File::MakeConverter(int mode) {
    // Reading checks the input and drops a BOM whichever variant the file is.
    if (mode == FileOpenRead) return NewConverter(CharsetUtf8Bom, CharsetUtf8);
    return NewConverter(CharsetUtf8, contentCharset_);
}

// ---- AppendLockedFile ----

namespace {

// One byte at the highest offset a lock can name: no data ever lives there, so the lock
// serialises writers without blocking readers of the content.
constexpr int64_t kLockOffset = INT64_MAX - 1;

}  // namespace

AppendLockedFile::AppendLockedFile(FileKind kind) : TextFile(kind) {}

uint32_t AppendLockedFile::FlagsFor(int mode) const {
    switch (mode) {
    case FileOpenRead: return platform::OpenRead;
    case FileOpenReadWrite:
        return platform::OpenReadWrite | platform::OpenCreate | platform::OpenAppend;
    default: return platform::OpenWrite | platform::OpenCreate | platform::OpenAppend;
    }
}

void AppendLockedFile::Write(const char *bytes, size_t count, ErrorSet &errors) {
    if (!open_ || !Writing()) {
        GzWrite(bytes, count, errors);
        return;
    }
    // The whole translated text goes out in one write under the lock, so lines of
    // different processes never interleave.
    std::vector<char> out(count + count / 2 + 16);
    size_t done = 0, made = 0;
    while (done < count) {
        if (out.size() - made < 2) out.resize(out.size() * 2);
        size_t consumed = 0;
        made += writer_.Translate(bytes + done, count - done, &consumed, out.data() + made,
                                  out.size() - made);
        done += consumed;
    }
    platform::SysError err;
    if (!fs_->LockRange(fd_, kLockOffset, 1, true, true, &err)) {
        RaiseSys(errors, "lock", err);
        return;
    }
    RawWrite(out.data(), made, errors);
    if (!fs_->UnlockRange(fd_, kLockOffset, 1, &err) && !errors.Failed())
        RaiseSys(errors, "unlock", err);
    if (!errors.Failed()) FeedDigest(bytes, count);
}

void AppendLockedFile::Close(ErrorSet &errors) {
    // Appenders share the file: none of them applies a time or permissions.
    if (open_) {
        mode_ = FileOpenRead;
        textLen_ = 0;
    }
    TextFile::Close(errors);
}

int64_t AppendLockedFile::Size() {
    if (open_ && fd_ >= 0) {
        platform::FileStatus st;
        if (fs_->LockRange(fd_, kLockOffset, 1, false, false, nullptr)) {
            bool ok = fs_->DescriptorStatus(fd_, &st, nullptr);
            fs_->UnlockRange(fd_, kLockOffset, 1, nullptr);
            if (ok) return st.size;
        }
    }
    return TextFile::Size();
}

}  // namespace clientlib
