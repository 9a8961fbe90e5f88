/*
 * Gzip translation on top of PlainFile's raw reads and writes. Open picks direction_ from the
 * kind's gzip bits and creates an encoder when writing to a gzip disk or reading a plain one, and
 * a decoder in the other two cases. zbuf_ holds disk-side bytes between the codec and RawRead or
 * RawWrite: on writes zlen_ counts what waits to be written, on reads zpos_ and zlen_ mark what
 * the codec has yet to take. Close finishes the encoder or asks the decoder for its end verdict,
 * and tell_ counts caller-side bytes.
 */
#include "clientlib/files/gzip_file.h"

#include <cerrno>

#include "clientlib/files/file_messages.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/error_set.h"

namespace clientlib {

GzipFile::GzipFile(FileKind kind) : PlainFile(kind) {}

GzipFile::~GzipFile() = default;

void GzipFile::FreeState() {
    encoder_.reset();
    decoder_.reset();
    zbuf_.clear();
    zbuf_.shrink_to_fit();
}

void GzipFile::Open(int mode, ErrorSet &errors) {
    if (open_) {
        ErrorSet ignored;
        Close(ignored);
    }
    FileKind gz = kind_ & FileKindGzipMask;
    // 1 means gzip on disk and plain bytes for the caller; 2 is the reverse; 0 means no
    // translation.
    direction_ = gz == FileKindGzipToCaller ? 2 : gz == FileKindGzipOnDisk ? 1 : 0;
    FreeState();
    zpos_ = zlen_ = 0;
    zeof_ = finished_ = false;
    tell_ = 0;
    if (direction_ != 0) {
        zbuf_.resize(FileBufferSize());
        // Any mode but read counts as writing. Direction 2 opened for read encodes, turning the
        // plain disk bytes into gzip for the caller, while direction 2 opened for write decodes.
        bool encode = (direction_ == 1) == (mode != FileOpenRead);
        if (encode) {
            encoder_.reset(new GzipEncoder);
            if (!encoder_->Init()) {
                errors.Raise(MsgSupport::DeflateInitFailed);
                FreeState();
                return;
            }
        } else {
            decoder_.reset(new GzipDecoder);
            if (!decoder_->Init()) {
                errors.Raise(MsgSupport::InflateInitFailed);
                FreeState();
                return;
            }
        }
    }
    PlainFile::Open(mode, errors);
    if (errors.Failed()) FreeState();
}

void GzipFile::RaiseDecodeError(GzipDecoder::Status status, ErrorSet &errors) {
    switch (status) {
    case GzipDecoder::Status::Ok: return;
    case GzipDecoder::Status::BadMagic: errors.Raise(MsgSupport::GzipMagicWrong); return;
    case GzipDecoder::Status::BadData: errors.Raise(MsgSupport::InflateFailed); return;
    case GzipDecoder::Status::BadCrc:
    case GzipDecoder::Status::BadLength:
        // CRC and length mismatches share one message, which names the file.
        errors.Raise(MsgFiles::GzipCheckFailed).AddArg(path_);
        return;
    case GzipDecoder::Status::Truncated: errors.Raise(MsgSupport::UnexpectedEof); return;
    case GzipDecoder::Status::NoMemory: errors.Raise(MsgSupport::InflateInitFailed); return;
    }
}

void GzipFile::FlushZ(ErrorSet &errors) {
    // zlen_ is reset even after a failed write, so FlushZ does not write those bytes again.
    if (zlen_ > 0) RawWrite(zbuf_.data(), zlen_, errors);
    zlen_ = 0;
}

void GzipFile::GzWrite(const char *bytes, size_t count, ErrorSet &errors) {
    if (direction_ == 0) {
        RawWrite(bytes, count, errors);
        if (!errors.Failed()) tell_ += static_cast<int64_t>(count);
        return;
    }
    if (!open_ || !Writing()) {
        RawWrite(bytes, count, errors);  // raises the right failure
        return;
    }
    if (direction_ == 1 && bytes == nullptr) {
        FinishEncoding(errors);
        return;
    }
    const char *in = bytes;
    const char *end = bytes + count;
    char *zend = zbuf_.data() + zbuf_.size();
    while (in < end && !errors.Failed()) {
        // Output lands after what is already buffered; zbuf_ reaches the disk when full, or
        // through FlushZ at finish and close.
        char *out = zbuf_.data() + zlen_;
        if (direction_ == 1) {
            // Input after the trailer has been produced is reported as a deflate failure.
            if (finished_ || encoder_->Encode(&in, end, &out, zend, false) ==
                                 GzipEncoder::Status::Error) {
                errors.Raise(MsgSupport::DeflateFailed);
                return;
            }
        } else {
            GzipDecoder::Status st = decoder_->Decode(&in, end, &out, zend);
            if (st != GzipDecoder::Status::Ok) {
                // Plain bytes decoded before the error are still written before the error is
                // raised.
                zlen_ = static_cast<size_t>(out - zbuf_.data());
                FlushZ(errors);
                RaiseDecodeError(st, errors);
                return;
            }
        }
        zlen_ = static_cast<size_t>(out - zbuf_.data());
        if (zlen_ == zbuf_.size()) FlushZ(errors);
    }
    if (!errors.Failed()) tell_ += static_cast<int64_t>(count);
}

void GzipFile::FinishEncoding(ErrorSet &errors) {
    // Repeat finishes, such as Close after a null Write, add nothing.
    if (finished_ || !encoder_) return;
    const char *none = nullptr;
    char *zend = zbuf_.data() + zbuf_.size();
    // Each turn short of Done is followed by a flush to make room; Done leaves the last bytes for
    // the flush after the loop.
    for (;;) {
        char *out = zbuf_.data() + zlen_;
        GzipEncoder::Status st = encoder_->Encode(&none, none, &out, zend, true);
        zlen_ = static_cast<size_t>(out - zbuf_.data());
        if (st == GzipEncoder::Status::Error) {
            errors.Raise(MsgSupport::DeflateFailed);
            return;
        }
        if (st == GzipEncoder::Status::Done) break;
        FlushZ(errors);
        if (errors.Failed()) return;
    }
    finished_ = true;
    FlushZ(errors);
}

size_t GzipFile::GzRead(char *buffer, size_t room, ErrorSet &errors) {
    // These cases go to the raw file, which passes bytes through or raises the failure; room 0
    // would otherwise never leave the loop below.
    if (direction_ == 0 || !open_ || Writing() || room == 0) {
        size_t got = RawRead(buffer, room, errors);
        tell_ += static_cast<int64_t>(got);
        return got;
    }
    char *out = buffer;
    char *outEnd = buffer + room;
    // Loops until a byte is produced, so 0 is returned only at end of data or on error.
    while (out == buffer) {
        // Refills only after the codec took every buffered byte; a raw read of 0 marks the disk's
        // end.
        if (zpos_ == zlen_ && !zeof_) {
            zpos_ = 0;
            zlen_ = RawRead(zbuf_.data(), zbuf_.size(), errors);
            if (errors.Failed()) return 0;
            if (zlen_ == 0) zeof_ = true;
        }
        const char *in = zbuf_.data() + zpos_;
        const char *inEnd = zbuf_.data() + zlen_;
        if (direction_ == 1) {
            GzipDecoder::Status st = decoder_->Decode(&in, inEnd, &out, outEnd);
            zpos_ = static_cast<size_t>(in - zbuf_.data());
            if (st != GzipDecoder::Status::Ok) {
                RaiseDecodeError(st, errors);
                return 0;
            }
            // When Finish answers Ok nothing is raised, and 0 then means a clean end of file.
            if (out == buffer && zeof_ && zpos_ == zlen_) {
                // The disk has nothing more: fine only after a complete member.
                RaiseDecodeError(decoder_->Finish(), errors);
                return 0;
            }
        } else {
            if (finished_) return 0;
            // finish follows zeof_, so the trailer comes only after the disk's last bytes were
            // fed.
            GzipEncoder::Status st = encoder_->Encode(&in, inEnd, &out, outEnd, zeof_);
            zpos_ = static_cast<size_t>(in - zbuf_.data());
            if (st == GzipEncoder::Status::Error) {
                errors.Raise(MsgSupport::DeflateFailed);
                return 0;
            }
            // The call that returns Done may still have produced bytes; the call after it sees
            // finished_ and returns 0.
            if (st == GzipEncoder::Status::Done) finished_ = true;
        }
    }
    size_t made = static_cast<size_t>(out - buffer);
    tell_ += static_cast<int64_t>(made);
    return made;
}

void GzipFile::GzClose(ErrorSet &errors) {
    if (open_ && Writing() && direction_ != 0) {
        if (direction_ == 1) {
            FinishEncoding(errors);
        } else {
            FlushZ(errors);
            // Gzip bytes that stop inside a member would leave a short file that looks whole.
            if (!errors.Failed()) RaiseDecodeError(decoder_->Finish(), errors);
        }
    }
    // State is released and the raw file closed even after an earlier error.
    FreeState();
    RawClose(errors);
}

void GzipFile::Write(const char *bytes, size_t count, ErrorSet &errors) {
    GzWrite(bytes, count, errors);
    // The digest sees the caller's bytes, which are gzip in direction 2, and is skipped for the
    // null finishing call.
    if (bytes && !errors.Failed()) FeedDigest(bytes, count);
}

size_t GzipFile::Read(char *buffer, size_t room, ErrorSet &errors) {
    return GzRead(buffer, room, errors);
}

void GzipFile::Close(ErrorSet &errors) { GzClose(errors); }

void GzipFile::Seek(int64_t offset, ErrorSet &errors) {
    if (direction_ != 0) {
        platform::SysError err;
        err.code = ESPIPE;
        RaiseSys(errors, "Seek", err);
        return;
    }
    RawSeek(offset, errors);
    if (!errors.Failed()) tell_ = offset;
}

// Without translation the base position_ is used, so a seek shows in the result.
int64_t GzipFile::Tell() { return direction_ == 0 ? position_ : tell_; }

}  // namespace clientlib
