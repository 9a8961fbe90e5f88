/*
 * Streams gzip members through zlib's raw deflate and inflate, and writes and reads the gzip
 * wrapper by hand. The encoder queues a fixed header in pending_ and feeds deflate in pieces
 * zlib's uInt can count. It keeps a CRC-32 and a byte count of the input and, once the stream
 * ends, queues the eight-byte trailer in the same buffer. Encode always drains queued bytes before
 * it deflates more. The decoder is a byte-level state machine that walks the magic, the header
 * fields the flag byte selects, the inflated body and the trailer, which it checks against its own
 * CRC and length. It then accepts another member or zero padding. Both keep their position in
 * members, so input and output may be split across calls.
 */
#include "clientlib/files/gzip_codec.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace clientlib {

namespace {

// Bits of the gzip flag byte; the decoder refuses a header with any reserved bit set.
constexpr unsigned kFlagHeaderCrc = 0x02, kFlagExtra = 0x04, kFlagName = 0x08,
                   kFlagComment = 0x10, kFlagReserved = 0xE0;

// zlib counts in uInt; larger spans are handed over in pieces.
constexpr size_t kMaxChunk = 1u << 30;

// Caps a size at 2^30 so it fits in uInt; the encode and decode loops come back for the rest.
uInt Chunk(size_t n) { return static_cast<uInt>(std::min(n, kMaxChunk)); }

// Little-endian, the byte order the gzip trailer uses for its CRC and length.
void PutLe32(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t GetLe32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

struct GzipEncoder::State {
    z_stream z{};
    bool live = false;
};

GzipEncoder::GzipEncoder() : state_(new State) {}

GzipEncoder::~GzipEncoder() { End(); }

// Frees any earlier stream first, so Init can restart an encoder; negative window bits ask zlib
// for raw deflate, which leaves the header and trailer to this class.
bool GzipEncoder::Init() {
    End();
    state_->z = z_stream{};
    if (deflateInit2(&state_->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    state_->live = true;
    static const unsigned char header[10] = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0x03};
    // The header goes out through the same pending buffer as the trailer, so the first Encode
    // calls emit it before any compressed byte.
    std::memcpy(pending_, header, sizeof header);
    pendingLen_ = sizeof header;
    pendingPos_ = 0;
    headerDone_ = true;
    streamEnded_ = trailerQueued_ = false;
    // crc32 with a null buffer gives the CRC's starting value.
    crc_ = static_cast<uint32_t>(crc32(0, Z_NULL, 0));
    inputBytes_ = 0;
    return true;
}

bool GzipEncoder::End() {
    // live stops a second deflateEnd, since End runs from Init, after the trailer is queued, and
    // again from the destructor.
    if (!state_->live) return true;
    state_->live = false;
    int rc = deflateEnd(&state_->z);
    // Z_DATA_ERROR only says the stream was freed before it was finished.
    return rc == Z_OK || rc == Z_DATA_ERROR;
}

size_t GzipEncoder::DrainPending(char **out, char *outEnd) {
    // Copies as many queued bytes as fit and returns how many are still queued; for example, 8
    // trailer bytes into 5 free bytes leaves 3.
    size_t n = std::min(pendingLen_ - pendingPos_, static_cast<size_t>(outEnd - *out));
    std::memcpy(*out, pending_ + pendingPos_, n);
    *out += n;
    pendingPos_ += n;
    return pendingLen_ - pendingPos_;
}

GzipEncoder::Status GzipEncoder::Encode(const char **in, const char *inEnd, char **out,
                                        char *outEnd, bool finish) {
    // After the trailer is queued the zlib stream is already freed, so live is false, yet Encode
    // must still run to drain the trailer.
    if (!state_->live && !trailerQueued_) return Status::Error;
    // While header or trailer bytes are left over, nothing new is deflated.
    if (DrainPending(out, outEnd)) return Status::Ok;
    z_stream &z = state_->z;
    while (!streamEnded_ && *out < outEnd) {
        const char *start = *in;
        size_t avail = static_cast<size_t>(inEnd - *in);
        // Without finish there is nothing to do when no input is left.
        if (avail == 0 && !finish) break;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(*in));
        z.avail_in = Chunk(avail);
        z.next_out = reinterpret_cast<Bytef *>(*out);
        z.avail_out = Chunk(static_cast<size_t>(outEnd - *out));
        // Z_FINISH is used only when this piece holds all the remaining input; with more than 2^30
        // bytes left, the earlier pieces go with Z_NO_FLUSH.
        bool last = finish && z.avail_in == avail;
        int rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        size_t taken = static_cast<size_t>(reinterpret_cast<const char *>(z.next_in) - start);
        // crc32 with a null buffer answers its initial value, so a call that took nothing
        // must not reach it.
        if (taken)
            crc_ = static_cast<uint32_t>(crc32(crc_, reinterpret_cast<const Bytef *>(start),
                                               static_cast<uInt>(taken)));
        inputBytes_ += taken;
        *in = reinterpret_cast<const char *>(z.next_in);
        size_t made = static_cast<size_t>(reinterpret_cast<char *>(z.next_out) - *out);
        *out = reinterpret_cast<char *>(z.next_out);
        // Z_BUF_ERROR, or Z_OK that moved no bytes either way, means deflate needs more room or
        // input, so the loop stops and the caller calls again.
        if (rc == Z_STREAM_END) {
            streamEnded_ = true;
        } else if (rc == Z_BUF_ERROR || (rc == Z_OK && taken == 0 && made == 0)) {
            break;
        } else if (rc != Z_OK) {
            return Status::Error;
        }
    }
    // The trailer holds the CRC, then the input length mod 2^32; 5000000000 input bytes are stored
    // as 705032704.
    if (streamEnded_ && !trailerQueued_) {
        PutLe32(pending_, crc_);
        PutLe32(pending_ + 4, static_cast<uint32_t>(inputBytes_));
        pendingLen_ = 8;
        pendingPos_ = 0;
        trailerQueued_ = true;
        End();
    }
    // Done is returned only once every trailer byte is out; until then the caller gets Ok and must
    // call again with more room.
    if (trailerQueued_ && DrainPending(out, outEnd) == 0) return Status::Done;
    return Status::Ok;
}

struct GzipDecoder::State {
    z_stream z{};
    bool live = false;
};

GzipDecoder::GzipDecoder() : state_(new State) {}

GzipDecoder::~GzipDecoder() {
    if (state_->live) inflateEnd(&state_->z);
}

// Restartable. The stage begins at Magic1 rather than Between, so padding is accepted only after a
// complete member; if inflateInit2 fails, the decoder stays Failed with NoMemory.
bool GzipDecoder::Init() {
    if (state_->live) inflateEnd(&state_->z);
    state_->z = z_stream{};
    state_->live = false;
    stage_ = Stage::Magic1;
    error_ = Status::Ok;
    if (inflateInit2(&state_->z, -MAX_WBITS) != Z_OK) {
        stage_ = Stage::Failed;
        error_ = Status::NoMemory;
        return false;
    }
    state_->live = true;
    return true;
}

GzipDecoder::Status GzipDecoder::Fail(Status s) {
    stage_ = Stage::Failed;
    error_ = s;
    return s;
}

// Moves to the first optional field after done that the flags ask for, in the order extra, name,
// comment, header CRC. When none is left it resets inflate and this member's body CRC and length.
void GzipDecoder::NextHeaderField(Stage done) {
    count_ = 0;
    if (done < Stage::ExtraLen1 && (flags_ & kFlagExtra)) {
        stage_ = Stage::ExtraLen1;
    } else if (done < Stage::Name && (flags_ & kFlagName)) {
        stage_ = Stage::Name;
    } else if (done < Stage::Comment && (flags_ & kFlagComment)) {
        stage_ = Stage::Comment;
    } else if (done < Stage::HeaderCrc1 && (flags_ & kFlagHeaderCrc)) {
        stage_ = Stage::HeaderCrc1;
    } else {
        stage_ = Stage::Body;
        inflateReset(&state_->z);
        crc_ = static_cast<uint32_t>(crc32(0, Z_NULL, 0));
        length_ = 0;
    }
}

GzipDecoder::Status GzipDecoder::Decode(const char **in, const char *inEnd, char **out,
                                        char *outEnd) {
    // A failure sticks: every later call returns the same status.
    if (stage_ == Stage::Failed) return error_;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(*in);
    const unsigned char *end = reinterpret_cast<const unsigned char *>(inEnd);
    Status result = Status::Ok;
    while (result == Status::Ok) {
        if (stage_ == Stage::Body) {
            z_stream &z = state_->z;
            // With no output room, inflate is not called.
            if (*out == outEnd) break;
            char *start = *out;
            z.next_in = const_cast<Bytef *>(p);
            z.avail_in = Chunk(static_cast<size_t>(end - p));
            z.next_out = reinterpret_cast<Bytef *>(*out);
            z.avail_out = Chunk(static_cast<size_t>(outEnd - *out));
            int rc = inflate(&z, Z_NO_FLUSH);
            const unsigned char *np = z.next_in;
            *out = reinterpret_cast<char *>(z.next_out);
            size_t made = static_cast<size_t>(*out - start);
            // The CRC covers the bytes written to the output, which the trailer is checked
            // against.
            if (made)
                crc_ = static_cast<uint32_t>(crc32(
                    crc_, reinterpret_cast<const Bytef *>(start), static_cast<uInt>(made)));
            length_ += static_cast<uint32_t>(made);
            bool progress = np != p || made != 0;
            p = np;
            if (rc == Z_STREAM_END) {
                stage_ = Stage::Trailer;
                count_ = 0;
            } else if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR) {
                result = Fail(Status::BadData);
            } else if (rc == Z_MEM_ERROR) {
                result = Fail(Status::NoMemory);
            } else if (!progress || p == end) {
                break;
            }
            continue;
        }
        // Every stage other than the body needs at least one input byte.
        if (p == end) break;
        unsigned char b = *p;
        switch (stage_) {
        // After a checked trailer, a zero byte starts padding and 0x1F starts another member; any
        // other byte is BadMagic.
        case Stage::Between:
            if (b == 0) {
                stage_ = Stage::Padding;
                ++p;
            } else if (b == 0x1F) {
                stage_ = Stage::Magic2;
                ++p;
            } else {
                result = Fail(Status::BadMagic);
            }
            break;
        case Stage::Padding:
            if (b != 0) {
                result = Fail(Status::BadMagic);
                break;
            }
            // Skips the whole run of zeros at once; more zeros may arrive in the next call.
            p = std::find_if(p, end, [](unsigned char c) { return c != 0; });
            break;
        case Stage::Magic1:
            if (b != 0x1F) result = Fail(Status::BadMagic);
            else { stage_ = Stage::Magic2; ++p; }
            break;
        case Stage::Magic2:
            if (b != 0x8B) result = Fail(Status::BadMagic);
            else { stage_ = Stage::Method; ++p; }
            break;
        case Stage::Method:
            if (b != 0x08) result = Fail(Status::BadMagic);
            else { stage_ = Stage::Flags; ++p; }
            break;
        case Stage::Flags:
            // Reserved bits mean a format this reader does not know; gzip refuses it too.
            if (b & kFlagReserved) {
                result = Fail(Status::BadMagic);
                break;
            }
            flags_ = b;
            ++p;
            stage_ = Stage::Skip6;
            count_ = 0;
            break;
        case Stage::Skip6: {
            // The six bytes after the flag byte are skipped unchecked; count_ keeps the position
            // when the input ends in the middle.
            size_t n = std::min<size_t>(6 - count_, static_cast<size_t>(end - p));
            p += n;
            count_ += static_cast<unsigned>(n);
            if (count_ == 6) NextHeaderField(Stage::Skip6);
            break;
        }
        case Stage::ExtraLen1:
            extraLen_ = b;
            ++p;
            stage_ = Stage::ExtraLen2;
            break;
        case Stage::ExtraLen2:
            extraLen_ |= unsigned(b) << 8;
            ++p;
            stage_ = Stage::Extra;
            count_ = 0;
            // An extra field of length zero moves straight on to the next field.
            if (extraLen_ == 0) NextHeaderField(Stage::Extra);
            break;
        case Stage::Extra: {
            size_t n = std::min<size_t>(extraLen_ - count_, static_cast<size_t>(end - p));
            p += n;
            count_ += static_cast<unsigned>(n);
            if (count_ == extraLen_) NextHeaderField(Stage::Extra);
            break;
        }
        case Stage::Name:
        case Stage::Comment: {
            // Name and comment end at a NUL; without one the input is consumed and the search goes
            // on in the next call.
            const void *nul = std::memchr(p, 0, static_cast<size_t>(end - p));
            if (!nul) {
                p = end;
            } else {
                p = static_cast<const unsigned char *>(nul) + 1;
                NextHeaderField(stage_);
            }
            break;
        }
        // The header CRC's two bytes are skipped without being checked.
        case Stage::HeaderCrc1:
            ++p;
            stage_ = Stage::HeaderCrc2;
            break;
        case Stage::HeaderCrc2:
            ++p;
            NextHeaderField(Stage::HeaderCrc2);
            break;
        case Stage::Trailer: {
            // Trailer bytes are gathered in trailer_ across calls until all eight are there.
            size_t n = std::min<size_t>(8 - count_, static_cast<size_t>(end - p));
            std::memcpy(trailer_ + count_, p, n);
            p += n;
            count_ += static_cast<unsigned>(n);
            if (count_ < 8) break;
            // length_ is 32 bits, so it wraps the same way as the stored length.
            if (GetLe32(trailer_) != crc_) result = Fail(Status::BadCrc);
            else if (GetLe32(trailer_ + 4) != length_) result = Fail(Status::BadLength);
            else stage_ = Stage::Between;
            break;
        }
        case Stage::Body:
        case Stage::Failed:
            break;
        }
    }
    *in = reinterpret_cast<const char *>(p);
    return result;
}

GzipDecoder::Status GzipDecoder::Finish() const {
    // A stored failure wins; otherwise the result is Truncated unless AtMemberBoundary holds.
    if (stage_ == Stage::Failed) return error_;
    return AtMemberBoundary() ? Status::Ok : Status::Truncated;
}

}  // namespace clientlib
