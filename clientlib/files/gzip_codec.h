// Streaming gzip (RFC 1952) over caller buffers, for files stored compressed on disk.
//
// GzipEncoder writes one member with the fixed header 1F 8B 08 00 00 00 00 00 00 03, raw
// deflate data (default level, 15-bit window, memory level 8, default strategy) and the
// CRC-32 and length trailer.
//
// GzipDecoder reads what gzip itself accepts: one or more members one after the other
// (their contents joined), each header's optional extra field, name, comment and header
// CRC skipped, and every member's CRC-32 and length trailer checked, so a corrupt or
// truncated file is an error rather than good-looking data. Zero bytes after the last
// member (tape padding) are ignored. Header fields may be cut anywhere by buffer edges.
//
// Both work with cursors: each call takes what input it can and fills what output room it
// has, advancing the caller's pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace clientlib {

class GzipEncoder {
public:
    enum class Status {
        Ok,     // made progress or needs more input/room
        Done,   // finished: the trailer has been produced completely
        Error,  // zlib failed (deflate)
    };

    GzipEncoder();
    ~GzipEncoder();
    GzipEncoder(const GzipEncoder &) = delete;
    GzipEncoder &operator=(const GzipEncoder &) = delete;

    // False when zlib could not set up the stream (DeflateInit failure).
    bool Init();

    // Compresses [*in, inEnd) into [*out, outEnd). With finish set, no more input follows:
    // call again (with fresh room) until it answers Done.
    Status Encode(const char **in, const char *inEnd, char **out, char *outEnd, bool finish);

    // Bytes of plain input taken so far.
    uint64_t InputBytes() const { return inputBytes_; }

    // Releases zlib's state; false when deflateEnd reported a failure.
    bool End();

private:
    struct State;
    std::unique_ptr<State> state_;
    unsigned char pending_[10];
    size_t pendingLen_ = 0, pendingPos_ = 0;
    bool headerDone_ = false, streamEnded_ = false, trailerQueued_ = false;
    uint32_t crc_ = 0;
    uint64_t inputBytes_ = 0;

    size_t DrainPending(char **out, char *outEnd);
};

class GzipDecoder {
public:
    enum class Status {
        Ok,             // progress; give more input or more room
        BadMagic,       // not gzip data ("Gzip magic header wrong!")
        BadData,        // the deflate data is corrupt ("Inflate failed!")
        BadCrc,         // a member's CRC-32 differs from its content
        BadLength,      // a member's length field differs from its content
        Truncated,      // Finish: the data ended inside a member
        NoMemory,       // zlib could not set up the stream
    };

    GzipDecoder();
    ~GzipDecoder();
    GzipDecoder(const GzipDecoder &) = delete;
    GzipDecoder &operator=(const GzipDecoder &) = delete;

    // False when zlib could not set up the stream (InflateInit failure).
    bool Init();

    // Decompresses [*in, inEnd) into [*out, outEnd). Once an error is returned every later
    // call returns it again.
    Status Decode(const char **in, const char *inEnd, char **out, char *outEnd);

    // The input has ended: Ok when it ended cleanly after a complete member, Truncated
    // when it ended inside one (or held no member at all).
    Status Finish() const;

    // True between members: everything so far decoded and checked.
    bool AtMemberBoundary() const { return stage_ == Stage::Between || stage_ == Stage::Padding; }

private:
    enum class Stage {
        Magic1, Magic2, Method, Flags, Skip6, ExtraLen1, ExtraLen2, Extra, Name, Comment,
        HeaderCrc1, HeaderCrc2, Body, Trailer, Between, Padding, Failed
    };
    struct State;
    std::unique_ptr<State> state_;
    Stage stage_ = Stage::Magic1;
    Status error_ = Status::Ok;
    unsigned flags_ = 0;
    unsigned count_ = 0;  // bytes of the current fixed-size field seen so far
    unsigned extraLen_ = 0;
    unsigned char trailer_[8];
    uint32_t crc_ = 0;
    uint32_t length_ = 0;  // content length modulo 2^32, as the trailer records it

    Status Fail(Status s);
    // The header field after `done` that the flags ask for, or the body.
    void NextHeaderField(Stage done);
};

}  // namespace clientlib
